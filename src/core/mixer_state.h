// mixer_state.h: gains and peaks the mixer derives from the settings. Owned by src/mixer.
#pragma once

#include <array>
#include <cstdint>

#include "core/project_settings.h"

struct MixerState {
    // Channel gains from volume and pan (SetVolume), scale 256 = unity; the
    // mix truncates them toward zero. Set at each run that mixes and each export.
    std::array<float, kMaxChannels> gainL{};
    std::array<float, kMaxChannels> gainR{};
    int32_t busCount = 0;                        // B: busses MixMultiple processes
    int32_t outputPeakL = 0, outputPeakR = 0;    // mode 1 (and export modes 0-2): outputs 1 and 2
    std::array<int32_t, kBusCount> busPeakL{}, busPeakR{};   // modes 2 and 3, after each bus gain
};
