// stream_loop.cpp: the audio thread's pass: blocks between the rings and the device.
//
// Playback plays from the play ring, which the disk thread keeps filled a
// block at a time; every run begins with one block of silence. The block
// after the one being written is claimed at that block's first write (which
// keeps the stop rule and the clock where they always were) and bound when
// the current block is done, so the disk has until then to deliver it.
//
// Capture starts only once `leadCount` (frames written since the record start
// came within reach) reaches the capture threshold; the capture threshold
// keeps a take aligned with what the player heard. Each capture block fills a
// slot of the capture ring and is published whole (or in part, where the
// time line breaks), labelled with the silence the takes owe before it.
//
// The time line: both streams run free, so when the loop comes back late the
// device's position says exactly how many frames went by. Playback skips as
// many track frames, capture owes the takes as many frames of silence, and
// each stream recovers with one jump. A block the disk thread did not deliver
// plays as silence and a capture block that finds the ring full becomes
// silence: never stale or shifted audio.
#include "engine/stream_loop.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "core/deck.h"
#include "core/interrupt.h"
#include "core/peak_report.h"
#include "engine/device_backend.h"
#include "engine/disk_thread.h"
#include "engine/meter.h"
#include "engine/realtime_priority.h"
#include "engine/run_status.h"
#include "engine/wait_slice.h"
#include "engine/stop_key.h"
#include "mixer/playback_mix.h"

