// meter_test.cpp: peak checks, the level meter line, the running clock and the peak report lines.
#include "core/peak_report.h"
#include "engine/meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/console_session.h"
#include "support/project.h"

namespace {

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The meter line for range 60: bars, spaces, the marker digit(s), padding, closing text.
std::string Line(const char* head, int bars, int spaces, const std::string& marker, int pad, const std::string& tail) {
    return std::string(head) + Repeat('|', bars) + Repeat(' ', spaces) + marker + Repeat(' ', pad) + tail + "   ";
}

TEST(EngineMeterRange, RangeAndDecayFollowTheMeterSetting) {
    const struct { int meter; float range, decay; } rows[] = {
        {0, 0, 0},        {-6, 6, 1.5f},     {-30, 30, 7.5f},  {-60, 60, 15},  {-120, 120, 30},
        {-121, 120, 30},  {-130, 120, 30},   {-5, 6, 1.5f},    {-3, 6, 1.5f},  {-1, 6, 1.5f},
        {7, 6, 1.5f},     {-2147483647 - 1, 120, 30},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.meter);
        float range = -1, decay = -1;
        MeterRange(row.meter, &range, &decay);
        EXPECT_EQ(range, row.range);
        EXPECT_EQ(decay, row.decay);
    }
}

// Calls run in order on one set of peaks: each row checks what the tables
// hold after it.
TEST(EngineCheckPeak, KeepsChannelAndIntervalPeaksWithFirstSeenWinningTies) {
    const struct {
        const char* what;
        int channelIndex;
        std::vector<int32_t> samples;
        int32_t channelPeak, intervalPeak;
        int peakChannel;
    } rows[] = {
        {"negative sample counts by magnitude", 0, {100, -200, 50}, 200, 200, 1},
        {"equal magnitude on a later channel keeps the first", 1, {0, 200, -200}, 200, 200, 1},
        {"louder channel takes the interval peak", 2, {-1, 300, 7}, 300, 300, 3},
        {"quieter block leaves both peaks", 0, {150}, 200, 300, 3},
        {"no samples change nothing", 1, {}, 200, 300, 3},
        {"all-ones bytes are -1, magnitude 1", 3, {-1, -1}, 1, 300, 3},
        {"most negative code is 8388608", 1, {8388607, -8388608, 8388607}, 8388608, 8388608, 2},
    };
    int32_t inputPeaks[256] = {};
    int32_t intervalPeak = 0;
    int peakChannel = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string bytes = Pack24(row.samples);
        CheckPeak(row.channelIndex, static_cast<int>(row.samples.size()), inputPeaks,
                  reinterpret_cast<const unsigned char*>(bytes.data()), &intervalPeak, &peakChannel);
        EXPECT_EQ(inputPeaks[row.channelIndex], row.channelPeak);
        EXPECT_EQ(intervalPeak, row.intervalPeak);
        EXPECT_EQ(peakChannel, row.peakChannel);
    }
    // The transport clears the interval peak after a status line; the channel
    // that raised it stays until a louder block comes.
    intervalPeak = 0;
    const std::string quiet = Pack24({5});
    CheckPeak(0, 0, inputPeaks, reinterpret_cast<const unsigned char*>(quiet.data()), &intervalPeak, &peakChannel);
    EXPECT_EQ(peakChannel, 2);
    CheckPeak(3, 1, inputPeaks, reinterpret_cast<const unsigned char*>(quiet.data()), &intervalPeak, &peakChannel);
    EXPECT_EQ(intervalPeak, 5);
    EXPECT_EQ(peakChannel, 4);
    EXPECT_EQ(inputPeaks[3], 5);
}

// One transport's meter lines: each row is one status-line update, all
// after one reset.
struct MeterRow {
    int32_t magnitude;
    int channel;
    std::string line;
};

