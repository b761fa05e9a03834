// tempo.cpp: measure.beat conversions and the rounding of positions to whole periods.
#include "timeline/tempo.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

const char* const kMsgTimeTooLong =
    "That time is past the end of the time line (2147483647 samples); nothing changed.";

namespace {
constexpr double kSecondsPerMinute = 60.0;

// Truncation toward zero into an int, held to the int range; NaN gives 0.
int TruncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int>(v);
}

// A meter of 0 or fewer beats would divide by zero; such a stored value counts as 1.
int UsableBeats(int beatsPerMeasure) { return beatsPerMeasure < 1 ? 1 : beatsPerMeasure; }

// The smallest multiple of period at least x (at least one period); x <= 0 gives 0.
int RoundUpLong(int32_t period, long double x, int32_t* position) {
    if (std::isnan(x)) return 0;
    if (x <= 0) {
        *position = 0;
        return 1;
    }
    if (period < 1) period = 1;
    if (x > static_cast<long double>(kMaxPosition)) return 0;
    const long double p = period;
    int64_t n = static_cast<int64_t>(std::ceil(x / p));
    if (n < 1) n = 1;
    // The division may round across a multiple; settle on the exact smallest one.
    while (n > 1 && static_cast<long double>(n - 1) * p >= x) --n;
    while (static_cast<long double>(n) * p < x) ++n;
    const int64_t v = n * static_cast<int64_t>(period);
    if (v > kMaxPosition) return 0;
    *position = static_cast<int32_t>(v);
    return 1;
}
}  // namespace

float DecimalToFloat(double value) {
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}

void SampleToMeasures(int beatsPerMeasure, float tempo, int32_t position, int* measure, float* beat,
                      uint32_t projectRate) {
    const int bpm = UsableBeats(beatsPerMeasure);
    const double rate = projectRate ? projectRate : 1;
    const float beats = static_cast<float>(position * (1.0 / rate) * (tempo / kSecondsPerMinute));
    const int m = TruncToInt(static_cast<double>(beats) / bpm + 1);
    *measure = m;
    *beat = static_cast<float>(beats - (static_cast<double>(m) - 1) * bpm + 1);
}

int QUANTIZE(int32_t period, uint32_t projectRate, float seconds, int32_t* position) {
    const long double x =
        static_cast<long double>(static_cast<float>(projectRate)) * static_cast<long double>(seconds);
    return RoundUpLong(period, x, position);
}

int QUANTIZE_SAMPLES(int32_t period, int64_t samples, int32_t* position) {
    return RoundUpLong(period, static_cast<long double>(samples), position);
}

int32_t RoundUpToPeriodHeld(int32_t period, int32_t samples) {
    int32_t v = 0;
    if (QUANTIZE_SAMPLES(period, samples, &v)) return v;
    if (period < 1) period = 1;
    return kMaxPosition / period * period;   // the last whole period inside the range
}

int SecondsToSamplesChecked(double seconds, uint32_t projectRate, int32_t* samples) {
    const long double v = static_cast<long double>(seconds) * projectRate;
    if (std::isnan(v) || v >= static_cast<long double>(kMaxPosition) + 1 ||
        v <= static_cast<long double>(INT32_MIN) - 1) {
        std::puts(kMsgTimeTooLong);
        return 0;
    }
    *samples = static_cast<int32_t>(v);
    return 1;
}
