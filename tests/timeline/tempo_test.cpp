// tempo_test.cpp: measure.beat conversions and the rounding of positions to the period.
#include "support/console_session.h"
#include "timeline/tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {
std::string Shown(int measure, float beat) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%i.%.2f", measure, beat);
    return buf;
}

TEST(TimelineTempo, SampleToMeasuresRows) {
    struct Row {
        int sig;
        float tempo;
        int32_t position;
        uint32_t rate;
        const char* shown;
    } rows[] = {
        {4, 120, 0, 48000, "1.1.00"},
        {4, 120, 48000, 48000, "1.3.00"},      // one second is two beats
        {4, 120, 96000, 48000, "2.1.00"},      // four beats: the next measure
        {4, 120, -12000, 48000, "0.4.50"},     // half a beat before zero
        {3, 90, 44100 * 2, 44100, "2.1.00"},   // 3 beats at 90 bpm last two seconds
        {4, 120, INT32_MAX, 48000, "22370.3.48"},
        {0, 120, 48000, 48000, "3.1.00"},      // a zero meter counts as one beat per measure
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shown);
        int m = 0;
        float b = 0;
        SampleToMeasures(r.sig, r.tempo, r.position, &m, &b, r.rate);
        EXPECT_EQ(Shown(m, b), r.shown);
    }
}

TEST(TimelineTempo, PeriodRuleRows) {
    struct Row {
        int32_t period;
        uint32_t rate;
        float seconds;
        int ok;
        int32_t position;
    } rows[] = {
        {1024, 44100, 1.0f, 1, 45056},
        {1024, 44100, 0.25f, 1, 11264},
        {1024, 44100, 0.0f, 1, 0},
        {1024, 44100, -3.0f, 1, 0},
        {1024, 44100, 0.00001f, 1, 1024},          // anything above 0 is at least one period
        {256, 48000, 0.1f, 1, 4864},
        {1024, 48000, 1024 / 48000.0f, 1, 1024},    // 1024.00005: the float product just passes 1024
        {1024, 44100, 48695.75f, 1, 2147482624},   // the last whole period inside the range
        {1024, 44100, 48695.77f, 0, -7},           // would pass 2,147,483,647: refused
        {1024, 44100, 1e30f, 0, -7},
        {1024, 44100, INFINITY, 0, -7},
        {1024, 44100, NAN, 0, -7},
        {1024, 44100, -INFINITY, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.seconds << " s, period " << r.period);
        int32_t pos = -7;
        EXPECT_EQ(QUANTIZE(r.period, r.rate, r.seconds, &pos), r.ok);
        EXPECT_EQ(pos, r.position);
    }
}

TEST(TimelineTempo, QuantizeSamplesRows) {
    struct Row {
        int32_t period;
        int64_t samples;
        int ok;
        int32_t position;
    } rows[] = {
        {1024, 176400, 1, 177152}, {1024, 1, 1, 1024},  {1024, 1024, 1, 1024},
        {1024, 1025, 1, 2048},     {1024, 0, 1, 0},     {1024, -5, 1, 0},
        {1024, 2147482624, 1, 2147482624},
        {1024, 2147482625, 0, -7},  // the next multiple does not fit
        {1, INT32_MAX, 1, INT32_MAX},
        {0, 5, 1, 5},               // a period of 0 counts as 1 (no endless loop)
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.samples);
        int32_t pos = -7;
        EXPECT_EQ(QUANTIZE_SAMPLES(r.period, r.samples, &pos), r.ok);
        EXPECT_EQ(pos, r.position);
    }
    EXPECT_EQ(RoundUpToPeriodHeld(1024, INT32_MAX), 2147482624);
    EXPECT_EQ(RoundUpToPeriodHeld(1024, 1000), 1024);
    EXPECT_EQ(RoundUpToPeriodHeld(1024, -1000), 0);
}

TEST(TimelineTempo, CheckedSecondsToSamples) {
    int32_t s = -7;
    EXPECT_EQ(SecondsToSamplesChecked(2.5, 48000, &s), 1);
    EXPECT_EQ(s, 120000);
    EXPECT_EQ(SecondsToSamplesChecked(0.99999, 1, &s), 1);
    EXPECT_EQ(s, 0);   // truncated
    ConsoleSession console("");
    s = -7;
    EXPECT_EQ(SecondsToSamplesChecked(50000.0, 48000, &s), 0);
    EXPECT_EQ(SecondsToSamplesChecked(0.0 / 0.0, 48000, &s), 0);
    const std::string out = console.Output();
    EXPECT_EQ(s, -7);
    EXPECT_EQ(out, std::string(kMsgTimeTooLong) + "\n" + kMsgTimeTooLong + "\n");
}
}  // namespace