void ExpectMeterLines(int meter, int carriageReturn, const std::vector<MeterRow>& rows) {
    float range = 0, decay = 0;
    MeterRange(meter, &range, &decay);
    int reset = 1;
    int update = 0;
    for (const MeterRow& row : rows) {
        SCOPED_TRACE(++update);
        ConsoleSession console("");
        Meter(row.magnitude, range, &reset, carriageReturn, row.channel, decay);
        EXPECT_EQ(console.Output(), row.line);
        EXPECT_EQ(reset, 0);
    }
}

constexpr const char* kHead60 = "\t -60 dB [";

TEST(EngineMeter, HalfScalePeakThenSilenceFallsByTheDecayAndHoldsTheMarker) {
    ExpectMeterLines(-60, 0, {
        // -6.02 dB: 22 bars, the marker digit right after them, top peak -6.
        {4194304, 1, Line(kHead60, 22, 0, "1", 1, "] -6 dB")},
        // Silence: the bar falls 15 dB to 16 columns, the marker stays at 21.6.
        {0, 1, Line(kHead60, 16, 6, "1", 1, "] -6 dB")},
        {0, 1, Line(kHead60, 10, 12, "1", 1, "] -6 dB")},
        // A quieter peak lifts the bar to its level (it is above the silence
        // before it) but leaves the marker where the louder peak put it.
        {1048576, 2, Line(kHead60, 17, 5, "2", 1, "] -6 dB")},
    });
}

TEST(EngineMeter, SilenceAfterResetPutsTheMarkerInColumnOne) {
    ExpectMeterLines(-60, 0, {
        {0, 0, Line(kHead60, 0, 0, "0", 23, "] -144 dB")},
        // A two-digit channel still counts as one column.
        {0, 12, Line(kHead60, 0, 0, "12", 23, "] -144 dB")},
    });
}

TEST(EngineMeter, FullScaleSetsOverUntilTheNextReset) {
    ExpectMeterLines(-60, 1, {
        // 0 dB: full bar, the marker pushed into column 25, OVER with the channel.
        {8388608, 3, "\r" + Line(kHead60, 24, 0, "3", 0, "] OVER CH 3")},
        // The next peak below 0 dB places the marker afresh (21.6); the bar falls
        // 15 dB from 0 to 18 columns.
        {4194304, 2, "\r" + Line(kHead60, 18, 4, "2", 1, "] OVER CH 3")},
        {0, 2, "\r" + Line(kHead60, 12, 10, "2", 1, "] OVER CH 3")},
    });
    // A new transport starts from the reset values.
    ExpectMeterLines(-60, 1, {
        {0, 0, "\r" + Line(kHead60, 0, 0, "0", 23, "] -144 dB")},
    });
}

TEST(EngineMeter, TopPeakTruncatesTowardZero) {
    // 838,861 is -19.999998 dB at the meter: top peak -19; 9 of 24 bars at range 30.
    ExpectMeterLines(-30, 0, {
        {838861, 1, Line("\t -30 dB [", 9, 0, "1", 14, "] -19 dB")},
        // Louder but still below: -0.4 dB truncates to 0.
        {8000000, 4, Line("\t -30 dB [", 24, 0, "4", 0, "] 0 dB")},
    });
}

TEST(EngineMeter, RangeAboveMinusSixUsesSixDbInQuarterSteps) {
    // Range 6: a bar is 0.25 dB; -6.02 dB sits just below the scale.
    ExpectMeterLines(-3, 0, {
        {4194304, 1, Line("\t -6 dB [", 0, 0, "1", 23, "] -6 dB")},
        {7000000, 1, Line("\t -6 dB [", 18, 0, "1", 5, "] -1 dB")},
    });
}

