// clock_device.h: a device with a clock of its own behind the device seam,
// for in-process tests of the time line.
//
// Both streams run on one position counter (`hw`, device frames), as a
// linked, free-running device does. The loop itself takes no time: the clock
// moves only when the loop would wait (a write with no room, a read with
// nothing ready, a wait), and by scripted events, so a run is the same every
// time. Two kinds of event:
//   - the loop is away for `frames` (a stopped process on a card that goes
//     on): the device plays dry what was not written and captures on, its
//     buffer keeping only the newest frames;
//   - the device runs without the loop for `frames` (a sound server that
//     skipped the client): nothing is exchanged, written frames are dropped
//     and reported as skipped, the capture frames are silence.
// Playback records what the device played per device frame; capture frame c
// of input k carries SourceSample(k, c), or kStale where the device's buffer
// no longer held it when it was read.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "core/device_streams.h"
#include "engine/device_backend.h"
#include "engine/fake_pcm.h"

constexpr int32_t kStale = 0x7abcde;   // what an overwritten capture frame reads as

struct ClockEvent {
    int64_t at = 0;        // device frame where it begins
    int64_t frames = 0;
    bool deviceGap = false;   // the device ran without the loop (else: the loop was away)
    bool done = false;
};

struct ClockDevice {
    int outputs = 2, inputs = 2;
    int64_t buffer = 1024;            // the buffer the loop sees, both streams
    int64_t hw = 0, playAppl = 0, captureAppl = 0;
    bool running = false;
    bool captureStarted = false;      // capture starts where it is placed, or at the first read
    std::vector<ClockEvent> events;
    std::vector<std::vector<int32_t>> written;   // per output, per device frame
    std::vector<std::vector<int32_t>> played;    // per output, per device frame: what the device played
    std::vector<std::pair<int64_t, int64_t>> gaps;   // device frames the device ran without the loop
    int64_t skipped = 0, skippedAt = -1;
    int64_t playLost = 0;             // playback frames lost unseen, for takeLost (a script sets it)
    int64_t placedAt = -1;            // where placeCapture put the capture, -1: never
    int64_t lostAt = -1;              // the device stops delivering here (the server went away); -1: never
    int64_t loopback = -1;            // >= 0: every input captures output 1 as played this many frames before
    bool lost = false;
    int starts = 0;
};

