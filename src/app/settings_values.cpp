// settings_values.cpp: the rules that turn typed settings into working values.
#include "app/settings_values.h"

#include <climits>
#include <cmath>
#include <cstdlib>

int NormaliseMeter(int32_t* meter) {
    if (*meter == 0) return 0;
    if (*meter < -120) *meter = -120;
    else if (*meter > -6) *meter = -6;
    return -*meter;
}

int CrossfadeFits(double xfadeMs, uint32_t rate) {
    if (std::isnan(xfadeMs)) return 0;
    const long double half = static_cast<long double>(xfadeMs) * rate / 2000;   // half the fade, ms to s
    return std::isfinite(half) && half <= static_cast<long double>(INT32_MAX / 2) ? 1 : 0;
}

int SetSoloFlags(const std::string& list, int32_t ch, int32_t flag, std::array<int32_t, kMaxChannels>* solo) {
    const int32_t limit = ch < kMaxChannels ? ch : kMaxChannels;
    int changed = 0;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string piece = list.substr(start, comma - start);
        const long long n = std::strtoll(piece.c_str(), nullptr, 10);
        if (n >= 1 && n <= limit) {
            (*solo)[n - 1] = flag;
            changed++;
        }
        start = comma + 1;
    }
    return changed;
}