TEST(EngineClock, SecondsAndMeasureBeatLines) {
    const struct {
        int clockMode;
        int32_t position;
        uint32_t rate;
        int tempoMode;
        const char* text;
    } rows[] = {
        {1, 144000, 48000, 0, "\rclock = 3.00 sec"},
        {2, 24000, 48000, 0, "\nclock = 0.50 sec"},
        {0, 48000, 48000, 0, "clock = 1.00 sec"},
        {1, 0, 44100, 0, "\rclock = 0.00 sec"},
        // The first block of a run is silence before the start: the clock counts up to it.
        {1, -4096, 48000, 0, "\rclock = -0.09 sec"},
        {1, 2147483647, 48000, 0, "\rclock = 44739.24 sec"},
        {1, 48000, 48000, 2, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.position);
        SCOPED_TRACE(row.clockMode);
        ConsoleSession console("");
        UpdateClock(row.clockMode, row.position, row.rate, row.tempoMode, 120.0f, 4);
        EXPECT_EQ(console.Output(), row.text);
    }
}

TEST(EngineClock, MeasureBeatLines) {
    const struct {
        int clockMode;
        int32_t position;
        const char* text;
    } rows[] = {
        {1, 0, "\rmeasure.beat = 1.1.00 "},
        {1, 144000, "\rmeasure.beat = 2.3.00 "},           // 3 s at 120 bpm, 4/4
        {2, -12000, "\nmeasure.beat = 0.4.50 "},           // half a beat before zero
        {1, 96000 + 12000, "\rmeasure.beat = 2.1.50 "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.position);
        ConsoleSession console("");
        UpdateClock(row.clockMode, row.position, 48000, 1, 120.0f, 4);
        EXPECT_EQ(console.Output(), row.text);
    }
}

TEST(EnginePeaks, ReportLines) {
    const struct {
        int32_t magnitude;
        int number, kind;
        const char* text;
    } rows[] = {
        {8388607, 1, 1, "channel 1: -0.00 dBFS WARNING!\n"},
        {8388608, 2, 1, "channel 2: 0.00 dBFS OVER!! \n"},
        {0, 3, 2, "Bus 3 L: -144 dBFS\n"},
        {-7, 4, 3, "Bus 4 R: -144 dBFS\n"},
        {0, 5, 1, "channel 5: -144 dBFS\n"},
        {4194304, 1, 1, "channel 1: -6.02 dBFS\n"},
        {4194304, 7, 3, "Bus 7 R: -6.02 dBFS\n"},
        {8388607, 64, 2, "Bus 64 L: -0.00 dBFS WARNING!\n"},
        {1, 9, 1, "channel 9: -138.47 dBFS\n"},
        {1, 9, 4, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ConsoleSession console("");
        ShowPeaks(row.magnitude, row.number, row.kind);
        EXPECT_EQ(console.Output(), row.text);
    }
}

}  // namespace

namespace {

// A record-only take of one input on the loopback device: the meter and the
// peak summary see what was captured.
RunResult RecordHalfScale(ScratchProject* p, const char* clock) {
    p->WriteParams("tdloop", 48000, 1, 1, 1, 1024,
                   std::string("clock\t") + clock + "\nmeter\t-60\ni\t0\no\t48000\ne\t0\n");
    p->Write("record.txt", "in1.wav\n");
    p->Write("play.txt", "");
    p->WriteCaptureInput(Pack24(std::vector<int32_t>(60000, -4194304)));
    return RunDeck(*p, "R_m\nx\n");
}

const std::string kHalfScaleMeter = "\t -60 dB [" + std::string(22, '|') + "1 ] -6 dB   ";

TEST(EngineMeterRun, HiddenClockStillDrawsTheMeterFromItsOwnLineStart) {
    ScratchProject p;
    const RunResult r = RecordHalfScale(&p, "hc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\r" + kHalfScaleMeter), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("clock = "), std::string::npos);
    EXPECT_NE(r.out.find("\tchannel 1: -6.02 dBFS\n"), std::string::npos) << r.out;
}

TEST(EngineMeterRun, ClockInPlaceIsFollowedByTheMeter) {
    ScratchProject p;
    const RunResult r = RecordHalfScale(&p, "uc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" sec" + kHalfScaleMeter), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\r" + kHalfScaleMeter), std::string::npos);
    EXPECT_NE(r.out.find("\rclock = "), std::string::npos);
}

}  // namespace
