// take_space.h: checks of a recording's size before it rolls: the wave file
// limit of one take, and the free space of the project's file system.
#pragma once

#include <cstdint>

// Bytes the takes of a recording will occupy: audio plus one header per take.
int64_t PlannedTakeBytes(int takes, int64_t frames);

// 1 = a take of `frames` samples fits the wave file limit,
// 0 = it does not (one-line message printed).
int TakeFitsWaveLimit(int64_t frames);

// Seconds of recording on `takes` inputs that `freeBytes` hold at `sampleRate`.
double SecondsThatFit(uint64_t freeBytes, int takes, uint32_t sampleRate);

// Compares the planned bytes with the free space of the file system holding
// `directory`. When they do not fit, prints one line saying how many seconds
// do. 1 = fits (or the free space is unknown), 0 = does not fit.
int CheckTakeRoom(const char* directory, int takes, int64_t frames, uint32_t sampleRate);
