// peak_report.cpp: the peak lines shown after a run and after an export.
#include "core/peak_report.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/limits.h"

namespace {
// The reports put the largest positive 24-bit code at 0 dB.
constexpr double kReportFullScale = kSample24Max;

// Peak report texts, indexed by kind - 1 (channel, bus left, bus right).
const char* const kPeakSilent[] = {"channel %i: -144 dBFS\n", "Bus %i L: -144 dBFS\n", "Bus %i R: -144 dBFS\n"};
const char* const kPeakLevel[] = {"channel %i: %.2f dBFS", "Bus %i L: %.2f dBFS", "Bus %i R: %.2f dBFS"};
constexpr const char* kPeakAtFullScale = " WARNING!";
constexpr const char* kPeakOver = " OVER!! ";
}  // namespace

double ReportLevel(int32_t magnitude) {
    if (magnitude <= 0) return -std::numeric_limits<double>::infinity();
    return -20.0 * std::log10(kReportFullScale / magnitude);
}

void ShowPeaks(int32_t magnitude, int number, int kind) {
    if (kind < 1 || kind > 3) return;
    if (magnitude <= 0) {
        std::printf(kPeakSilent[kind - 1], number);
        return;
    }
    const double level = ReportLevel(magnitude);
    std::printf(kPeakLevel[kind - 1], number, level);
    if (level == 0) std::puts(kPeakAtFullScale);
    else if (level > 0) std::puts(kPeakOver);
    else std::putchar('\n');
}
