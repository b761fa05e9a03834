// clock_watch_test.cpp: a stream's position against the system clock, on
// scripted looks: a device that hands over frames a server cycle at a time
// or one that counts every frame, a clock that drifts, the process held up
// while the server ran on, and a device that keeps no time at all.
#include "engine/clock_watch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
constexpr int64_t kRate = 48000;
constexpr int64_t kNs = 1000000000LL;

// A scripted device: a server whose clock runs `ppm` parts per million off
// the system clock and serves tapedeck's stream a `cycle` at a time. From
// `stopAt` for `stopNs` the process is held up (no looks): the cycles the
// server ran meanwhile are lost to the stream, whose position goes on from
// where it stood. After the stop, with `lateNs`, tapedeck looks only once a
// cycle, that long after it came (a loaded machine).
struct Script {
    int64_t cycle = 256;
    double ppm = 0;
    int64_t stopAt = -1, stopNs = 0;
    int64_t lateNs = 0;
};

// The frames the server's clock reached at `ns`, in whole cycles.
int64_t Served(const Script& s, int64_t ns) {
    const auto frames = static_cast<int64_t>(static_cast<double>(ns) * kRate * (1 + s.ppm * 1e-6) / kNs);
    return frames / s.cycle * s.cycle;
}

// The frames the stream lost in the stop: the server's cycles meanwhile.
int64_t LostInStop(const Script& s) { return Served(s, s.stopAt + s.stopNs) - Served(s, s.stopAt); }

int64_t PositionAt(const Script& s, int64_t ns) {
    if (s.stopAt < 0 || ns < s.stopAt) return Served(s, ns);
    if (ns < s.stopAt + s.stopNs) return Served(s, s.stopAt);
    return Served(s, ns) - LostInStop(s);
}

struct Outcome {
    std::vector<ClockLoss> losses;
    ClockWatch watch;
};

// Looks every `stepNs` (and at a phase that wanders inside each step) for `seconds`.
Outcome LookThrough(const Script& s, double seconds, int64_t stepNs) {
    Outcome o;
    WatchStart(&o.watch, kRate, 256);
    const auto end = static_cast<int64_t>(seconds * kNs);
    int64_t k = 0;
    const int64_t cycleNs = s.cycle * kNs / kRate;
    for (int64_t ns = 0; ns < end; ns += stepNs, ++k) {
        if (s.stopAt >= 0 && ns > s.stopAt && ns < s.stopAt + s.stopNs) continue;   // held up: no looks
        int64_t at = ns + (k * 7919 % 1000) * stepNs / 2000;
        if (s.lateNs > 0 && s.stopAt >= 0 && ns >= s.stopAt + s.stopNs) {
            // Once a cycle, late: the first look of each cycle only.
            const int64_t cycleStart = ns / cycleNs * cycleNs;
            if (ns - stepNs >= cycleStart) continue;
            at = cycleStart + s.lateNs;
        }
        ClockLoss loss;
        if (WatchLook(&o.watch, at, 2000, PositionAt(s, at), &loss) == 1) o.losses.push_back(loss);
    }
    return o;
}

