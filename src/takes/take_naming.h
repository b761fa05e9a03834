// take_naming.h: the names of new take files, and their creation before a recording.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/project_settings.h"

struct Deck;
struct TrackList;

constexpr int64_t kTakeEpoch = 1349885340;   // Unix seconds of 2012-10-10 16:09:00 UTC

// Seconds since kTakeEpoch, from the system clock.
int32_t NewTime();
// The same count for a given Unix time.
int32_t TakeStampAt(int64_t unixSeconds);

// "audio_ch_%i_%i.wav" (recordStart 0) or "audio_ch_%i_%i_stp_%li.wav".
std::string AutomaticTakeName(int input, int32_t stamp, int32_t recordStart);
// "%s_%s.wav" (recordStart 0) or "%s_%s_stp_%li.wav" with base and take name.
std::string NamedTakeName(const std::string& base, const std::string& takeName, int32_t recordStart);
// The name with "_<n>" before its ".wav" (at the end when it has none): the
// distinct name a take gets when its own is in use (gtr_x.wav, 2: gtr_x_2.wav).
std::string NumberedTakeName(const std::string& name, int n);
// The text of a name up to its first "." or line end (vocal.wav gives vocal;
// the whole name when it has neither).
std::string BaseName(const std::string& name);

// Names and creates one take file per armed input 1 … inputs, each with the
// header of `frames` samples. A pre-emptive name (d->takes.hasPendingName) may
// meet an existing file: the user chooses another name, "w" or "W". A name
// that reaches the take of an earlier input of this recording (however
// spelled), and an automatic name that exists, are never reused: the take gets
// the first free numbered name (NumberedTakeName 2, 3 …) and a line says so.
// Every name is settled, questions and all, before the first file is created.
// Fills d->takes.takeNames (one line per input, "-" where none) and paths[n-1].
// An input whose file cannot be created is dropped (armed[n-1] = 0, its line "-").
// Returns the number of take files created.
int NameTakeFiles(Deck* d, const TrackList& recordList, int32_t recordStart, int32_t frames,
                  std::array<int32_t, kMaxChannels>* armed, std::array<std::string, kMaxChannels>* paths);
