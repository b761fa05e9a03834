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

// How far the device is behind the anchor's time line at this look.
int64_t Lag(const ClockWatch& w, int64_t ns, int64_t pos) { return w.anchorPos + FramesIn(w, ns - w.anchorNs) - pos; }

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
    if (std::llabs(moved - expected) * kRateSlackDivisor <= expected) {
        w->armed = 1;
        Anchor(w, ns, pos);
        w->floorNs = ns;
        w->floorLag = -1;
    } else {
        w->windowNs = ns;
        w->windowPos = pos;
    }
}

// The loss the telling look found: whole cycles when the device moves in them.
int64_t Measured(ClockWatch* w, int64_t lag, int64_t spreadFrames) {
    if (w->grain >= kMinCycle) return (lag + w->grain / 2) / w->grain * w->grain;
    w->exact = 0;
    w->spreadFrames = std::max(w->spreadFrames, spreadFrames + 1);
    return lag;
}
}  // namespace

void WatchStart(ClockWatch* w, int64_t rate, int32_t period) {
    *w = ClockWatch{};
    w->rate = rate > 0 ? rate : 48000;
    w->period = period;
}

void WatchCount(ClockWatch* w, int64_t frames) {
    w->counted += frames;
    w->lastPos += frames;
    w->suspectPos += frames;
}

int64_t WatchTolerance(const ClockWatch& w) {
    const int64_t cycle = std::max<int64_t>(w.period, w.grain);
    return 2 * cycle + w.rate / 100;
}

int WatchLook(ClockWatch* w, int64_t ns, int64_t spreadNs, int64_t pos, ClockLoss* loss) {
    const bool moved = w->lastNs >= 0 && pos != w->lastPos;
    if (moved) w->grain = std::gcd(w->grain, std::llabs(pos - w->lastPos));
    const int64_t previousPos = w->lastPos;
    const bool first = w->lastNs < 0;
    w->lastNs = ns;
    w->lastPos = pos;
    if (first) {
        Arm(w, ns, pos);
        return 0;
    }
    if (!w->armed) {
        Arm(w, ns, pos);
        return 0;
    }
    const int64_t lag = Lag(*w, ns, pos);
    if (w->suspect) {
        if (pos == w->suspectPos) return 2;   // no new frames yet: the look that tells is still to come
        w->suspect = 0;
        if (lag <= WatchTolerance(*w)) return 0;   // it caught up: nothing was lost
        const int64_t frames = Measured(w, lag, FramesIn(*w, spreadNs));
        if (frames <= 0) return 0;
        w->anchorPos -= frames;
        w->lostFrames += frames;
        ++w->losses;
        w->floorNs = ns;
        w->floorLag = -1;
        loss->frames = frames;
        loss->at = w->breakPos;
        return 1;
    }
    if (lag <= 0) {
        Anchor(w, ns, pos);
        w->floorLag = 0;
        return 0;
    }
    if (lag > WatchTolerance(*w)) {
        w->suspect = 1;
        w->suspectPos = pos;
        w->breakPos = previousPos;
        return 2;
    }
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
