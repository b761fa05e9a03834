// splice.h: splicing a take into its track with equal-power crossfades.
#pragma once

#include <cstdint>

// Fixed temporary names in the project directory for the two blended seams;
// files of these names are overwritten without notice.
constexpr const char* kXfadeHead = "xfade_temp1.wav";
constexpr const char* kXfadeTail = "xfade_temp2.wav";
constexpr double kQuarterTurn = 1.570796327;   // the fade angle's end, radians (pi/2 to nine decimals)

// Blends `count` samples of the first file, fading out from sample firstStart,
// with `count` samples of the second, fading in from sample secondStart, and
// appends the blend to the output file (which must already hold a header).
// Samples past a file's end count as 0; blended values are limited to the
// 24-bit range. 0 = done, 1/2/3 = a fault with the first / second / output
// file (refusals of a start position print a line).
int CROSSFADE(int32_t firstStart, int32_t secondStart, int32_t count, const char* firstPath,
              const char* secondPath, const char* outputPath);

// Overwrites the destination's audio from sample `start` with the first
// `count` samples of the source's audio, in place: only that span is written,
// the destination grows when the span passes its end (a gap reads as silence)
// and its data size then follows. The space for growth is reserved before any
// byte is written. 1 = written, 0 = refused (message printed, destination
// untouched). A file without a "data" tag ends the program with status 2.
int INSERT_FILE(const char* destination, const char* source, int32_t start, int32_t count);

// Splices one input's take into its track at record start s, with crossfades
// of `fade` samples (0 = hard cuts) inside the take's span: each at most half
// the take, and only where the old track has audio (a shortened crossfade is
// said in one line); nothing of the track outside the take's span changes. A
// missing track becomes the take padded
// with s samples of silence. The take file itself is never changed unless it
// becomes the track. 1 = the take's audio is in the track (the take may go),
// 0 = not spliced (message printed; track and take as they were).
int SpliceTake(const char* track, const char* take, int32_t s, int32_t fade, uint32_t rate);