namespace clock_device_detail {
inline ClockDevice* g_clock = nullptr;

inline void Ensure(std::vector<std::vector<int32_t>>* v, int channels, int64_t frames) {
    v->resize(static_cast<size_t>(channels));
    for (auto& c : *v)
        if (static_cast<int64_t>(c.size()) < frames) c.resize(static_cast<size_t>(frames), 0);
}

// The device moves to `to`, the scripted events on the way.
inline void Advance(ClockDevice* c, int64_t to) {
    if (c->lostAt >= 0 && to > c->lostAt) {
        to = c->lostAt;
        c->lost = true;
    }
    while (c->hw < to) {
        ClockEvent* next = nullptr;
        for (ClockEvent& e : c->events)
            if (!e.done && e.at >= c->hw && e.at < to && (!next || e.at < next->at)) next = &e;
        const int64_t stop = next ? next->at : to;
        Ensure(&c->played, c->outputs, stop);
        Ensure(&c->written, c->outputs, stop);
        for (int k = 0; k < c->outputs; ++k)
            for (int64_t q = c->hw; q < stop; ++q) c->played[k][q] = q < c->playAppl ? c->written[k][q] : 0;
        c->hw = stop;
        if (!next) break;
        next->done = true;
        if (next->deviceGap) {
            const int64_t dropped = std::clamp<int64_t>(c->playAppl - c->hw, 0, next->frames);
            if (dropped > 0 && c->skippedAt < 0) c->skippedAt = c->hw;
            c->skipped += dropped;
            c->gaps.push_back({c->hw, c->hw + next->frames});
            Ensure(&c->played, c->outputs, c->hw + next->frames);
            c->hw += next->frames;
        } else {
            to = std::max(to, c->hw + next->frames);   // the loop is away: the device goes on
        }
    }
}

inline bool InGap(const ClockDevice& c, int64_t frame) {
    for (const auto& g : c.gaps)
        if (frame >= g.first && frame < g.second) return true;
    return false;
}

inline int64_t GapStart(const ClockDevice& c, int64_t frame) {
    for (const auto& g : c.gaps)
        if (frame >= g.first && frame < g.second) return g.first;
    return -1;
}

inline int Prepare(AudioDevice*, DeviceStream) {
    ClockDevice* c = g_clock;
    c->running = false;
    c->captureStarted = false;
    c->hw = c->playAppl = c->captureAppl = 0;
    c->written.clear();
    c->played.clear();
    c->gaps.clear();
    c->lost = false;
    for (ClockEvent& e : c->events) e.done = false;
    return 0;
}
inline int Drain(AudioDevice*, DeviceStream stream) {
    ClockDevice* c = g_clock;
    if (stream == kPlaybackStream && c->running) Advance(c, c->playAppl);
    return 0;
}
inline int64_t Avail(AudioDevice*, DeviceStream stream) {
    const ClockDevice* c = g_clock;
    return stream == kPlaybackStream ? c->hw + c->buffer - c->playAppl : c->hw - c->captureAppl;
}
inline int Wait(AudioDevice* dev, DeviceStream stream, int) {
    if (g_clock->running) Advance(g_clock, g_clock->hw + dev->period);
    return Avail(dev, stream) > 0 ? 1 : 0;
}
inline int64_t Forward(AudioDevice*, DeviceStream stream, int64_t frames) {
    (stream == kPlaybackStream ? g_clock->playAppl : g_clock->captureAppl) += frames;
    return frames;
}
inline void Start(ClockDevice* c) {
    if (!c->running) ++c->starts;
    c->running = true;
}
inline int64_t Write(AudioDevice* dev, void** channels, int64_t frames) {
    ClockDevice* c = g_clock;
    if (c->running && Avail(dev, kPlaybackStream) < frames) Advance(c, c->playAppl + frames - c->buffer);
    if (c->lost) return -ENODEV;
    Ensure(&c->written, c->outputs, c->playAppl + frames);
    for (int k = 0; k < c->outputs; ++k) {
        const auto* b = static_cast<const unsigned char*>(channels[k]);
        for (int64_t i = 0; i < frames; ++i) c->written[k][c->playAppl + i] = fake_pcm_detail::Unpack(b + 3 * i);
    }
    c->playAppl += frames;
    Start(c);
    return frames;
}
inline int64_t Read(AudioDevice*, void** channels, int64_t frames, ReadNotes* notes) {
    ClockDevice* c = g_clock;
    *notes = ReadNotes{};
    FrameSpan* gap = &notes->gap;
    Start(c);
    if (!c->captureStarted) c->captureAppl = c->hw;
    c->captureStarted = true;
    if (c->hw - c->captureAppl < frames) Advance(c, c->captureAppl + frames);
    if (c->hw - c->captureAppl < frames) {
        notes->deviceLost = 1;
        frames = std::max<int64_t>(0, c->hw - c->captureAppl);
    }
    for (int64_t i = 0; i < frames; ++i) {
        const int64_t frame = c->captureAppl + i;
        const bool gone = InGap(*c, frame);
        if (gone) {
            if (gap->to == gap->from) {
                gap->from = i;
                notes->freshGap = frame == GapStart(*c, frame) ? 1 : 0;
            }
            gap->to = i + 1;
        }
        for (int k = 0; k < c->inputs; ++k) {
            int32_t v = SourceSample(k, frame);
            if (c->loopback >= 0) {
                const int64_t heard = frame - c->loopback;
                v = heard >= 0 && heard < static_cast<int64_t>(c->played[0].size()) ? c->played[0][heard] : 0;
            }
            if (gone) v = 0;
            else if (frame < c->hw - c->buffer) v = kStale;   // the buffer holds only the newest frames
            fake_pcm_detail::Pack(v, static_cast<unsigned char*>(channels[k]) + 3 * i);
        }
    }
    c->captureAppl += frames;
    return frames;
}
inline void PlaceCapture(AudioDevice* dev, int64_t playbackFrame) {
    g_clock->captureAppl = playbackFrame + dev->captureShift;
    g_clock->placedAt = g_clock->captureAppl;
    g_clock->captureStarted = true;
}
inline int64_t TakeSkipped(AudioDevice*, int64_t* at) {
    const int64_t frames = g_clock->skipped;
    *at = g_clock->skippedAt;
    g_clock->skipped = 0;
    g_clock->skippedAt = -1;
    return frames;
}
inline int64_t TakeLost(AudioDevice*) {
    const int64_t frames = g_clock->playLost;
    g_clock->playLost = 0;
    return frames;
}
inline void Close(AudioDevice* dev) { dev->backend = nullptr; }
}  // namespace clock_device_detail

inline const DeviceBackend kClockBackend = {
    clock_device_detail::Prepare, clock_device_detail::Drain,        clock_device_detail::Wait,
    clock_device_detail::Avail,   clock_device_detail::Forward,      clock_device_detail::Write,
    clock_device_detail::Read,    clock_device_detail::PlaceCapture, clock_device_detail::TakeSkipped,
    clock_device_detail::TakeLost, clock_device_detail::Close};

// Puts the clock device behind `dev`, with the period and buffer given and
// the latency it reports (`shift`: frames from a frame played to it heard at
// the inputs); `places`: it places the capture itself.
inline void InstallClockDevice(AudioDevice* dev, ClockDevice* c, int32_t period, int64_t shift, int places) {
    clock_device_detail::g_clock = c;
    dev->backend = &kClockBackend;
    dev->period = period;
    dev->playBufferFrames = dev->captureBufferFrames = c->buffer;
    dev->freeRunning = 1;
    dev->playChannels = static_cast<unsigned>(c->outputs);
    dev->captureChannels = static_cast<unsigned>(c->inputs);
    dev->captureShift = shift;
    dev->placesCapture = places;
}
