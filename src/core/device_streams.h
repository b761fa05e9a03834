// device_streams.h: the playback and capture streams as the driver granted them.
#pragma once

#include <alsa/asoundlib.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/project_settings.h"

#include "core/limits.h"

constexpr int32_t kMinPeriod = 16;             // frames: smallest period tapedeck asks for
constexpr int32_t kMaxPeriod = kBlockFrames;   // frames: largest period, one file block
constexpr int32_t kPeriodsPerBuffer = 4;       // the buffer asked for is 4 requested periods

// How one stream's samples lie on the device. Tapedeck's own form is one
// buffer per channel of packed 24-bit samples (S24_3LE, non-interleaved);
// any other form is converted at each transfer through a staging buffer.
struct StreamForm {
    int interleaved = 0;                              // 1: frames of all channels, one buffer
    snd_pcm_format_t format = SND_PCM_FORMAT_S24_3LE;
    int deviceBytes = 3;                              // bytes of one sample on the device
    std::vector<unsigned char> stage;                 // converted samples of one transfer
    std::array<void*, kMaxChannels> stagePtrs{};             // per-channel pointers into stage (non-interleaved)
};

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
    snd_pcm_uframes_t captureBufferFrames = 0; // capture buffer the driver granted
    int freeRunning = 0;                   // 1: neither stream stops on an xrun
    unsigned playChannels = 0;             // channel counts the driver granted
    unsigned captureChannels = 0;
    StreamForm playForm, captureForm;      // access and format each stream runs in
};
