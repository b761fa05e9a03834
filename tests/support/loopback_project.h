// loopback_project.h: a project on the clocked card's loopback, for the
// tests of where takes land: its capture returns what its playback played
// kLoopbackDelay frames of device time earlier. A track that counts its own
// frames plays on output 1 and input 1 records it back, so each take sample
// names the track frame that was heard.
#pragma once

#include <cstdint>
#include <string>

#include "support/project.h"

constexpr int kLoopbackRate = 48000;
constexpr int kLoopbackDelay = 100;   // the loopback's delay, frames

// Track frame i: never zero, a different value for every frame of a run.
int32_t LoopbackTrackSample(int64_t i);

// x rounded up to whole periods.
int64_t UpToPeriod(int64_t x, int64_t period);

// The points of a take of 24,000 frames on the period grid: from the play
// start, or a punch-in well past the run's first blocks.
struct LoopbackPoints {
    int64_t in = 0, punch = 0, stop = 0;
};
LoopbackPoints LoopbackPointsFor(int period, bool punchIn);

// The card "card" (two channels, the loopback, its xrun log at `log`), the
// parameters at `period` with the points, the track "ramp.wav" on output 1
// and input 1 recording into "in1.wav".
void MakeLoopbackProject(const ScratchProject& p, const std::string& log, int period, const LoopbackPoints& at);

// The one file in `dir` whose name matches `pattern`, or "".
std::string OnlyFile(const std::string& dir, const std::string& pattern);