TEST(ClockWatch, FindsWhatTheDeviceLostAndNothingElse) {
    struct Row {
        const char* name;
        Script script;
        int64_t lost;     // frames that should be found (0: none)
        int exact;        // found in whole cycles
    };
    const int64_t stop = 300 * kNs / 1000, ms = kNs / 1000;
    const Row rows[] = {
        {"cycles, no stop", {256, 0, -1, 0}, 0, 1},
        {"cycles, a clock 100 ppm slow", {256, -100, -1, 0}, 0, 1},
        {"cycles, a clock 100 ppm fast", {256, 100, -1, 0}, 0, 1},
        {"cycles, stopped 300 ms", {256, 0, 2 * kNs, stop}, 14336, 1},
        {"cycles of 1024, stopped 300 ms", {1024, 0, 2 * kNs, stop}, 14336, 1},
        {"cycles of 64, stopped 300 ms", {64, 0, 2 * kNs, stop}, 14400, 1},
        {"cycles, drifting, stopped 300 ms", {256, -100, 5 * kNs, stop}, 14336, 1},
        // Looks late after their cycle (4 of its 5.3 ms, or most of one of 64):
        // the cycles are still counted whole.
        {"cycles, stopped 300 ms, looks 4 ms late", {256, 0, 2 * kNs, stop, 4 * ms}, 14336, 1},
        {"cycles of 64, stopped 300 ms, looks 1.1 ms late", {64, 0, 2 * kNs, stop, 1100 * ms / 1000}, 14400, 1},
        {"every frame, stopped 300 ms", {1, 0, 2 * kNs, stop}, 14400, 0},
        {"every frame, stopped 30 ms", {1, 0, 2 * kNs, 30 * kNs / 1000}, 1440, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Outcome o = LookThrough(r.script, 8, kNs / 1000);
        if (r.lost == 0) {
            EXPECT_TRUE(o.losses.empty());
            EXPECT_EQ(o.watch.armed, 1);
            EXPECT_EQ(o.watch.unplaced, 0);
            continue;
        }
        ASSERT_EQ(o.losses.size(), 1u);
        const ClockLoss& l = o.losses[0];
        if (r.exact) {
            // The server's cycles in the stop, exactly.
            EXPECT_EQ(l.frames, LostInStop(r.script));
            EXPECT_EQ(l.frames, r.lost);
            EXPECT_EQ(o.watch.exact, 1);
        } else {
            EXPECT_NEAR(static_cast<double>(l.frames), static_cast<double>(r.lost), 1.0);
            EXPECT_EQ(o.watch.exact, 0);
            EXPECT_GE(o.watch.spreadFrames, 1);
        }
        // The loss began where the device was at the last look before the stop.
        EXPECT_NEAR(static_cast<double>(l.at), static_cast<double>(PositionAt(r.script, r.script.stopAt)),
                    static_cast<double>(r.script.cycle));
    }
}

// A stop before the watch could know the device's clock (its first 200 ms)
// cannot be placed: it is not found as a loss, but its size is kept for the
// report.
TEST(ClockWatch, AStopBeforeTheClockIsKnownIsToldNotPlaced) {
    const Outcome o = LookThrough(Script{256, 0, kNs / 10, 300 * kNs / 1000}, 4, kNs / 1000);
    EXPECT_TRUE(o.losses.empty());
    EXPECT_EQ(o.watch.armed, 1);
    EXPECT_NEAR(static_cast<double>(o.watch.unplaced), 14400.0, 512.0);
}

// A device that runs as fast as the program (a file, the null device) and a
// program that waits on it: no rate, no watch, nothing found.
TEST(ClockWatch, ADeviceWithoutAClockIsNeverJudged) {
    ClockWatch w;
    WatchStart(&w, kRate, 256);
    ClockLoss loss;
    int64_t pos = 0;
    for (int64_t ns = 0; ns < 3 * kNs; ns += kNs / 1000) {
        if (ns < kNs || ns > 2 * kNs) pos += 4096;   // far ahead of real time, and still for a second
        EXPECT_NE(WatchLook(&w, ns, 0, pos, &loss), 1);
    }
    EXPECT_EQ(w.armed, 0);
}

// A stream that stopped at an xrun and is prepared again: the time since it
// played out is lost, and what it held is gone from the restart on.
TEST(ClockWatch, AStoppedStreamLosesTheTimeItStood) {
    ClockWatch w;
    WatchStart(&w, kRate, 256);
    ClockLoss loss;
    int64_t ns = 0;
    for (; ns <= kNs; ns += kNs / 1000) WatchLook(&w, ns, 0, ns * kRate / kNs, &loss);
    ASSERT_EQ(w.armed, 1);
    const int64_t played = ns * kRate / kNs;
    ASSERT_EQ(WatchStopped(&w, ns + 300 * kNs / 1000, 0, played, &loss), 1);
    EXPECT_NEAR(static_cast<double>(loss.frames), 14400.0, 1.0);
    EXPECT_EQ(WatchStopped(&w, ns + 301 * kNs / 1000, 0, played, &loss), 0) << "the loss is found once";
}
}  // namespace