namespace {
constexpr int kMonitorShowFrames = 16383;   // monitor display after more frames than this
constexpr long kDiskWaitNs = 2000000;       // the longest round of waiting for the disk thread
constexpr int kBlocksPerWake = 2;           // blocks through the rings between wakes of the disk thread
constexpr int64_t kStopCheckRounds = 50;    // the stop key is looked at every 100 ms of waiting
constexpr int64_t kLastBlockRounds = 5000;  // 10 s: the longest wait for a block only its peaks need
const char* const kMsgUnderrun = "\nPX\n";
const char* const kMsgOverrun = "\nRX\n";
const char* const kMonitorField = "(%i/%.0f) ";
const char* const kMsgDeviceLost = "\nThe device stopped at %.2f s; the takes keep what was recorded\n";

// Loop state of one pass; see RunStreamLoop.
struct LoopState {
    int64_t readPos = 0;          // time line position of the block claimed next
    int32_t playFill = 0;         // frames of the current playback block written
    bool needBlock = true;        // the next block is claimed at this block's first write
    unsigned char* playCurrent = nullptr;   // the block set being written
    bool currentFromRing = false; // … a slot of the play ring (released when done)
    int64_t playFrames = 0;       // playback device frames of this pass, written or skipped
    int64_t writtenLate = 0;      // frames of the last write that the device had already gone past
    bool captureKeepsTime = false;    // the capture device showed frames still to come: it runs on a clock
    int32_t captureFill = 0;      // frames of the current capture block read
    unsigned char* captureTarget = nullptr;   // where the capture block goes …
    bool captureToRing = false;   // … a slot of the capture ring, or scratch when it was full
    int64_t pendingSilence = 0;   // frames of silence the takes owe before the next samples
    int64_t captureFrames = 0;    // capture device frames of this pass, read or skipped: the take's next index
    int64_t blockCost = 0;        // silence of breaks counted in the ledger for the capture block being filled
    int64_t recordedFrames = 0;   // frames handed to each take (silence included)
    int64_t leadCount = 0;        // frames written since the record start came within reach
    bool beforeCapture = true;    // no capture read has happened yet
    bool takeComplete = false;    // a capture block finished with nothing left to write
    int64_t lastClock = 0;        // position of the last status-line update
    int32_t underruns = 0, overruns = 0;
    TimelineLedger playLedger, captureLedger;
    bool playWaited = false;      // the loop waited for the disk since playback's last look at the device
    bool captureWaited = false;   // … since capture's
    int64_t waitRounds = 0;       // rounds spent waiting for the disk
    int playSinceWake = 0;        // play blocks bound since the disk thread was woken for them
    int captureSinceWake = 0;     // capture blocks published since it was woken for them
    int32_t monitorCount = 0;     // frames read since the last monitor display
    int64_t n = 0;      // frames this pass may write
    int32_t intervalPeak = 0;     // largest input magnitude since the last status update
    int peakChannel = 0;          // 1-based input that set it
    int meterReset = 1;
    std::array<void*, kMaxChannels> playPtrs{};      // pointer list of a playback transfer
    std::array<void*, kMaxChannels> capturePtrs{};   // pointer list of a capture transfer
    RunStatus status;                                 // what the console shows, and its word to stop
    bool stopRequested = false;                       // the run ends where it is
    DiskThread disk;                                  // every file read and write of the pass
    FrameSpan deviceGap;                              // frames of the last read the device never captured
    int64_t lostAfter = 0;                            // … and frames it lost after them unseen (silence owed)
    bool playStopped = false;                         // playback stopped at an xrun not yet in its ledger
    bool captureStopped = false;                      // … capture
    int64_t captureRefused = 0;                       // frames of the read the stopped capture refused (silence)
    bool freshGap = false;                            // … of a gap no read met before
    int32_t lastRead = 0;                             // frames the last capture read delivered
    bool deviceLost = false;                          // the device went away: the run ends where it is
    bool readCut = false;                             // a stop cut the last capture read short
    int64_t captureDrop = 0;                          // captured frames still to drop before the take's first
};

enum class Stream { kPlayback, kCapture };

// Remembers where the time line broke, and what it cost.
void Mark(TimelineLedger* ledger, int64_t at, int64_t frames) {
    ledger->frames += frames;
    if (ledger->marks < kTimelineMarks) ledger->at[ledger->marks] = at;
    ++ledger->marks;
}

// Frames of [from, to) inside [lo, hi).
int64_t Within(int64_t from, int64_t to, int64_t lo, int64_t hi) {
    return std::max<int64_t>(0, std::min(to, hi) - std::max(from, lo));
}

// What a break over the playback device frames [from, to) cost the run: the
// frames that carry its range of the time line, from the start (after the
// silent lead block) to the stop.
int64_t TrackFramesLost(const StreamPlan& p, int64_t from, int64_t to) {
    return Within(from, to, kBlockFrames, kBlockFrames + p.stop - p.startPos);
}

// What a break over the take's frames [from, to) cost it: the frames the
// take holds (a monitor run has no take to end).
int64_t TakeFramesLost(const StreamPlan& p, int64_t from, int64_t to) {
    return Within(from, to, 0, p.record ? p.recordLength : INT64_MAX);
}

// Whether the device has shown that it keeps time (a JACK server, a clocked
// capture stream); a file or the null device never does.
bool DeviceClocked(const Deck* d, const LoopState& s) { return d->dev.placesCapture || s.captureKeepsTime; }

// An event for the console. A device without a clock waits for room (it
// has no time to lose); one with a clock never does.
void Post(LoopState* s, const StatusEvent& e, bool clocked) {
    while (!clocked && StatusWaiting(s->status) >= kUnclockedStatusSlack &&
           !s->status.stop.load(std::memory_order_acquire)) {
        const timespec pause{0, 1000000L};
        nanosleep(&pause, nullptr);
    }
    PostStatus(&s->status, e);
}

// More frames of the break marked last (one xrun met again).
void Extend(TimelineLedger* ledger, int64_t frames) { ledger->frames += frames; }

// The one place where xruns are counted and shown; a device that stopped
// (one that could not run free) is prepared again.
void CountXrun(Deck* d, LoopState* s, Stream which, bool stopped) {
    StatusEvent e;
    if (which == Stream::kPlayback) {
        ++s->underruns;
        e.kind = StatusKind::kUnderrun;
        if (stopped) d->dev.backend->prepare(&d->dev, kPlaybackStream);
        s->playStopped = stopped;
    } else {
        ++s->overruns;
        e.kind = StatusKind::kOverrun;
        if (stopped) d->dev.backend->prepare(&d->dev, kCaptureStream);
        s->captureStopped = stopped;
    }
    Post(s, e, DeviceClocked(d, *s));
}

// An xrun in its direction's ledger, where one that followed a wait for the
// disk also counts as the disk's lateness; it also takes any xrun of a
// stream that stopped and is not in the ledger yet.
void LedgerXrun(LoopState* s, Stream which, bool waited) {
    TimelineLedger& ledger = which == Stream::kPlayback ? s->playLedger : s->captureLedger;
    ++ledger.xruns;
    if (waited) ++ledger.late;
    (which == Stream::kPlayback ? s->playStopped : s->captureStopped) = false;
}

// An xrun of a free-running stream: counted and shown as every xrun, and in
// its direction's ledger.
void CountTimelineXrun(Deck* d, LoopState* s, Stream which, bool stopped, bool waited) {
    CountXrun(d, s, which, stopped);
    LedgerXrun(s, which, waited);
}

// The time line of a break the system clock found (the device's position
// did not show it): a stream that stopped at the xrun it belongs to has
// counted that xrun already, and only the ledger takes it.
void CountClockBreak(Deck* d, LoopState* s, Stream which, bool waited) {
    if (!(which == Stream::kPlayback ? s->playStopped : s->captureStopped)) CountXrun(d, s, which, false);
    LedgerXrun(s, which, waited);
}

// Moves a free-running stream past the `lost` frames the device went by and a
// period more, so the loop is ahead of the device again. Returns the frames
// moved: 0 when nothing was lost or the device would not move.
int64_t JumpPast(AudioDevice* dev, DeviceStream stream, int64_t lost, int32_t period) {
    if (lost <= 0) return 0;
    return std::max<int64_t>(0, dev->backend->forward(dev, stream, lost + period));
}

// Of a read of `frames` frames that left the stream with `avail` frames
// waiting (its buffer `buffer`), how many the device may have overwritten
// before they were copied. A device that keeps time is judged by where it is
// now (a conservative count: some of them may have been copied in time); one
// that has only ever shown a full buffer (a device without a clock, which
// hands over whatever is asked) only when it is past a whole buffer.
int64_t FramesOverrun(int64_t avail, int64_t buffer, int64_t frames,
                                bool* keepsTime) {
    if (avail >= 0 && avail < buffer) *keepsTime = true;
    if (avail > buffer) return frames;
    if (!*keepsTime) return 0;
    return std::clamp<int64_t>(avail - buffer + frames, 0, frames);
}

// The disk's side of the rings, on this thread when the disk thread could not start.
void DiskWorkIfAlone(LoopState* s) {
    if (!s->disk.running) DiskWorkNow(&s->disk);
}

// A block moved through a ring (`count` counts that ring's): the disk thread
// is woken for every second one, as it writes the takes two blocks at a time.
void NudgeDiskThread(LoopState* s, int* count) {
    if (++*count < kBlocksPerWake) return;
    *count = 0;
    WakeDiskThread(&s->disk);
}

// Looked at as often as the clock is refreshed, never per sample: Enter (as
// the console saw it), Ctrl-C, SIGTERM and a hang-up stop the run.
void CheckStopKey(LoopState* s) {
    const bool key = s->status.stop.load(std::memory_order_acquire) != 0;
    if (TakeInterrupt() || key) s->stopRequested = true;
}

// The device gave up a wait because the run was asked to stop: the stop is
// taken here (a Ctrl-C or SIGTERM with it, as the stop key would take it).
void StopFromDevice(LoopState* s) {
    CheckStopKey(s);
    s->stopRequested = true;
}

// The audio thread waits for the disk thread only when a ring has nothing
// for it: on an unclocked device that keeps every frame; on a clocked one the
// device goes on meanwhile and the time line counts what the wait cost.
// Enter, Ctrl-C and SIGTERM are still seen while it waits.
void WaitForDisk(LoopState* s) {
    s->playWaited = s->captureWaited = true;
    if (WaitForDiskProgress(&s->disk, kDiskWaitNs) == 0 && ++s->waitRounds % kStopCheckRounds == 0) CheckStopKey(s);
}

// The capture block to fill next: the free slot of the ring, once there is
// one. A run being stopped does not wait: its last frames go to scratch.
void AcquireCaptureTarget(Deck* d, LoopState* s) {
    BlockRing& ring = s->disk.capture;
    for (;;) {
        DiskWorkIfAlone(s);
        if (RingFree(ring) > 0) {
            s->captureTarget = SlotSet(ring, ring.head.load(std::memory_order_relaxed));
            s->captureToRing = true;
            return;
        }
        if (s->stopRequested || s->deviceLost) break;
        WaitForDisk(s);
    }
    s->captureTarget = d->engine.captureScratch.get();
    s->captureToRing = false;
}

// Before the pass: peaks cleared, streams drained and prepared, the rings
// sized and the play ring filled.
void BeforePass(Deck* d, const StreamPlan& p, LoopState* s) {
    EngineState& e = d->engine;
    e.tables.inputPeaks.fill(0);
    s->playCurrent = e.silentSet.get();
    // Channels the device may have beyond the block sets point at spare blocks.
    s->playPtrs.fill(e.silentBlock.data());
    s->capturePtrs.fill(e.scratchBlock.data());

    s->readPos = p.startPos;
    s->lastClock = p.startPos;
    s->leadCount = p.play ? 0 : p.captureThreshold;
    s->n = p.period;

    AudioDevice* dev = &d->dev;
    dev->backend->drain(dev, kPlaybackStream);
    dev->backend->drain(dev, kCaptureStream);
    if (p.record || p.monitor) dev->backend->prepare(dev, kCaptureStream);
    if (p.play) dev->backend->prepare(dev, kPlaybackStream);
    if (p.play || p.record) PrepareDiskThread(d, p, &s->disk);
    if (p.record) AcquireCaptureTarget(d, s);
}

// `frames` frames of digital silence in every input's block of `set` at `fill`.
void SilenceInputs(Deck* d, unsigned char* set, int32_t fill, int64_t frames) {
    const int inputs = std::min(d->ps.inputs, d->engine.blockChannels);
    for (int k = 0; k < inputs; ++k)
        std::memset(ChannelBlock(set, k) + kBytesPerSample * fill, 0, static_cast<size_t>(kBytesPerSample * frames));
}

// Reads `frames` frames into every input's block of `set` at `fill`. Frames the
// device did not deliver (an overrun or any failure) become digital silence, so
// a take never receives stale audio. Returns the device's result.
int64_t ReadCapture(Deck* d, LoopState* s, unsigned char* set, int32_t fill, int32_t frames) {
    const int blocks = d->engine.blockChannels;
    for (int k = 0; k < blocks; ++k) s->capturePtrs[k] = ChannelBlock(set, k) + kBytesPerSample * fill;
    // A signal (Ctrl-C, SIGTERM) that cut the call short moved no frame: read again.
    int64_t r;
    ReadNotes notes;
    do {
        r = d->dev.backend->read(&d->dev, s->capturePtrs.data(), frames, &notes);
    } while (r == -EINTR);
    s->deviceGap = notes.gap;
    s->freshGap = notes.freshGap != 0;
    s->lostAfter = notes.lostAfter;
    if (notes.deviceLost || r == -ENODEV) s->deviceLost = true;
    s->readCut = notes.cut != 0;
    if (s->readCut) StopFromDevice(s);
    const int32_t got = r < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(r, frames));
    s->lastRead = got;
    if (got < frames) SilenceInputs(d, set, fill + got, frames - got);
    return r;
}

