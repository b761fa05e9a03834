// alsa_backend.cpp: the device seam's calls on a pair of ALSA PCM streams.
// Every PCM call goes through the Pcm() table, which tests script.
//
// The streams are non-blocking: no call on them ever waits. Where the loop
// must wait for the device (room to write, frames to read, playback played
// out), the backend waits here, in slices of kSliceMs, and watches the
// device's own position (frames moved plus frames ready). A device whose
// position has not changed for a few periods past the time the awaited
// frames were due (a second at least) has stopped delivering: the server
// behind a plugin went away, or the interface was pulled out. A device that
// says so itself (-ENODEV, -ESTRPIPE, -EBADFD) is gone at once. Either way
// the write fails with -ENODEV and the read hands over what there was with
// `deviceLost`. A stop asked for by the run ends any wait at once.
//
// Every look at a running stream also holds its position against the
// system clock (engine/clock_watch.h): time the device lost without showing
// it is handed to the run, as track frames to skip (takeLost) and as silence
// the takes owe where the capture lost it (ReadNotes::lostAfter).
#include "engine/alsa_backend.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/interrupt.h"
#include "engine/alsa_streams.h"
#include "engine/device_transfer.h"
#include "engine/pcm_io.h"

namespace {
constexpr int kSliceMs = 10;                          // the longest single wait on a device
constexpr int64_t kGracePeriods = 4;                  // a device may be this many periods late …
constexpr int64_t kGraceFloorNs = 1000000000LL;       // … and never less than a second
constexpr int64_t kStoppingPeriods = 2;               // a drain after a stop waits this long for a device that does not move
constexpr long kBackOffNs = 1000000L;                 // after a wake that brought nothing

snd_pcm_t* Handle(const AudioDevice* dev, DeviceStream stream) {
    return stream == kPlaybackStream ? dev->alsa->playback : dev->alsa->capture;
}

StreamWatch& Watch(AudioDevice* dev, DeviceStream stream) {
    return stream == kPlaybackStream ? dev->alsa->playWatch : dev->alsa->captureWatch;
}

ClockWatch& Clock(AudioDevice* dev, DeviceStream stream) {
    return stream == kPlaybackStream ? dev->alsa->playClock : dev->alsa->captureClock;
}

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

int64_t FramesNs(const AudioDevice* dev, int64_t frames) {
    const int64_t rate = dev->alsa->rate > 0 ? dev->alsa->rate : 48000;
    return frames * 1000000000LL / rate;
}

int64_t GraceNs(const AudioDevice* dev) {
    return std::max(FramesNs(dev, kGracePeriods * dev->period), kGraceFloorNs);
}

// What the clock watches found goes into the device's findings for the report.
void Found(AudioDevice* dev, const ClockWatch& c, int64_t frames) {
    ClockFindings& f = dev->clockFound;
    ++f.losses;
    f.frames += frames;
    f.exact = f.exact && c.exact;
    if (c.exact) f.cycle = c.grain;
    f.spread = std::max(f.spread, c.spreadFrames);
}

// A look at `stream`, which had `avail` frames ready by avail_update called
// at `askedNs`. Returns WatchLook's answer (2: a loss is suspected and the
// look that tells is still to come).
int LookAt(AudioDevice* dev, DeviceStream stream, int64_t avail, int64_t askedNs) {
    snd_pcm_t* pcm = Handle(dev, stream);
    if (avail < 0 || Pcm().state(pcm) != SND_PCM_STATE_RUNNING) return 0;
    ClockWatch& c = Clock(dev, stream);
    const int64_t now = NowNs();
    const int64_t pos = stream == kPlaybackStream ? c.counted + avail - dev->playBufferFrames : c.counted + avail;
    ClockLoss loss;
    // The position was taken between `askedNs` and now: timed by the end, a
    // look never seems ahead of the device, and its length says how far
    // behind it may seem.
    const int r = WatchLook(&c, now, now - askedNs, pos, &loss);
    if (r != 1) return r;
    ClockOwed& owed = stream == kPlaybackStream ? dev->alsa->playOwed : dev->alsa->captureOwed;
    if (owed.frames == 0) owed.at = loss.at;
    owed.frames += loss.frames;
    Found(dev, c, loss.frames);
    return r;
}

// avail_update with a look at the clock.
snd_pcm_sframes_t AvailNow(AudioDevice* dev, DeviceStream stream, int* look = nullptr) {
    const int64_t asked = NowNs();
    const snd_pcm_sframes_t a = Pcm().avail_update(Handle(dev, stream));
    const int r = LookAt(dev, stream, a, asked);
    if (look) *look = r;
    return a;
}

// Results that say the device is not there any more.
bool Gone(int64_t err) { return err == -ENODEV || err == -ESTRPIPE || err == -EBADFD; }
bool GoneState(snd_pcm_state_t state) {
    return state == SND_PCM_STATE_DISCONNECTED || state == SND_PCM_STATE_SUSPENDED;
}

// One look at the device: `avail` frames ready now. False once its position
// has not moved for `dueFrames` of device time and `allowanceNs` more. A look
// long after the last (nothing made the loop wait, or the process itself was
// held up) starts the count afresh: the device is judged only while watched.
bool InTime(const AudioDevice* dev, StreamWatch* w, int64_t avail, int64_t dueFrames, int64_t allowanceNs) {
    const int64_t now = NowNs();
    const int64_t position = w->moved + avail;
    if (position != w->position || now - w->lookNs > allowanceNs) {
        w->position = position;
        w->sinceNs = now;
    }
    w->lookNs = now;
    return now - w->sinceNs <= FramesNs(dev, std::max<int64_t>(0, dueFrames)) + allowanceNs;
}

enum class Ready { kFrames, kTransfer, kLost, kStopped };

// Waits until `frames` frames can move on `stream`. kTransfer: the stream is
// in a state its transfer reports itself (an xrun, -EPIPE, as ever).
// *avail gets the frames ready at the end.
Ready WaitForFrames(AudioDevice* dev, DeviceStream stream, int64_t frames, int64_t* avail) {
    snd_pcm_t* pcm = Handle(dev, stream);
    StreamWatch* w = &Watch(dev, stream);
    const int64_t grace = GraceNs(dev);
    bool started = false;
    bool woken = false;
    int64_t before = -1;
    *avail = 0;
    for (;;) {
        int look = 0;
        const snd_pcm_sframes_t a = AvailNow(dev, stream, &look);
        if (a < 0) {
            if (Gone(a)) break;
            return Ready::kTransfer;
        }
        *avail = a;
        // A suspected loss is told by the device's next frames: no transfer
        // before, so the run learns of it where it began.
        if (a >= frames && look != 2) return Ready::kFrames;
        if (w->lost) return Ready::kLost;
        const snd_pcm_state_t state = Pcm().state(pcm);
        if (GoneState(state)) break;
        // A stream not yet running starts here, as a blocking transfer would
        // start it (capture at its first read).
        if (state == SND_PCM_STATE_PREPARED && !started) {
            started = true;
            const int err = Pcm().start(pcm);
            if (Gone(err)) break;
            continue;
        }
        if (StopAsked(dev)) return Ready::kStopped;
        if (!InTime(dev, w, a, frames - a, grace)) break;
        // A device whose descriptors wake it with nothing more to give
        // must not make this thread spin.
        if (woken && a == before) {
            const timespec pause{0, kBackOffNs};
            nanosleep(&pause, nullptr);
        }
        before = a;
        const int r = Pcm().wait(pcm, kSliceMs);
        if (Gone(r)) break;
        if (r == -EPIPE) return Ready::kTransfer;
        woken = r != 0;
    }
    w->lost = 1;
    return Ready::kLost;
}

// Counts what a transfer moved; a device that went away is lost from here on.
int64_t Moved(StreamWatch* w, int64_t r) {
    if (r > 0) w->moved += r;
    if (Gone(r)) {
        w->lost = 1;
        return -ENODEV;
    }
    return r;
}

// A prepare after a drain begins a run: the clock watches and what they
// found start afresh. One within a run (after an xrun) keeps them, so the
// time the stream stood stopped is found at its next look.
int AlsaPrepare(AudioDevice* dev, DeviceStream stream) {
    Watch(dev, stream) = StreamWatch{};
    AlsaStreams* a = dev->alsa;
    if (a->runEnded) {
        WatchStart(&a->playClock, a->rate, dev->period);
        WatchStart(&a->captureClock, a->rate, dev->period);
        a->playOwed = a->captureOwed = ClockOwed{};
        dev->clockFound = ClockFindings{};
        a->runEnded = 0;
    } else {
        // A playback stream that stopped played out all it had: the time
        // since is lost, and the run skips it before it writes again.
        ClockWatch& c = Clock(dev, stream);
        ClockLoss loss;
        const int64_t now = NowNs();
        if (stream == kPlaybackStream && WatchStopped(&c, now, 0, c.counted, &loss) == 1) {
            a->playOwed.frames += loss.frames;
            Found(dev, c, loss.frames);
        }
        WatchRestart(&c);
    }
    return Pcm().prepare(Handle(dev, stream));
}

// How long a drain waits for a device that does not move: the usual grace,
// or once a stop was asked a couple of periods.
int64_t DrainAllowanceNs(const AudioDevice* dev, bool stop) {
    if (!stop) return GraceNs(dev);
    return std::max<int64_t>(FramesNs(dev, kStoppingPeriods * dev->period), 2LL * kSliceMs * 1000000);
}

// An I/O plugin's drain is its own, and PipeWire's waits for its graph
// however the stream was opened: a graph that no longer runs the stream (its
// only peer stopped) holds it for ever. Playback on such a device plays out
// here instead: silence keeps the buffer full (so the end is no underrun)
// until the device has played every frame written before it, within the
// same deadlines as any wait; then the stream is dropped.
int PlayOut(AudioDevice* dev) {
    AlsaStreams* a = dev->alsa;
    snd_pcm_t* pcm = a->playback;
    StreamWatch* w = &a->playWatch;
    const int64_t buffer = dev->playBufferFrames;
    const int64_t end = w->moved;   // every frame written so far
    std::array<void*, kMaxChannels> channels{};
    channels.fill(a->silence.data());
    int64_t written = end;
    w->lookNs = 0;
    for (;;) {
        const snd_pcm_sframes_t avail = Pcm().avail_update(pcm);
        if (avail < 0 || GoneState(Pcm().state(pcm))) break;
        const int64_t played = written - (buffer - std::min<int64_t>(avail, buffer));
        if (played >= end) break;
        const bool stop = StopAsked(dev);
        if (!InTime(dev, w, avail, stop ? 0 : end - played, DrainAllowanceNs(dev, stop))) {
            w->lost = 1;
            Pcm().drop(pcm);
            return -ENODEV;
        }
        const int64_t room = std::min<int64_t>(avail, kBlockFrames);
        if (room > 0) {
            const snd_pcm_sframes_t r =
                TransferPlayback(a, dev->playChannels, channels.data(), static_cast<snd_pcm_uframes_t>(room));
            if (r > 0) written += r;
            w->moved = written;
        }
        const timespec pause{0, kBackOffNs};
        nanosleep(&pause, nullptr);
    }
    w->moved = end;
    return Pcm().drop(pcm);
}

// Playback plays out what it was given, as long as the device goes on
// playing; one that stops (or, once a stop was asked, does not move for a
// couple of periods) is dropped. A capture that is no longer read has
// nothing to give: a drain that would wait for it is a stop.
int AlsaDrain(AudioDevice* dev, DeviceStream stream) {
    snd_pcm_t* pcm = Handle(dev, stream);
    StreamWatch* w = &Watch(dev, stream);
    dev->alsa->runEnded = 1;
    // What the watch could not place goes to the run's report.
    dev->clockFound.unplaced = std::max(dev->clockFound.unplaced, Clock(dev, stream).unplaced);
    // A plugin's own drain may wait for its server however the stream was
    // opened (PipeWire's waits for a capture drain that never comes): a
    // capture stream is dropped, and so is a playback stream with nothing
    // left to play.
    const snd_pcm_state_t state = Pcm().state(pcm);
    const bool queued = state == SND_PCM_STATE_PREPARED && Pcm().avail_update(pcm) < dev->playBufferFrames;
    if (stream == kCaptureStream || w->lost || (state != SND_PCM_STATE_RUNNING && !queued)) {
        Pcm().drop(pcm);
        return w->lost ? -ENODEV : 0;
    }
    if (dev->alsa->ownDrain) return PlayOut(dev);
    const int64_t buffer = dev->playBufferFrames;
    w->lookNs = 0;
    int r = Pcm().drain(pcm);
    while (r == -EAGAIN) {
        const snd_pcm_sframes_t avail = Pcm().avail_update(pcm);   // an I/O plugin ends its drain here
        if (Gone(avail) || GoneState(Pcm().state(pcm))) break;
        const bool stop = StopAsked(dev);
        if (!InTime(dev, w, std::max<snd_pcm_sframes_t>(avail, 0), stop ? 0 : buffer - avail, DrainAllowanceNs(dev, stop))) break;
        const timespec pause{0, kSliceMs * 1000000L};
        nanosleep(&pause, nullptr);
        r = Pcm().drain(pcm);
    }
    if (r != -EAGAIN) return r;
    w->lost = 1;
    Pcm().drop(pcm);
    return -ENODEV;
}

// Ready: 1; not yet: 0; a stop asked for: -ECANCELED; the device gone: -ENODEV.
int AlsaWait(AudioDevice* dev, DeviceStream stream, int timeoutMs) {
    snd_pcm_t* pcm = Handle(dev, stream);
    StreamWatch* w = &Watch(dev, stream);
    if (StopAsked(dev)) return -ECANCELED;
    if (w->lost) return -ENODEV;
    const snd_pcm_sframes_t avail = AvailNow(dev, stream);
    if (avail > 0) return 1;
    if (Gone(avail) || !InTime(dev, w, std::max<snd_pcm_sframes_t>(avail, 0), 1, GraceNs(dev))) {
        w->lost = 1;
        return -ENODEV;
    }
    const int r = Pcm().wait(pcm, std::clamp(timeoutMs, 0, kSliceMs));
    if (Gone(r)) {
        w->lost = 1;
        return -ENODEV;
    }
    return r;
}

int64_t AlsaAvail(AudioDevice* dev, DeviceStream stream) { return AvailNow(dev, stream); }

int64_t AlsaForward(AudioDevice* dev, DeviceStream stream, int64_t frames) {
    if (frames <= 0) return 0;
    const int64_t r = Pcm().forward(Handle(dev, stream), static_cast<snd_pcm_uframes_t>(frames));
    if (r > 0) {
        Watch(dev, stream).moved += r;
        Clock(dev, stream).counted += r;
    }
    return r;
}

// Frames a transfer moved count on the stream's clock watch; frames a
// stopped stream refused count too, as the run counts them on its time line.
int64_t Counted(AudioDevice* dev, DeviceStream stream, int64_t r, int64_t frames) {
    if (r > 0) Clock(dev, stream).counted += r;
    if (r == -EPIPE) WatchCount(&Clock(dev, stream), frames);
    return r;
}

// A write that found no room by its deadline: -ENODEV; one a stop cut short: -ECANCELED.
int64_t AlsaWrite(AudioDevice* dev, void** channels, int64_t frames) {
    StreamWatch* w = &dev->alsa->playWatch;
    if (frames > 0) {
        int64_t avail = 0;
        const Ready ready = WaitForFrames(dev, kPlaybackStream, frames, &avail);
        if (ready == Ready::kLost) return -ENODEV;
        if (ready == Ready::kStopped) return -ECANCELED;
    }
    const int64_t r = TransferPlayback(dev->alsa, dev->playChannels, channels, static_cast<snd_pcm_uframes_t>(frames));
    return Moved(w, Counted(dev, kPlaybackStream, r, frames));
}

// One capture transfer of `frames` into the channels at frame `offset`.
int64_t CaptureInto(AudioDevice* dev, void** channels, int64_t offset, int64_t frames) {
    // The run hands over one pointer per channel table slot.
    std::array<void*, kMaxChannels> at{};
    for (int k = 0; k < kMaxChannels && offset > 0; ++k)
        at[k] = channels[k] ? static_cast<unsigned char*>(channels[k]) + kBytesPerSample * offset : nullptr;
    const int64_t r = TransferCapture(dev->alsa, dev->captureChannels, offset > 0 ? at.data() : channels,
                                      static_cast<snd_pcm_uframes_t>(frames));
    return Moved(&dev->alsa->captureWatch, Counted(dev, kCaptureStream, r, frames));
}

void SilenceInto(const AudioDevice* dev, void** channels, int64_t from, int64_t to) {
    const unsigned count = std::min<unsigned>(dev->captureChannels, kMaxChannels);
    for (unsigned k = 0; k < count; ++k)
        std::memset(static_cast<unsigned char*>(channels[k]) + kBytesPerSample * from, 0,
                    static_cast<size_t>(kBytesPerSample * (to - from)));
}

// A read that reaches where the clock found the capture lost time: the
// device's frames before that point, then silence for the rest of the read
// (the gap), and the takes owe what is left of the loss after it.
int64_t ReadAcrossLoss(AudioDevice* dev, void** channels, int64_t frames, ReadNotes* notes) {
    ClockOwed& owed = dev->alsa->captureOwed;
    const int64_t before = std::clamp<int64_t>(owed.at - dev->alsa->captureClock.counted, 0, frames);
    if (before > 0) {
        const int64_t r = CaptureInto(dev, channels, 0, before);
        if (r < 0) return r;
    }
    const int64_t gap = std::min(frames - before, owed.frames);
    SilenceInto(dev, channels, before, before + gap);
    notes->gap = FrameSpan{before, before + gap};
    notes->freshGap = 1;
    notes->lostAfter = owed.frames - gap;
    owed = ClockOwed{};
    // A loss shorter than the rest of the read: the device's next frames follow it.
    if (before + gap < frames) {
        const int64_t r = CaptureInto(dev, channels, before + gap, frames - before - gap);
        if (r < 0) return r;
    }
    return frames;
}

// A read that cannot be whole (the device stopped, or a stop was asked for)
// hands over the frames that are there, and says why there are no more.
int64_t AlsaRead(AudioDevice* dev, void** channels, int64_t frames, ReadNotes* notes) {
    *notes = ReadNotes{};
    if (frames > 0) {
        int64_t avail = 0;
        const Ready ready = WaitForFrames(dev, kCaptureStream, frames, &avail);
        if (ready == Ready::kLost || ready == Ready::kStopped) {
            if (ready == Ready::kLost) notes->deviceLost = 1;
            else notes->cut = 1;
            const int64_t part = std::clamp<int64_t>(avail, 0, frames);
            if (part == 0) return 0;
            const int64_t r = CaptureInto(dev, channels, 0, part);
            if (r == -ENODEV) notes->deviceLost = 1;
            return std::max<int64_t>(r, 0);
        }
        const ClockOwed& owed = dev->alsa->captureOwed;
        if (owed.frames > 0 && owed.at < dev->alsa->captureClock.counted + frames) {
            const int64_t r = ReadAcrossLoss(dev, channels, frames, notes);
            if (r == -ENODEV) notes->deviceLost = 1;
            return r;
        }
    }
    const int64_t r = CaptureInto(dev, channels, 0, frames);
    if (r == -ENODEV) notes->deviceLost = 1;
    return r;
}

// ALSA starts capture at the first read; the capture threshold times it.
void AlsaPlaceCapture(AudioDevice*, int64_t) {}
int64_t AlsaTakeSkipped(AudioDevice*, int64_t*) { return 0; }

int64_t AlsaTakeLost(AudioDevice* dev) {
    const int64_t frames = dev->alsa->playOwed.frames;
    dev->alsa->playOwed = ClockOwed{};
    return frames;
}

// Drains playback (within its deadline), stops capture, and closes both
// streams (playback first).
void AlsaClose(AudioDevice* dev) {
    AlsaStreams* a = dev->alsa;
    if (!a) return;
    if (a->playback) AlsaDrain(dev, kPlaybackStream);
    if (a->capture) AlsaDrain(dev, kCaptureStream);
    if (a->playback) Pcm().close(a->playback);
    if (a->capture) Pcm().close(a->capture);
    delete a;
    dev->alsa = nullptr;
}
}  // namespace

const DeviceBackend kAlsaBackend = {AlsaPrepare, AlsaDrain,        AlsaWait,        AlsaAvail,
                                    AlsaForward, AlsaWrite,        AlsaRead,        AlsaPlaceCapture,
                                    AlsaTakeSkipped, AlsaTakeLost, AlsaClose};
