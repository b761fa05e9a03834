// take_state.h: take naming state that lives across runs. Owned by src/takes.
#pragma once

#include <cstdint>
#include <string>

struct TakeState {
    std::string pendingName;      // pre-emptive take name from r_NAME / R_NAME / ri_NAME
    int32_t hasPendingName = 0;   // 1 while pendingName is waiting for a recording
    std::string takeNames;        // take names list of the last recording: one line per input, or "-"
    int32_t xfadeHalf = 0;        // crossfade half-length, samples
    int32_t xfadeFull = 0;        // full crossfade, samples
};