// The current playback block is done: its slot goes back to the disk thread,
// and the block claimed after it is bound from the ring, waiting for the disk
// thread when it is not there yet. Blocks the loop has gone by are dropped
// unplayed; a block past the last the disk thread reads plays as silence.
void NextPlaybackBlock(Deck* d, LoopState* s) {
    BlockRing& ring = s->disk.play;
    if (s->currentFromRing) RingRelease(&ring);
    s->currentFromRing = false;
    s->playCurrent = d->engine.silentSet.get();
    s->playFill = 0;
    s->needBlock = true;
    const int64_t position = s->readPos - kBlockFrames;
    if (!s->disk.playing || position > s->disk.lastPosition) return;
    s->disk.wanted.store(position, std::memory_order_release);
    NudgeDiskThread(s, &s->playSinceWake);
    for (;;) {
        DiskWorkIfAlone(s);
        while (RingReady(ring) > 0) {
            const uint64_t tail = ring.tail.load(std::memory_order_relaxed);
            const int64_t at = SlotLabelAt(ring, tail).position;
            if (at >= position) {
                if (at == position) {
                    s->playCurrent = SlotSet(ring, tail);
                    s->currentFromRing = true;
                    MixPlaybackBlock(d, s->playCurrent, d->engine.tables.playing);
                }
                return;
            }
            RingRelease(&ring);
        }
        if (s->stopRequested || s->deviceLost) return;
        WaitForDisk(s);
    }
}

// Frames of the current block count as played: written, or skipped by the
// time line. The first frames of a block claim the one after it.
void AdvancePlayback(Deck* d, const StreamPlan& p, LoopState* s, int64_t frames) {
    if (s->needBlock) {
        s->readPos += kBlockFrames;
        s->needBlock = false;
    }
    s->playFill += static_cast<int32_t>(frames);
    s->playFrames += frames;
    // readPos is a block ahead of the block being written, and the run's
    // first block is silence: readPos + playFill - one block is where the
    // written audio is counted from the lead block's start. The lead counts
    // the frames written past the record start on that count, so a punch-in
    // starts its count as a take from the play start does.
    if (s->beforeCapture) {
        const int64_t past = s->readPos + s->playFill - kBlockFrames - p.recordStart;
        if (past > 0) s->leadCount += std::min<int64_t>(frames, past);
    }
    if (s->playFill == kBlockFrames) NextPlaybackBlock(d, s);
}

