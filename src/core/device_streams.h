// device_streams.h: the playback and capture streams as the driver granted them.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>

#include "core/limits.h"

constexpr int32_t kMinPeriod = 16;             // frames: smallest period tapedeck asks for
constexpr int32_t kMaxPeriod = kBlockFrames;   // frames: largest period, one file block
constexpr int32_t kPeriodsPerBuffer = 4;       // the buffer asked for is 4 requested periods

// What the driver granted is kept as returned. The streaming loop must not
// assume more than this: the granted period need not divide 4,096 (a driver
// may round 1,000 to 1,024, or grant something odd), and each stream's
// channel count may differ from the `outputs` / `inputs` asked for; ALSA
// reads one channel pointer per granted channel on every transfer.
struct AudioDevice {
    snd_pcm_t* playback = nullptr;
    snd_pcm_t* capture = nullptr;
    int32_t requestedPeriod = 1024;        // buf limited to 16 … 4,096 frames
    int32_t period = 1024;                 // playback period the driver returned
    snd_pcm_uframes_t playBufferFrames = 0;    // playback buffer the driver granted
};
