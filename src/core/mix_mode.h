// mix_mode.h: where the playing channels go, the settings' `mix` value.
#pragma once

#include <cstdint>

enum MixMode : int32_t {
    kMixDirect = 0,       // channel n plays on output n
    kMixStereo = 1,       // every channel mixed to outputs 1 and 2
    kMixBusOutputs = 2,   // bus n plays on outputs 2n-1 and 2n
    kMixBusStereo = 3,    // every bus mixed to outputs 1 and 2
};
