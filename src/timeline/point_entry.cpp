// point_entry.cpp: play start, stop and record start set from seconds or measure.beat.
#include "timeline/point_entry.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "core/console.h"
#include "core/project_settings.h"
#include "timeline/tempo.h"

namespace {
constexpr long double kSecondsPerMinute = 60.0L;

int32_t* PointOf(TransportPoints* tp, PointKind which) {
    switch (which) {
        case kPointIn: return &tp->inPoint;
        case kPointOut: return &tp->outPoint;
        case kPointPunch: break;
    }
    return &tp->punchPoint;
}
}  // namespace

int SetPointSeconds(TransportPoints* tp, PointKind which, double seconds, int32_t period, uint32_t sr) {
    int32_t pos = 0;
    if (!QUANTIZE(period, sr, DecimalToFloat(seconds), &pos)) {
        std::puts(kMsgTimeTooLong);
        return 0;
    }
    // A stop typed before the play start is ignored without a word.
    if (which == kPointOut && pos < tp->inPoint) return 0;
    *PointOf(tp, which) = pos;
    return 1;
}

int SetPointMeasures(TransportPoints* tp, PointKind which, long long measure, double beat,
                     const ProjectSettings& ps, int32_t period) {
    const float b = DecimalToFloat(beat);
    const long double offset = b < 1 ? 0.0L : static_cast<long double>(b) - 1;
    const long double beats = (static_cast<long double>(measure) - 1) * ps.sig + offset;
    const long double x = beats * (kSecondsPerMinute / ps.tempo) * ps.sr;
    int32_t pos = 0;
    if (std::isnan(x) || x >= static_cast<long double>(kMaxPosition) + 1 ||
        !QUANTIZE_SAMPLES(period, x <= 0 ? 0 : static_cast<int64_t>(x), &pos)) {
        std::puts(kMsgTimeTooLong);
        return 0;
    }
    // In measure.beat the stop must lie after the play start, not on it.
    if (which == kPointOut && pos <= tp->inPoint) return 0;
    *PointOf(tp, which) = pos;
    return 1;
}

double SecondsFromWord(const std::string& word) {
    return word.size() > 1 ? ParseDecimal(word.substr(1)) : 0.0;
}

namespace {
// A number as strtod (decimal) or strtoll (base 10 or 0) reads it, taking the
// whole text and starting with a digit or a point after any sign: "nan" and
// "inf" are words, not numbers.
bool IsWholeNumber(const std::string& text, bool decimal) {
    size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) at++;
    if (at >= text.size()) return false;
    const char c = text[at];
    const bool digitNext = at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1]));
    if (!std::isdigit(static_cast<unsigned char>(c)) && !(decimal && c == '.' && digitNext)) return false;
    const char* const whole = text.c_str() + text.size();
    char* end = nullptr;
    if (decimal) {
        std::strtod(text.c_str(), &end);
        return end == whole;
    }
    std::strtoll(text.c_str(), &end, 10);   // 08 is a measure too, though read in base 0
    if (end == whole) return true;
    std::strtoll(text.c_str(), &end, 0);
    return end == whole;
}
}  // namespace

bool HasPointValue(const std::string& word, bool tempoMode) {
    if (word.size() < 2) return false;
    const std::string rest = word.substr(1);
    if (!tempoMode) return IsWholeNumber(rest, true);
    const size_t dot = rest.find('.');
    if (dot == std::string::npos) return IsWholeNumber(rest, false);
    return IsWholeNumber(rest.substr(0, dot), false) && IsWholeNumber(rest.substr(dot + 1), true);
}

void MeasuresFromWord(const std::string& word, long long* measure, double* beat) {
    const std::string rest = word.size() > 1 ? word.substr(1) : std::string();
    const size_t dot = rest.find('.');
    if (dot == std::string::npos) {
        *measure = ParseInteger(rest);
        *beat = 1.0;
        return;
    }
    *measure = ParseInteger(rest.substr(0, dot));
    *beat = ParseDecimal(rest.substr(dot + 1));
}
