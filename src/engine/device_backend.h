// device_backend.h: the one seam between a run and the device it runs on.
//
// A backend moves frames of packed 24-bit samples, one buffer per channel,
// between the block sets and its device; frame counts and results are in
// frames, failures negative errno values as the loop knows them (-EPIPE an
// xrun of a stream that stopped, -EINTR a call cut short by a signal,
// -ENODEV a device that went away). ALSA is the first backend, JACK the
// second; the tests add a scripted one with a clock of its own.
#pragma once

#include <cstdint>

#include "core/device_streams.h"
#include "core/interrupt.h"

enum DeviceStream : int { kPlaybackStream = 0, kCaptureStream = 1 };

// Frames of a capture read that the device itself never captured (it ran
// without tapedeck for a while): [from, to) counted from the read's first
// frame. They are silence.
struct FrameSpan {
    int64_t from = 0, to = 0;
};

// What a capture read says beside its frames.
struct ReadNotes {
    FrameSpan gap;
    int freshGap = 0;     // the gap is one no read has met before: it counts as an xrun
    int deviceLost = 0;   // the device went away: the frames returned are the last there are
    int cut = 0;          // a stop ended the wait: the frames returned are all this read has
    // Frames of the device's time line it lost after this read's frames
    // without its position showing them (found by the system clock): the
    // takes owe them as silence. They count in the xrun of the gap.
    int64_t lostAfter = 0;
};

struct DeviceBackend {
    // Before a run: the stream stopped, emptied and ready to start again.
    int (*prepare)(AudioDevice* dev, DeviceStream stream);
    // After a run: playback plays out what it was given; capture stops.
    int (*drain)(AudioDevice* dev, DeviceStream stream);
    // Waits up to `timeoutMs` for the stream to be ready; 1 ready, 0 not yet, < 0 failed
    // (-ENODEV: the device went away; -ECANCELED: the run was asked to stop).
    int (*wait)(AudioDevice* dev, DeviceStream stream, int timeoutMs);
    // Frames that can be written (playback) or read (capture) now. Past the
    // buffer: frames the device went by without tapedeck.
    int64_t (*avail)(AudioDevice* dev, DeviceStream stream);
    // Moves the stream's position on by `frames` without a transfer; returns the frames moved.
    int64_t (*forward)(AudioDevice* dev, DeviceStream stream, int64_t frames);
    // One transfer of up to `frames` frames, one pointer per granted channel. A
    // write that a stop cut short returns -ECANCELED.
    int64_t (*write)(AudioDevice* dev, void** channels, int64_t frames);
    int64_t (*read)(AudioDevice* dev, void** channels, int64_t frames, ReadNotes* notes);
    // A recording's capture starts with the frame heard with playback frame
    // `playbackFrame` (counted from the run's first playback frame). Only a
    // device that sets `placesCapture` has it.
    void (*placeCapture)(AudioDevice* dev, int64_t playbackFrame);
    // Playback frames written but never played since the last call, because
    // the device ran without tapedeck; *at gets the playback frame where they began.
    int64_t (*takeSkipped)(AudioDevice* dev, int64_t* at);
    // Frames of playback's time line the device lost since the last call
    // without its position showing them (a server that ran on while the
    // process stood still, a stream that stopped at an xrun): the tracks skip
    // as many. A backend whose position always shows them returns 0.
    int64_t (*takeLost)(AudioDevice* dev);
    // Streams closed, the backend's state freed; the device is then not open.
    void (*close)(AudioDevice* dev);
};

inline bool DeviceOpen(const AudioDevice& dev) { return dev.backend != nullptr; }

// The run asked to stop: Enter (through the run's stop word), Ctrl-C,
// SIGTERM. Every wait on a device gives up once it is so.
inline bool StopAsked(const AudioDevice* dev) {
    return (dev->stopWord && dev->stopWord->load(std::memory_order_acquire) != 0) || PendingInterrupts() > 0;
}
