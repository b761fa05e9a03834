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
//
// With `doubtful`, the cycles whose frame time does not follow the cycle
// before are left out, and their frames counted there. A client whose
// callback ran so late that the server had begun the next cycle (a server
// xrun) is told that cycle's frame time, so the first cycle after a gap in
// the times, and one that repeats a time, may carry another cycle's frames.
std::vector<TapFrame> ReadTap(const std::string& path, int port, long* doubtful = nullptr);

// The index of the first frame whose time does not follow the one before it
// (a cycle the client did not serve); -1 when the times run on without a gap.
long FirstTimeGap(const std::vector<TapFrame>& frames);

// A feeding client's log of the cycles it served (--out with no taps): the
// frame times its feeds carried the ramp. In a cycle it missed (a server
// xrun) its ports held what they held before, so what was heard then is
// not known; nor is it for a cycle of doubtful time (see ReadTap), which the
// log leaves out.
struct FeedLog {
    std::vector<RampCycle> cycles;
};
bool ReadFeedLog(const std::string& path, FeedLog* log, std::string* error);

// Whether the feed carried the ramp at frame time t (a time outside the log counts as not).
bool Carried(const FeedLog& log, uint32_t t);

// The index of the first frame whose value is not RampValue(time - delay);
// -1 when every one is. With `fed`, a frame heard at a time the feed did not
// carry is not judged: it counts in *unknown.
long FirstOffRamp(const std::vector<TapFrame>& frames, uint32_t delay = 0, const FeedLog* fed = nullptr,
                  long* unknown = nullptr);

// Frames left unjudged (`unknown` of `frames`: heard at times the feed did
// not carry, or tapped at doubtful times) are allowed only where the server
// said it ran late (`xruns`), and only a few:
// a log that says nothing must not leave everything unjudged. True when so,
// with a note printed; false with `why` set.
bool FeedMissesExplained(long unknown, size_t frames, long xruns, std::string* why);