// The clock and, while recording, the meter go to the console; then the
// meter peak starts afresh.
void StatusUpdate(Deck* d, const StreamPlan&, LoopState* s, int64_t position) {
    CheckStopKey(s);
    StatusEvent e;
    e.kind = StatusKind::kClock;
    e.position = position;
    e.peak = s->intervalPeak;
    e.channel = s->peakChannel;
    Post(s, e, DeviceClocked(d, *s));
    s->intervalPeak = 0;
    s->lastClock = position;
}

// What a wait said beyond ready or not: the device went away, or the run was asked to stop.
void WaitResult(LoopState* s, int r) {
    if (r == -ENODEV) s->deviceLost = true;
    if (r == -ECANCELED) StopFromDevice(s);
}

// A record-only run waits for capture data.
void CaptureWait(Deck* d, const StreamPlan& p, LoopState* s) {
    if (p.record && !p.play && d->dev.backend->avail(&d->dev, kCaptureStream) == 0)
        WaitResult(s, d->dev.backend->wait(&d->dev, kCaptureStream, 1));
}

// The frames this pass may write: the room the device has (an error counts
// as a period), and never more than its buffer. The writes themselves move at
// most a period each and never run past a block (PlaybackStep).
void LimitFrames(const Deck* d, const StreamPlan& p, LoopState* s) {
    const int64_t most = std::max<int64_t>(p.period, d->dev.playBufferFrames);
    if (s->n < 0) s->n = p.period;
    if (s->n > most) s->n = most;
}

// A play-only run with no room in the device buffer waits for it.
void PlaybackWait(Deck* d, const StreamPlan& p, LoopState* s) {
    if (p.play && !p.record && s->n == 0) WaitResult(s, d->dev.backend->wait(&d->dev, kPlaybackStream, 1));
}

// The status line at the clock interval (not in monitor runs).
void ClockStep(Deck* d, const StreamPlan& p, LoopState* s) {
    if (p.monitor) return;
    const int64_t position = s->readPos + s->playFill - kBlockFrames;
    if (position - s->lastClock >= p.clockInterval) StatusUpdate(d, p, s, position);
}

void SkipLostTime(Deck* d, const StreamPlan& p, LoopState* s, int64_t lost, int64_t refused = 0);

// One write of `frames` (at most a period, within the current block).
void PlaybackWrite(Deck* d, const StreamPlan& p, LoopState* s, int64_t frames) {
    const int outputs = std::min(d->ps.outputs, d->engine.blockChannels);
    for (int k = 0; k < outputs; ++k) s->playPtrs[k] = ChannelBlock(s->playCurrent, k) + kBytesPerSample * s->playFill;
    int64_t r = 0;
    if (frames > 0) {
        do {   // a signal that cut the call short moved no frame: write again
            r = d->dev.backend->write(&d->dev, s->playPtrs.data(), frames);
        } while (r == -EINTR);
    }
    if (r == -ENODEV) s->deviceLost = true;
    if (r == -ECANCELED) StopFromDevice(s);
    // The frames count as written whatever the call returned.
    AdvancePlayback(d, p, s, frames);
    if (r == -EPIPE) {
        CountXrun(d, s, Stream::kPlayback, true);
        // What the stopped stream lost until now is skipped before it starts again.
        SkipLostTime(d, p, s, d->dev.backend->takeLost(&d->dev), frames);
    }
    // A write the device had already gone past (the loop was away just
    // before it) never plays: it counts with the underrun found at the next
    // look at the device. Only a device past the whole buffer says so: one
    // that is merely near has played what the buffer held before this write,
    // as it does at every start.
    const int64_t buffer = d->dev.playBufferFrames;
    if (r > 0 && d->dev.freeRunning && buffer > 0 && d->dev.backend->avail(&d->dev, kPlaybackStream) > buffer)
        s->writtenLate = r;
}

// The pass's writes: the frames it may write, a period at a time, the rest of
// a block and then the next one's first frames, so a period that does not
// divide a block costs the device nothing, and a buffer that ran low is
// filled again at once. The write that claims a block is the pass's last, so
// the stop rule sees every claim.
void PlaybackStep(Deck* d, const StreamPlan& p, LoopState* s) {
    if (!p.play) return;
    int64_t left = s->n;
    for (;;) {
        const int64_t frames = std::min<int64_t>({left, p.period, kBlockFrames - s->playFill});
        const bool claims = s->needBlock;
        PlaybackWrite(d, p, s, frames);
        left -= frames;
        if (claims || left <= 0 || s->deviceLost || s->stopRequested) break;
    }
}

// The frames captured so far in the current block go to the takes (only
// those the take still needs), after the silence owed before them, and the
// take is complete once a block finds nothing left to give. Blocks that
// found the ring full become silence owed.
void FinishCaptureBlock(Deck* d, const StreamPlan& p, LoopState* s) {
    const int32_t filled = s->captureFill;
    s->captureFill = 0;
    if (!s->captureToRing) {   // a stopped run's last frames, with no room left for them …
        // … nor for the silence the ledger counted in them and before them
        const int64_t owed = TakeFramesLost(p, s->recordedFrames, s->recordedFrames + s->pendingSilence);
        s->captureLedger.frames -= s->blockCost + owed;
        s->blockCost = 0;
        s->pendingSilence = 0;
        return;
    }
    s->blockCost = 0;
    int64_t remaining = std::max<int64_t>(0, p.recordLength - s->recordedFrames);
    if (remaining == 0) s->takeComplete = true;
    const int64_t silence = std::min(s->pendingSilence, remaining);
    remaining -= silence;
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(remaining, filled));
    s->pendingSilence = remaining == 0 ? 0 : s->pendingSilence - silence;
    if (silence + count == 0) return;
    // Peaks of the frames that go into the take.
    if (count > 0 && d->ps.peak == 1) {
        RunTables& t = d->engine.tables;
        for (int i = 0; i < s->disk.takeCount; ++i) {
            const int k = s->disk.takeList[i];
            CheckPeak(k, count, t.inputPeaks.data(), ChannelBlock(s->captureTarget, k), &s->intervalPeak, &s->peakChannel);
        }
    }
    BlockRing& ring = s->disk.capture;
    SlotLabel& label = SlotLabelAt(ring, ring.head.load(std::memory_order_relaxed));
    label.silenceBefore = silence;
    label.frames = count;
    RingPublish(&ring);
    NudgeDiskThread(s, &s->captureSinceWake);
    s->recordedFrames += silence + count;
    AcquireCaptureTarget(d, s);
}

