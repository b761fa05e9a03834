// settings_values.cpp: the rules that turn typed settings into working values.
#include "app/settings_values.h"

#include <climits>
#include <cmath>

#include "core/comma_list.h"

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
    return SetListedFlags(list, 10, limit, flag, solo->data());
}
