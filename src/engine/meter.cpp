// meter.cpp: input peak checks, the text level meter and the running clock.
#include "engine/meter.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/limits.h"
#include "io/sample_convert.h"
#include "timeline/tempo.h"

namespace {

// The meter puts the most negative 24-bit code at 0 dB (the peak reports put
// the largest positive code there).
constexpr double kMeterFullScale = -static_cast<double>(kSample24Min);
constexpr int kMeterColumns = 24;        // bar field width; each column is range / 24 dB
constexpr float kDecayPerRange = 0.25f;  // the bar falls a quarter of the range per update

// Meter texts, in print order.
constexpr const char* kMeterHead = "\t -%.0f dB [";
constexpr const char* kMeterOver = "] OVER CH %i";
constexpr const char* kMeterTop = "] %i dB";
constexpr const char* kMeterTail = "   ";

// Clock texts.
constexpr const char* kClockSeconds = "clock = %.2f sec";
constexpr const char* kClockMeasures = "measure.beat = %i.%.2f ";

double MeterLevel(int32_t magnitude) {
    if (magnitude <= 0) return -std::numeric_limits<double>::infinity();
    return -20.0 * std::log10(kMeterFullScale / magnitude);
}

// Clock modes 1 and 2 start their text with "\r" and "\n"; others with nothing.
const char* ClockLead(int clockMode) {
    if (clockMode == 1) return "\r";
    if (clockMode == 2) return "\n";
    return "";
}

}  // namespace

MeterState& ProgramMeter() {
    static MeterState state;
    return state;
}

void MeterRange(int meter, float* range, float* decay) {
    float r = 0;
    if (meter == 0) r = 0;
    else if (meter < -120) r = 120;
    else if (meter <= -6) r = static_cast<float>(-meter);
    else r = 6;
    *range = r;
    *decay = r * kDecayPerRange;
}

void CheckPeak(int channelIndex, int count, int32_t* inputPeaks, const unsigned char* samples,
               int32_t* intervalPeak, int* peakChannel) {
    // The block's largest magnitude, then the two strictly-greater updates: the
    // same outcome as testing every sample, since the whole block belongs to one
    // channel.
    const int32_t top = PEAK24(samples, count);
    if (top > inputPeaks[channelIndex]) inputPeaks[channelIndex] = top;
    if (top > *intervalPeak) {
        *intervalPeak = top;
        *peakChannel = channelIndex + 1;
    }
}

void Meter(int32_t magnitude, float range, int* meterReset, int carriageReturn, int channel, float decay) {
    MeterState& m = ProgramMeter();
    const double level = MeterLevel(magnitude);
    if (*meterReset == 1) {
        *meterReset = 0;
        const int overChannel = m.OverChannel;
        m = MeterState{};
        m.OverChannel = overChannel;
    }
    if (level > m.TopPeak) m.TopPeak = static_cast<int>(std::trunc(level));
    if (level > m.Last) m.Current = level;
    else m.Current -= decay;
    if (level >= 0) {
        m.Over = 1;
        m.OverChannel = channel;
    }

    const float barDb = range / kMeterColumns;
    // The marker moves only for a louder peak below full scale.
    if (static_cast<float>(magnitude) > m.OldPeak && level < 0) {
        m.PeakBars = static_cast<float>((range + level) / barDb);
        m.OldPeak = static_cast<float>(magnitude);
    }
    int bars = 0;
    if (!(m.Current < -range)) {
        const float b = static_cast<float>((m.Current + range) / barDb);
        if (b >= kMeterColumns) bars = kMeterColumns;
        else if (b > 0) bars = static_cast<int>(std::ceil(b));
    }

    // Bar, spaces up to the held marker, the channel number as the marker (one
    // column whatever its digits), spaces to fill 24 columns.
    char field[kMeterColumns + 1];
    int columns = 0;
    while (columns < bars) field[columns++] = '|';
    while (columns < kMeterColumns && columns < m.PeakBars) field[columns++] = ' ';
    field[columns] = '\0';
    const int afterMarker = columns + 1;
    char pad[kMeterColumns + 1];
    int padCount = 0;
    while (afterMarker + padCount < kMeterColumns) pad[padCount++] = ' ';
    pad[padCount] = '\0';

    if (carriageReturn == 1) std::fputs("\r", stdout);
    std::printf(kMeterHead, static_cast<double>(range));
    std::printf("%s%i%s", field, channel, pad);
    if (m.Over == 1) std::printf(kMeterOver, m.OverChannel);
    else std::printf(kMeterTop, m.TopPeak);
    std::fputs(kMeterTail, stdout);

    m.Last = static_cast<float>(level);
    if (level >= 0) m.OldPeak = 0;   // the next peak below 0 dB places the marker afresh
    std::fflush(stdout);
}

void UpdateClock(int clockMode, int32_t position, uint32_t projectRate, int tempoMode, float tempo,
                 int beatsPerMeasure) {
    if (tempoMode == 0) {
        const float seconds = projectRate ? static_cast<float>(static_cast<double>(position) / projectRate) : 0.0f;
        std::fputs(ClockLead(clockMode), stdout);
        std::printf(kClockSeconds, static_cast<double>(seconds));
    } else if (tempoMode == 1) {
        int measure = 1;
        float beat = 1;
        SampleToMeasures(beatsPerMeasure, tempo, position, &measure, &beat, projectRate);
        std::fputs(ClockLead(clockMode), stdout);
        std::printf(kClockMeasures, measure, static_cast<double>(beat));
    }
    std::fflush(stdout);
}