// A free-running playback stream that found itself played dry: `avail` beyond
// the buffer went by unplayed (and the frames of the last write that came too
// late, if any). The stream jumps past them and a period more
// (silence on the device while the loop refills it); the tracks skip as many
// frames, so what plays stays where the time line puts it.
void PlaybackGap(Deck* d, const StreamPlan& p, LoopState* s, int64_t avail, bool counted) {
    const int64_t lost = avail - d->dev.playBufferFrames;
    const int64_t moved = JumpPast(&d->dev, kPlaybackStream, lost, p.period);
    if (!counted) CountTimelineXrun(d, s, Stream::kPlayback, lost > 0 && moved == 0, s->playWaited);
    const int64_t late = s->writtenLate;
    s->writtenLate = 0;
    if (moved + late == 0) return;
    const int64_t from = s->playFrames - late, skipped = TrackFramesLost(p, from, s->playFrames + moved);
    if (counted) Extend(&s->playLedger, skipped);   // the frames the device dropped began the same break
    else Mark(&s->playLedger, std::max<int64_t>(from, kBlockFrames), skipped);
    for (int64_t left = moved; left > 0;) {
        const int64_t step = std::min<int64_t>(left, kBlockFrames - s->playFill);
        AdvancePlayback(d, p, s, step);
        left -= step;
    }
}

// Playback time the device lost without its position showing it (found by
// the system clock): the tracks skip as many frames from where the loop
// writes, so what plays next is where the time line puts it again. The
// `refused` frames before it (a write the stopped stream refused) never
// played either: they count in the same break.
void SkipLostTime(Deck* d, const StreamPlan& p, LoopState* s, int64_t lost, int64_t refused) {
    if (lost <= 0) return;
    CountClockBreak(d, s, Stream::kPlayback, s->playWaited);
    const int64_t from = s->playFrames - refused;
    Mark(&s->playLedger, std::max<int64_t>(from, kBlockFrames), TrackFramesLost(p, from, s->playFrames + lost));
    for (int64_t left = lost; left > 0;) {
        const int64_t step = std::min<int64_t>(left, kBlockFrames - s->playFill);
        AdvancePlayback(d, p, s, step);
        left -= step;
    }
}

// After a read of `frames` frames into `set` at `fill` from a free-running
// capture stream. Frames that were more than a buffer behind the device by
// now may have been overwritten before they were copied (the loop was away
// during the read, or just before it): they are not trusted and become
// silence. When the device is more than a buffer ahead, the stream also
// jumps past what was lost and a period more. Returns the frames
// jumped, which the takes owe as silence after this read's frames.
// Frames the device itself never captured (it ran without tapedeck) are
// silence already; they count in the same xrun, once.
int64_t CheckCaptureRead(Deck* d, const StreamPlan& p, LoopState* s, unsigned char* set, int32_t fill,
                         int32_t frames) {
    const FrameSpan gap = s->deviceGap;
    const bool freshGap = s->freshGap;
    const int64_t lostAfter = s->lostAfter;
    s->deviceGap = FrameSpan{};
    s->freshGap = false;
    s->lostAfter = 0;
    const int64_t buffer = d->dev.captureBufferFrames;
    // Only a free-running stream shows an overrun by its position.
    const bool shows = d->dev.freeRunning && buffer > 0;
    if (!shows && gap.to == gap.from && lostAfter == 0) return 0;
    const int64_t avail = shows ? d->dev.backend->avail(&d->dev, kCaptureStream) : 0;
    const bool waited = s->captureWaited;
    s->captureWaited = false;
    const int64_t untrusted = shows ? FramesOverrun(avail, buffer, frames, &s->captureKeepsTime) : 0;
    // The gap's frames that the untrusted ones (the read's first) do not cover.
    const int64_t gapFrom = std::max(gap.from, untrusted);
    const int64_t gapOnly = std::max<int64_t>(0, gap.to - gapFrom);
    if (untrusted == 0 && gapOnly == 0 && lostAfter == 0) return 0;
    SilenceInputs(d, set, fill, untrusted);
    const int64_t jumped = shows ? JumpPast(&d->dev, kCaptureStream, avail - buffer, p.period) : 0;
    const int64_t moved = jumped + lostAfter;
    // A gap met again by the reads after it is the same xrun; one the system
    // clock found may belong to the xrun that stopped the stream.
    // The silence of a read the stopped stream refused, just before, is the
    // same break's.
    const int64_t refused = !untrusted && freshGap && s->captureStopped ? s->captureRefused : 0;
    if (untrusted > 0) CountTimelineXrun(d, s, Stream::kCapture, avail > buffer && jumped == 0, waited);
    else if (freshGap) CountClockBreak(d, s, Stream::kCapture, waited);
    // The take's frames this read's first frame and the jump stand for.
    const int64_t first = s->captureFrames, block = TakeFramesLost(p, first, first + untrusted) +
                                                    TakeFramesLost(p, first + gapFrom, first + gapFrom + gapOnly);
    const int64_t lost = block + TakeFramesLost(p, first + frames, first + frames + moved) +
                         TakeFramesLost(p, first + gapFrom - refused, first + gapFrom);
    s->blockCost += block;
    if (untrusted > 0 || freshGap) Mark(&s->captureLedger, first + (untrusted > 0 ? 0 : gapFrom - refused), lost);
    else Extend(&s->captureLedger, lost);
    return moved;
}

