// round_trip.h: the measurement of a loopback's round trip: a known broadband
// signal (a maximum-length sequence, repeated) and what finds it again in
// what came back, to a fraction of a frame.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t kLoopSequenceFrames = 32767;   // one period of the sequence (order 15)
constexpr int32_t kLoopRepeats = 3;              // periods played: one to fill the loop, one measured, one to spare
constexpr int32_t kLoopAmplitude = 838861;       // -20 dBFS of 24-bit full scale

// The signal a measuring run plays: kLoopRepeats periods of the sequence at
// ±amplitude.
std::vector<int32_t> LoopSignal(int32_t amplitude);

enum LoopFault : int32_t {
    kLoopFound = 0,
    kLoopShort = 1,     // less came back than was played (the run stopped or did not run)
    kLoopSilent = 2,    // nothing came back
    kLoopWeak = 3,      // too weak to measure, or buried in noise
    kLoopClipped = 4,   // came back at full scale
};

struct LoopEcho {
    int32_t fault = kLoopFound;
    double frames = 0;   // how much later the signal came back (negative: earlier)
    double gainDb = 0;   // level that came back against the level played
};

// Finds LoopSignal(amplitude) in `back` (what came back, from the same first
// frame on). The second period is compared with the sequence, so delays up to
// half a period either way are told apart. 1 = found, 0 = not (echo->fault
// says why).
int FindLoopEcho(const std::vector<int32_t>& back, int32_t amplitude, LoopEcho* echo);
