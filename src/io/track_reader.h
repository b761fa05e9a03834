// track_reader.h: a track's blocks read through its read-ahead window, as a run
// streams them and an export mixes them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/wave_attributes.h"

// A track's read-ahead window: frames [start, start + frames) of its audio.
struct ReadWindow {
    int64_t start = 0;
    int32_t frames = 0;
};

// Reads the kBlockFrames-frame block at time line position `readPos` of one
// track, whose sample 0 lies at `fileStart`, into `block`: zeros before the
// file's place on the time line (take auditions), after its end, and wherever
// the file gives less than it promised. The audio comes from the track's
// read-ahead window (`windowBytes`, `windowCapacity` frames), refilled with
// one read when the block is not all in it. Allocates nothing.
void ReadTrackBlock(std::FILE* f, const WaveAttributes& a, int64_t readPos, int64_t fileStart, unsigned char* block,
                    unsigned char* windowBytes, int32_t windowCapacity, ReadWindow* window);