// Where, in playback frames, the capture began: from both streams' positions
// now, on a device that shows its clock (a free-running capture with less
// than a buffer waiting). The playback stream is looked at before and after
// the capture stream, and only the same answer twice counts, so both looks
// are of one device frame. False when the device does not say.
bool CaptureStartOnClock(Deck* d, const LoopState& s, int64_t* started) {
    AudioDevice* dev = &d->dev;
    const int64_t playBuffer = dev->playBufferFrames, captureBuffer = dev->captureBufferFrames;
    if (!dev->freeRunning || playBuffer <= 0 || captureBuffer <= 0) return false;
    for (int tries = 0; tries < 8; ++tries) {
        const int64_t before = dev->backend->avail(dev, kPlaybackStream);
        const int64_t waiting = dev->backend->avail(dev, kCaptureStream);
        const int64_t after = dev->backend->avail(dev, kPlaybackStream);
        if (before != after) continue;
        if (before < 0 || before > playBuffer || waiting < 0 || waiting >= captureBuffer) return false;
        const int64_t played = s.playFrames - playBuffer + before;
        *started = played - (s.lastRead + waiting);
        return true;
    }
    return false;
}

// The capture starts a little before the frame the take begins with (the
// threshold leaves a period to spare); on a device that shows its clock the
// first read finds out by how much. The frames before it are dropped; frames
// the capture began too late for are silence at the take's start, so the
// rest still lands in its place.
void PlaceOnClock(Deck* d, const StreamPlan& p, LoopState* s) {
    int64_t started = 0;
    if (!CaptureStartOnClock(d, *s, &started)) return;
    const int64_t skip = p.captureAt - started;
    if (skip >= 0) s->captureDrop = skip;
    else s->pendingSilence += -skip;
}

// Drops the first of the `frames` frames just read at `fill` that come
// before the take's first; returns the frames kept.
int32_t DropCaptured(Deck* d, LoopState* s, int32_t fill, int32_t frames) {
    const int32_t drop = static_cast<int32_t>(std::min<int64_t>(s->captureDrop, frames));
    s->captureDrop -= drop;
    if (drop == 0 || drop == frames) return frames - drop;
    const int inputs = std::min(d->ps.inputs, d->engine.blockChannels);
    for (int k = 0; k < inputs; ++k) {
        unsigned char* b = ChannelBlock(s->captureTarget, k) + kBytesPerSample * fill;
        std::memmove(b, b + kBytesPerSample * drop, static_cast<size_t>(kBytesPerSample) * static_cast<size_t>(frames - drop));
    }
    return frames - drop;
}

bool CaptureRead(Deck* d, const StreamPlan& p, LoopState* s, int32_t frames);

// Capture for a recording, once the written audio passed the threshold.
// A read never runs past the end of the capture block, whatever the period.
// A jump of the time line publishes the frames read so far and leaves the
// takes owing the silence.
void CaptureStep(Deck* d, const StreamPlan& p, LoopState* s) {
    if (!p.record || s->leadCount < p.captureThreshold) return;
    if (s->beforeCapture) {
        // A device that knows its latencies starts the take with the frame
        // heard with the record start (the run plan says which).
        if (p.play && d->dev.placesCapture) d->dev.backend->placeCapture(&d->dev, p.captureAt);
    }
    // A period a pass, the rest of a block and then the next one's first
    // frames, so the reads keep the pace of the device whatever the period.
    for (int32_t left = p.period; left > 0;) {
        const int32_t frames = std::min(left, kBlockFrames - s->captureFill);
        if (!CaptureRead(d, p, s, frames)) break;
        left -= frames;
    }
}

// One read of `frames` (within the capture block); false when the pass reads
// no more: the device is gone, the time line jumped or the take is complete.
bool CaptureRead(Deck* d, const StreamPlan& p, LoopState* s, int32_t frames) {
    const int64_t r = ReadCapture(d, s, s->captureTarget, s->captureFill, frames);
    if (s->deviceLost || s->readCut) {   // nothing more comes: the takes end with what did
        s->captureFill += s->lastRead;
        s->beforeCapture = false;
        return false;
    }
    const int64_t jumped = CheckCaptureRead(d, p, s, s->captureTarget, s->captureFill, frames);
    if (s->beforeCapture && p.play && !d->dev.placesCapture) PlaceOnClock(d, p, s);
    s->captureFill += s->captureDrop > 0 ? DropCaptured(d, s, s->captureFill, frames) : frames;
    s->captureFrames += frames + jumped;
    if (r == -EPIPE) {
        CountXrun(d, s, Stream::kCapture, true);
        s->captureRefused = frames;
    }
    if (s->captureFill == kBlockFrames || jumped > 0) FinishCaptureBlock(d, p, s);
    s->pendingSilence += jumped;
    s->beforeCapture = false;
    if (!p.play) {
        s->readPos += frames;
        if (s->readPos - s->lastClock > p.clockInterval) StatusUpdate(d, p, s, s->readPos);
    }
    return jumped == 0 && !s->takeComplete;
}

// The peaks so far go to the console for the monitor display.
void ShowMonitor(Deck* d, LoopState* s) {
    const RunTables& t = d->engine.tables;
    const int inputs = std::min(d->ps.inputs, d->engine.blockChannels);
    for (int k = 0; k < inputs; ++k) s->status.monitorPeaks[k].store(t.inputPeaks[k], std::memory_order_relaxed);
    StatusEvent e;
    e.kind = StatusKind::kMonitor;
    Post(s, e, DeviceClocked(d, *s));
}

