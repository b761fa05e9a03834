// clock_watch.cpp: a stream's position held against the system clock.
#include "engine/clock_watch.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace {
constexpr int64_t kArmNs = 200000000LL;       // a window of this long at the device's rate arms the watch
constexpr int64_t kRateSlackDivisor = 20;     // … within 1/20 of it
constexpr int64_t kDriftNs = 2000000000LL;    // the anchor follows the smallest lag of each such span
constexpr int64_t kNsPerSecond = 1000000000LL;

// Frames of device time in `ns` nanoseconds.
int64_t FramesIn(const ClockWatch& w, int64_t ns) {
    return static_cast<int64_t>((static_cast<__int128>(ns) * w.rate) / kNsPerSecond);
}

// How far the device is behind the anchor's time line at this look, in
// thousandths of a frame: a device that counts its own frames is a fraction
// of a frame behind its anchor at any look.
constexpr int64_t kMilli = 1000;
int64_t LagMilli(const ClockWatch& w, int64_t ns, int64_t pos) {
    const int64_t due = static_cast<int64_t>((static_cast<__int128>(ns - w.anchorNs) * w.rate * kMilli) / kNsPerSecond);
    return (w.anchorPos - pos) * kMilli + due;
}
int64_t Lag(const ClockWatch& w, int64_t ns, int64_t pos) { return LagMilli(w, ns, pos) / kMilli; }
constexpr int64_t kSlackMilli = 100;   // a look's own jitter, thousandths of a frame

void Anchor(ClockWatch* w, int64_t ns, int64_t pos) {
    w->anchorNs = ns;
    w->anchorPos = pos;
}

// Arming: a window long enough, run at the device's rate.
void Arm(ClockWatch* w, int64_t ns, int64_t pos) {
    if (w->windowNs < 0) {
        w->windowNs = ns;
        w->windowPos = pos;
        return;
    }
    if (ns - w->windowNs < kArmNs) return;
    const int64_t expected = FramesIn(*w, ns - w->windowNs), moved = pos - w->windowPos;
    // Within 1/20, or two cycles for a device that moves in large ones.
    const int64_t slack = std::max(expected / kRateSlackDivisor, 2 * std::max<int64_t>(w->period, w->grain));
    if (moved < expected - slack && moved > 0) w->unplaced = std::max(w->unplaced, expected - moved);
    if (std::llabs(moved - expected) <= slack) {
        w->armed = 1;
        Anchor(w, ns, pos);
        w->floorNs = ns;
        w->floorLag = -1;
    } else {
        w->windowNs = ns;
        w->windowPos = pos;
    }
}

// Frames behind the clock a look may find a device that lost nothing.
int64_t WatchTolerance(const ClockWatch& w) {
    const int64_t cycle = std::max<int64_t>(w.period, w.grain);
    return 2 * cycle + w.rate / 100;
}

// A device that moves in whole cycles of at least kMinCycle frames.
bool InCycles(const ClockWatch& w) { return w.grain >= kMinCycle; }

// How far into a cycle a look may come and still be taken as right after it.
int64_t Prompt(const ClockWatch& w) { return w.grain / 4; }

// The loss a look found: whole cycles when the device moves in them, the
// lag's own plus `cycleSlack` frames; otherwise the whole frames of the lag
// (the anchor's look was at most a frame ahead of this one's), to within the
// looks' own length.
int64_t Measured(ClockWatch* w, int64_t lagMilli, int64_t spreadMilli, int64_t cycleSlack) {
    const int64_t lag = lagMilli / kMilli;
    if (InCycles(*w)) return (lag + cycleSlack) / w->grain * w->grain;
    // The look is timed by its end: the device's position was taken up to its
    // length earlier, so the middle of the look is the best guess.
    w->exact = 0;
    const int64_t half = spreadMilli / 2;
    w->spreadFrames = std::max(w->spreadFrames, (half + kMilli - 1) / kMilli + 1);
    return (lagMilli - half + kSlackMilli) / kMilli;
}
}  // namespace

