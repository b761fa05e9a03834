// jack_ramp.h: the file jack_ramp_client writes from its tap ports, read back
// (the format is described at the top of tests/jack/jack_ramp_client.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the ramp carries at JACK frame time t: t mod 2^23 as a 24-bit value.
inline int32_t RampValue(uint32_t t) { return static_cast<int32_t>(t & ((1u << 23) - 1)); }

struct RampCycle {
    uint32_t time = 0;     // JACK frame time of the cycle's first frame
    uint32_t frames = 0;
};

struct RampFile {
    int taps = 0;
    uint32_t rate = 0;
    std::vector<RampCycle> cycles;
    std::vector<std::vector<int32_t>> values;   // per tap port: every recorded sample, as 24-bit values
    bool torn = false;                          // the file ends inside a cycle (the rest is dropped)
};

// Reads the whole file. False, with `error` set, when it is missing or not
// such a file.
bool ReadRampFile(const std::string& path, RampFile* file, std::string* error);

// One recorded frame of a tap port: the frame time it was on the port and
// its value.
struct TapFrame {
    uint32_t time = 0;
    int32_t value = 0;
};

// Tap port `port` (1 … taps) frame by frame; empty when the file cannot be
// read or has no such port.
std::vector<TapFrame> ReadTap(const std::string& path, int port);

// The index of the first frame whose time does not follow the one before it
// (a cycle the client did not serve); -1 when the times run on without a gap.
long FirstTimeGap(const std::vector<TapFrame>& frames);

// The index of the first frame whose value is not RampValue(time - delay);
// -1 when every one is.
long FirstOffRamp(const std::vector<TapFrame>& frames, uint32_t delay = 0);
