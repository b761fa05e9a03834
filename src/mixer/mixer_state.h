// mixer_state.h: gains and peaks the mixer derives from the settings. Owned by src/mixer.
#pragma once

#include <array>
#include <cstdint>

#include "app/project_settings.h"

struct MixerState {
    std::array<int32_t, kMaxChannels> gainL{};   // integer channel gains (256 = unity)
    std::array<int32_t, kMaxChannels> gainR{};
    int32_t busCount = 0;                        // B: busses MixMultiple processes
    int32_t outputPeakL = 0, outputPeakR = 0;
    std::array<int32_t, kBusCount> busPeakL{}, busPeakR{};
};
