// alsa_streams.h: what the ALSA backend keeps of an open device.
#pragma once

#include <alsa/asoundlib.h>

#include <array>
#include <vector>

#include "core/device_streams.h"
#include "engine/clock_watch.h"

// How one stream's samples lie on the device. Tapedeck's own form is one
// buffer per channel of packed 24-bit samples (S24_3LE, non-interleaved);
// any other form is converted at each transfer through a staging buffer.
struct StreamForm {
    int interleaved = 0;                              // 1: frames of all channels, one buffer
    snd_pcm_format_t format = SND_PCM_FORMAT_S24_3LE;
    int deviceBytes = 3;                              // bytes of one sample on the device
    std::vector<unsigned char> stage;                 // converted samples of one transfer
    std::array<void*, kMaxChannels> stagePtrs{};      // per-channel pointers into stage (non-interleaved)
};

// How far one stream's device has come, so that a device that stopped
// delivering is told from one that is merely slow. Kept by the backend.
struct StreamWatch {
    int64_t moved = 0;       // frames transferred or forwarded since the stream was prepared
    int64_t position = -1;   // moved + avail at the last look: the device's own position
    int64_t sinceNs = 0;     // when that position last changed (CLOCK_MONOTONIC)
    int64_t lookNs = 0;      // when the backend last looked
    int lost = 0;            // the device stopped delivering; cleared by prepare
};

// What the system clock found a stream lost, still to be handed to the run.
struct ClockOwed {
    int64_t frames = 0;   // capture: silence owed once the reads reach `at`; playback: track frames to skip
    int64_t at = 0;       // capture: the stream position where the loss began
};

struct AlsaStreams {
    snd_pcm_t* playback = nullptr;
    snd_pcm_t* capture = nullptr;
    StreamForm playForm, captureForm;      // access and format each stream runs in
    unsigned rate = 0;                     // frames per second both streams run at
    StreamWatch playWatch, captureWatch;
    ClockWatch playClock, captureClock;    // each stream against the system clock
    ClockOwed playOwed, captureOwed;
    int runEnded = 1;                      // a drain ended the run: the next prepare starts a new one
    int ownDrain = 0;                      // an I/O plugin: its own drain may wait for ever (see AlsaDrain)
    std::vector<unsigned char> silence;    // … so playback plays out on this block of silence, one per channel
};