void WatchStart(ClockWatch* w, int64_t rate, int32_t period) {
    *w = ClockWatch{};
    w->rate = rate > 0 ? rate : 48000;
    w->period = period;
}

int WatchStopped(ClockWatch* w, int64_t ns, int64_t spreadNs, int64_t pos, ClockLoss* loss) {
    if (!w->armed) return 0;
    const int64_t lagMilli = LagMilli(*w, ns, pos);
    if (lagMilli / kMilli <= WatchTolerance(*w)) return 0;
    // A stream that stood still, not a look after a cycle: the nearest whole cycles.
    const int64_t frames = Measured(w, lagMilli, FramesIn(*w, spreadNs * kMilli), w->grain / 2);
    w->anchorPos -= frames;
    w->suspect = 0;
    w->lastNs = ns;
    w->lastPos = pos;
    loss->frames = frames;
    loss->at = pos;
    return 1;
}

void WatchRestart(ClockWatch* w) {
    w->restartPos = w->counted;
    w->restarted = 1;
}

void WatchCount(ClockWatch* w, int64_t frames) {
    w->counted += frames;
    w->lastPos += frames;
    w->suspectPos += frames;
}

int WatchLook(ClockWatch* w, int64_t ns, int64_t spreadNs, int64_t pos, ClockLoss* loss) {
    const bool moved = w->lastNs >= 0 && pos != w->lastPos;
    if (moved) w->grain = std::gcd(w->grain, std::llabs(pos - w->lastPos));
    const int64_t previousPos = w->lastPos;
    w->lastNs = ns;
    w->lastPos = pos;
    if (!w->armed) {
        Arm(w, ns, pos);
        return 0;
    }
    const int64_t lagMilli = LagMilli(*w, ns, pos), lag = Lag(*w, ns, pos);
    if (w->suspect) {
        if (pos == w->suspectPos) return 2;   // no new frames yet: the look that tells is still to come
        w->suspectPos = pos;
        if (lag <= WatchTolerance(*w)) {   // it caught up: nothing was lost
            w->suspect = 0;
            w->restarted = 0;
            return 0;
        }
        w->bestLagMilli = w->suspectLooks == 0 ? lagMilli : std::min(w->bestLagMilli, lagMilli);
        ++w->suspectLooks;
        // A look that came late after its cycle: one more look may come sooner.
        if (InCycles(*w) && w->suspectLooks < 2 && lag % w->grain >= Prompt(*w)) return 2;
        w->suspect = 0;
        // The lag is the loss plus how late after its cycle the look came:
        // its whole cycles, with an eighth of one for the anchor's own jitter.
        const int64_t frames = Measured(w, w->bestLagMilli, FramesIn(*w, spreadNs * kMilli), w->grain / 8);
        if (frames <= 0) return 0;
        w->anchorPos -= frames;
        w->floorNs = ns;
        w->floorLag = -1;
        loss->frames = frames;
        // A stream started again lost what it held: the loss begins where it restarted.
        loss->at = w->restarted ? w->restartPos : w->breakPos;
        w->restarted = 0;
        return 1;
    }
    if (lagMilli <= 0) {
        Anchor(w, ns, pos);
        w->floorLag = 0;
        return 0;
    }
    if (lag > WatchTolerance(*w)) {
        w->suspect = 1;
        w->suspectLooks = 0;
        w->suspectPos = pos;
        w->breakPos = previousPos;
        return 2;
    }
    w->restarted = 0;
    // A lag within the tolerance: the smallest of each span is drift, which
    // the anchor follows.
    if (w->floorLag < 0 || lag < w->floorLag) w->floorLag = lag;
    if (ns - w->floorNs >= kDriftNs) {
        if (w->floorLag > 0) w->anchorPos -= w->floorLag;
        w->floorNs = ns;
        w->floorLag = -1;
    }
    return 0;
}
