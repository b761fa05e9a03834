// take_commands.cpp: start-of-loop values of take handling.
#include <cmath>

#include "core/deck.h"

namespace {
constexpr long double kMsPerHalfFade = 2000.0L;   // xfade is milliseconds for the whole fade: half = xfade / 2000 s
constexpr int32_t kHalfFadeMax = 1 << 29;          // keeps 2 x half and every position sum inside 32 bits
}  // namespace

void DeriveTakes(Deck* d) {
    const long double ms = d->ps.xfade;
    int32_t half = 0;
    if (ms > 0) {   // also false for NaN
        // Multiplied before dividing, so whole results stay whole: 1 ms at
        // 48 kHz is a half of 24 samples, not 23.99999.
        const long double h = std::trunc(ms * static_cast<long double>(d->ps.sr) / kMsPerHalfFade);
        half = h >= kHalfFadeMax ? kHalfFadeMax : static_cast<int32_t>(h);
    }
    d->takes.xfadeFull = 2 * half;
}
