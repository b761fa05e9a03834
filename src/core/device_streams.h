// device_streams.h: the playback and capture streams as the device granted
// them, in tapedeck's own terms. What a backend keeps of its own (ALSA
// handles, a JACK client) lives in the engine behind its pointer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/limits.h"

constexpr int32_t kMinPeriod = 16;             // frames: smallest period tapedeck asks for
constexpr int32_t kMaxPeriod = kBlockFrames;   // frames: largest period, one file block
constexpr int32_t kPeriodsPerBuffer = 4;       // the buffer asked for is 4 requested periods

struct DeviceBackend;   // the calls of one kind of device (engine/device_backend.h)
struct AlsaStreams;     // an ALSA device's streams (engine/alsa_streams.h)
struct JackLink;        // a JACK client and its rings (engine/jack_device.h)

// Time a run's device lost that only the system clock found (its position
// did not show it), for the run's report. The backend keeps it; a new run
// starts it afresh.
struct ClockFindings {
    int32_t losses = 0;
    int64_t frames = 0;      // frames found, both streams together
    int exact = 1;           // each came in whole cycles of the device
    int64_t cycle = 0;       // … of this many frames
    int64_t spread = 0;      // otherwise: how far off each may be, frames
    int64_t unplaced = 0;    // frames lost before the clock could be checked: not placed
};

// What the device granted is kept as returned. The streaming loop must not
// assume more than this: the granted period need not divide 4,096 (a driver
// may round 1,000 to 1,024, or grant something odd), and each stream's
// channel count may differ from the `outputs` / `inputs` asked for; a
// transfer takes one channel pointer per granted channel.
struct AudioDevice {
    const DeviceBackend* backend = nullptr;   // null: no device open
    AlsaStreams* alsa = nullptr;              // owned by the ALSA backend
    JackLink* jack = nullptr;                 // owned by the JACK backend
    int32_t requestedPeriod = 1024;        // buf limited to 16 … 4,096 frames
    int32_t period = 1024;                 // playback period the device runs at
    int64_t playBufferFrames = 0;          // playback buffer the device granted
    int64_t captureBufferFrames = 0;       // capture buffer the device granted
    int freeRunning = 0;                   // 1: neither stream stops on an xrun
    unsigned playChannels = 0;             // channel counts the device granted
    unsigned captureChannels = 0;
    // Frames from a frame leaving the outputs to what was heard with it
    // arriving at the inputs, as the device reports it (output latency plus
    // input latency); with `placesCapture` the device places the first
    // capture frame of a recording from it exactly.
    int64_t captureShift = 0;
    int placesCapture = 0;
    ClockFindings clockFound;
    // While a run goes on: its word to stop (not 0: stop). A backend that
    // waits for its device gives up at once once it is set.
    const std::atomic<int>* stopWord = nullptr;
};