// A monitor run reads a period, measures it and shows the peaks now and then.
void MonitorStep(Deck* d, const StreamPlan& p, LoopState* s) {
    if (!p.monitor) return;
    RunTables& t = d->engine.tables;
    unsigned char* set = d->engine.captureScratch.get();
    const int32_t frames = std::min(p.period, kBlockFrames);
    const int64_t r = ReadCapture(d, s, set, 0, frames);
    const int64_t jumped = CheckCaptureRead(d, p, s, set, 0, frames);
    s->readPos += frames;
    s->monitorCount += frames;
    s->captureFrames += frames + jumped;
    if (r == -EPIPE) CountXrun(d, s, Stream::kCapture, true);
    const int inputs = std::min(d->ps.inputs, d->engine.blockChannels);
    for (int k = 0; k < inputs; ++k) {
        if (!p.monitorAll && !t.armed[k]) continue;
        CheckPeak(k, frames, t.inputPeaks.data(), ChannelBlock(set, k), &s->intervalPeak, &s->peakChannel);
    }
    if (s->monitorCount > kMonitorShowFrames) {
        CheckStopKey(s);
        ShowMonitor(d, s);
        s->monitorCount = 0;
    }
}

// The device stopped delivering: where, on the time line, and what the takes keep.
void ReportDeviceLost(Deck* d, const StreamPlan& p, const LoopState& s) {
    const int64_t position = p.play ? s.readPos + s.playFill - kBlockFrames : s.readPos;
    std::printf(kMsgDeviceLost, static_cast<double>(position) / std::max<uint32_t>(d->ps.sr, 1));
    std::fflush(stdout);
}

// A recording ends when its take is complete; other runs when the
// block about to be claimed starts past the stop. A stop request ends any run.
bool StopReached(const StreamPlan& p, const LoopState& s) {
    if (s.takeComplete || s.stopRequested || s.deviceLost) return true;
    return !p.record && s.readPos - (kBlockFrames - 1) > p.stop;
}

// A recording stopped before its stop point: the frames of the capture block
// being filled (and any silence still owed) go to the takes as well, so each
// take ends where the run stopped.
void FinishStoppedCapture(Deck* d, const StreamPlan& p, LoopState* s) {
    if (!p.record || s->takeComplete || s->beforeCapture) return;
    if (s->captureFill > 0 || s->pendingSilence > 0) FinishCaptureBlock(d, p, s);
}

// The block claimed at the current block's first write counts in the mix's
// peaks even when the run ends before it plays, as every block read for a
// run always has. It is found in the ring (behind the current block's slot)
// and mixed there; nothing is released.
void MixClaimedBlock(Deck* d, const StreamPlan& p, LoopState* s) {
    if (!p.play || s->needBlock || !s->disk.playing) return;
    const int64_t position = s->readPos - kBlockFrames;
    if (position > s->disk.lastPosition) return;
    BlockRing& ring = s->disk.play;
    uint64_t index = ring.tail.load(std::memory_order_relaxed) + (s->currentFromRing ? 1 : 0);
    for (int64_t rounds = 0;; ++rounds) {
        DiskWorkIfAlone(s);
        const uint64_t head = ring.head.load(std::memory_order_acquire);
        for (; index < head; ++index) {
            const int64_t at = SlotLabelAt(ring, index).position;
            if (at == position) MixPlaybackBlock(d, SlotSet(ring, index), d->engine.tables.playing);
            if (at >= position) return;
        }
        if (rounds > kLastBlockRounds) return;   // a disk that hangs does not hold the run's end
        WaitForDisk(s);
    }
}

// Frames for the next write. A free-running stream that was played dry
// first jumps to where the device is.
void NextFrames(Deck* d, const StreamPlan& p, LoopState* s) {
    if (!p.play) return;
    int64_t avail = d->dev.backend->avail(&d->dev, kPlaybackStream);
    const int64_t buffer = d->dev.playBufferFrames;
    // Frames written that the device dropped while it ran without tapedeck.
    int64_t skippedAt = 0;
    const int64_t skipped = d->dev.backend->takeSkipped(&d->dev, &skippedAt);
    if (skipped > 0) {
        CountTimelineXrun(d, s, Stream::kPlayback, false, s->playWaited);
        const int64_t lost = TrackFramesLost(p, skippedAt, skippedAt + skipped);
        Mark(&s->playLedger, std::max<int64_t>(skippedAt, kBlockFrames), lost);
    }
    if (d->dev.freeRunning && buffer > 0 && (avail > buffer || s->writtenLate > 0)) {
        PlaybackGap(d, p, s, avail, skipped > 0);
        avail = d->dev.backend->avail(&d->dev, kPlaybackStream);
    }
    SkipLostTime(d, p, s, d->dev.backend->takeLost(&d->dev));
    s->playWaited = false;
    s->n = p.record && s->beforeCapture ? p.period : avail;
}
}  // namespace

int64_t CaptureThreshold(int32_t period, int64_t playBuffer, int32_t odcomp, bool recordAtPlayStart) {
    const int64_t periods = period > 0 && playBuffer > 0 ? playBuffer / period : 0;
    const int64_t compensation = recordAtPlayStart ? 0 : odcomp;
    return static_cast<int64_t>(period) * (periods + compensation) + kBlockFrames;
}

int32_t ClockInterval(int32_t clockMode, uint32_t sampleRate) {
    const uint32_t interval = clockMode == 2 ? sampleRate / 48 : sampleRate / 12;
    return static_cast<int32_t>(std::max<uint32_t>(interval, 1));
}

