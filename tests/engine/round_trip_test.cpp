// round_trip_test.cpp: the loopback measurement finds a known delay in what
// came back, whole and between frames, and says why when it cannot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/round_trip.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// What a loopback of the given delay and gain returns for LoopSignal: the
// periodic signal through a windowed-sinc delay of `frames` (any fraction),
// plus white noise of `noise` (peak, in sample values). The longer the delay
// filter, the closer to a pure delay: at 128 taps either side, about 0.002 frame.
std::vector<int32_t> Returned(double frames, double gain, double noise = 0) {
    const std::vector<int32_t> signal = LoopSignal(kLoopAmplitude);
    const int64_t L = kLoopSequenceFrames, taps = 128;
    const int64_t whole = static_cast<int64_t>(std::floor(frames));
    const double part = frames - static_cast<double>(whole);
    std::vector<double> h;
    for (int64_t j = -taps; j <= taps; ++j) {
        const double x = static_cast<double>(j) - part;
        const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        h.push_back(sinc * (0.5 + 0.5 * std::cos(kPi * x / (taps + 1))));
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> spread(-noise, noise);
    std::vector<int32_t> back(signal.size());
    for (int64_t i = 0; i < static_cast<int64_t>(back.size()); ++i) {
        double v = 0;
        for (int64_t j = -taps; j <= taps; ++j) v += h[j + taps] * signal[((i - whole - j) % L + L) % L];
        back[i] = static_cast<int32_t>(std::lround(gain * v + spread(random)));
    }
    return back;
}

TEST(RoundTrip, FindsTheDelayWholeAndBetweenFrames) {
    struct Row {
        const char* name;
        double frames, gain;
    };
    const Row rows[] = {
        {"whole frames", 100, 1},
        {"between frames", 37.3, 1},
        {"a quarter", 2500.25, 0.5},
        {"inverted, quieter", 651.8, -0.1},
        {"earlier than placed", -12.6, 1},
        {"none", 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LoopEcho echo;
        ASSERT_EQ(FindLoopEcho(Returned(r.frames, r.gain), kLoopAmplitude, &echo), 1);
        EXPECT_NEAR(echo.frames, r.frames, 0.005);   // what the delay above leaves off a pure delay
        EXPECT_NEAR(echo.gainDb, 20 * std::log10(std::fabs(r.gain)), 0.5);
    }
    // A digital loopback: the sample itself, one frame late, found exactly.
    std::vector<int32_t> back = LoopSignal(kLoopAmplitude);
    back.insert(back.begin(), 0);
    LoopEcho echo;
    ASSERT_EQ(FindLoopEcho(back, kLoopAmplitude, &echo), 1);
    EXPECT_NEAR(echo.frames, 1.0, 1e-6);
}

TEST(RoundTrip, SaysWhyItFoundNothing) {
    struct Row {
        const char* name;
        std::vector<int32_t> back;
        int32_t fault;
    };
    std::vector<int32_t> clipped = Returned(100, 1);
    clipped[50000] = 8388607;
    const Row rows[] = {
        {"cut short", std::vector<int32_t>(3 * kLoopSequenceFrames - 1, 1000), kLoopShort},
        {"silence", std::vector<int32_t>(3 * kLoopSequenceFrames, 0), kLoopSilent},
        {"clipped", clipped, kLoopClipped},
        {"too weak", Returned(100, 0.003), kLoopWeak},
        {"noise only", Returned(100, 0, 80000), kLoopWeak},
        {"buried in noise", Returned(100, 0.02, 4000000), kLoopWeak},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LoopEcho echo;
        EXPECT_EQ(FindLoopEcho(r.back, kLoopAmplitude, &echo), 0);
        EXPECT_EQ(echo.fault, r.fault);
    }
}
}  // namespace