namespace {
// The audio thread's real-time session for one pass, left however the pass ends.
struct RealtimePass {
    RealtimeSession session;
    RealtimePass() { EnterRealtime(&session); }
    ~RealtimePass() { LeaveRealtime(&session); }
    RealtimePass(const RealtimePass&) = delete;
    RealtimePass& operator=(const RealtimePass&) = delete;
};

// The console's side of a run, on the main thread: it prints what the
// audio thread posts, in order, and watches Enter.
struct RunConsole {
    Deck* d;
    const StreamPlan* plan;
    StopKey key;
    bool terminal = false;   // standard output is a terminal
    int meterReset = 1;
};

void ShowEvent(RunConsole* c, const RunStatus& status, const StatusEvent& e) {
    const ProjectSettings& ps = c->d->ps;
    switch (e.kind) {
        case StatusKind::kClock:
            if (ps.clock != 0) UpdateClock(ps.clock, static_cast<int32_t>(e.position), ps.sr, ps.tmode, ps.tempo, ps.sig);
            if (ps.meter != 0 && c->plan->record)
                Meter(e.peak, c->d->engine.meterRange, &c->meterReset, ps.clock == 0 ? 1 : 0, e.channel,
                      c->d->engine.meterDecay);
            break;
        case StatusKind::kUnderrun: std::fputs(kMsgUnderrun, stdout); break;
        case StatusKind::kOverrun: std::fputs(kMsgOverrun, stdout); break;
        case StatusKind::kMonitor: {
            const RunTables& t = c->d->engine.tables;
            const int inputs = std::min(ps.inputs, c->d->engine.blockChannels);
            std::fputs("\r", stdout);
            int shown = 0;
            for (int k = 0; k < inputs; ++k) {
                if (!c->plan->monitorAll && !t.armed[k]) continue;
                std::printf(kMonitorField, k + 1, ReportLevel(status.monitorPeaks[k].load(std::memory_order_relaxed)));
                ++shown;
            }
            for (int i = 0; i < shown; ++i) std::fputc(' ', stdout);
            break;
        }
    }
    std::fflush(stdout);
}

// Everything posted so far. On a terminal, which shows only the latest
// clock, the clock updates that came together are shown as one, with the
// largest peak among them; every other event is shown as it came.
void ShowPosted(RunConsole* c, RunStatus* status) {
    StatusEvent e;
    StatusEvent clock;
    bool clockHeld = false;
    while (TakeStatus(status, &e)) {
        if (c->terminal && e.kind == StatusKind::kClock) {
            if (clockHeld && clock.peak > e.peak) {
                e.peak = clock.peak;
                e.channel = clock.channel;
            }
            clock = e;
            clockHeld = true;
            continue;
        }
        if (clockHeld) ShowEvent(c, *status, clock);
        clockHeld = false;
        ShowEvent(c, *status, e);
    }
    if (clockHeld) ShowEvent(c, *status, clock);
}

// Until the pass is over: what it posts is shown, Enter asks it to stop.
void WatchRun(RunConsole* c, RunStatus* status) {
    constexpr long kSliceNs = 20 * 1000000L;
    while (!status->done.load(std::memory_order_acquire)) {
        if (status->ready) {
            WaitSlice(&status->posted, kSliceNs);
        } else {
            const timespec slice{0, kSliceNs};
            nanosleep(&slice, nullptr);
        }
        // Enter, or a signal the pass has still to take: the pass stops (and
        // stops waiting for the console).
        if (StopKeyPressed(&c->key) || PendingInterrupts() > 0) status->stop.store(1, std::memory_order_release);
        ShowPosted(c, status);
    }
    ShowPosted(c, status);
}

struct PassArgs {
    Deck* d;
    const StreamPlan* plan;
    LoopState* s;
    std::exception_ptr left;   // what unwound the pass (a test's device leaving the run), for the caller
};

void Pass(Deck* d, const StreamPlan& p, LoopState& s);

void* PassThread(void* arg) {
    auto* a = static_cast<PassArgs*>(arg);
    try {
        Pass(a->d, *a->plan, *a->s);
    } catch (...) {
        a->left = std::current_exception();
        a->s->status.done.store(1, std::memory_order_release);
    }
    return nullptr;
}

// The pass itself, on the audio thread, at real-time priority while it
// moves frames.
void Pass(Deck* d, const StreamPlan& p, LoopState& s) {
    {
        RealtimePass realtime;
        for (;;) {
            CaptureWait(d, p, &s);
            LimitFrames(d, p, &s);
            PlaybackWait(d, p, &s);
            ClockStep(d, p, &s);
            PlaybackStep(d, p, &s);
            CaptureStep(d, p, &s);
            MonitorStep(d, p, &s);
            if (StopReached(p, s)) break;
            NextFrames(d, p, &s);
        }
    }
    MixClaimedBlock(d, p, &s);
    if (s.stopRequested || s.deviceLost) FinishStoppedCapture(d, p, &s);
    // The last frames written still play; a capture that is no longer read
    // stops before it can overrun.
    if (p.record || p.monitor) d->dev.backend->drain(&d->dev, kCaptureStream);
    if (p.play) d->dev.backend->drain(&d->dev, kPlaybackStream);
    s.status.done.store(1, std::memory_order_release);
    if (s.status.ready) sem_post(&s.status.posted);
}
}  // namespace

void RunStreamLoop(Deck* d, const StreamPlan& p, StreamTotals* totals) {
    LoopState s;
    BeforePass(d, p, &s);
    StartDiskThread(&s.disk);   // before the priority rises: the file threads stay at normal priority
    RunConsole console{d, &p, StopKey{}, isatty(STDOUT_FILENO) == 1};
    StopKeyBegin(&console.key);
    // The pass runs on a thread of its own, which alone meets the device;
    // this one is the console's. Where no thread can be had, the pass runs
    // here and the console shows what it posted afterwards.
    PassArgs args{d, &p, &s, nullptr};
    d->dev.stopWord = &s.status.stop;   // every wait on the device gives up once it is set
    pthread_t audio{};
    if (pthread_create(&audio, nullptr, PassThread, &args) == 0) {
        WatchRun(&console, &s.status);
        pthread_join(audio, nullptr);
    } else {
        PassThread(&args);
    }
    d->dev.stopWord = nullptr;
    if (args.left) {
        StopKeyEnd(&console.key);
        std::rethrow_exception(args.left);
    }
    ShowPosted(&console, &s.status);
    StopKeyEnd(&console.key);
    if (s.deviceLost) ReportDeviceLost(d, p, s);
    StopDiskThread(&s.disk);   // the capture ring is drained before the takes are closed
    totals->underruns = s.underruns;
    totals->overruns = s.overruns;
    totals->playback = s.playLedger;
    totals->capture = s.captureLedger;
    totals->recordedFrames = s.recordedFrames;
    totals->stopped = s.stopRequested || s.deviceLost ? 1 : 0;
    totals->deviceLost = s.deviceLost ? 1 : 0;
}
