// stream_loop.cpp: the pass that moves blocks between files and the device.
//
// Playback reads one 4,096-frame block ahead: while the block set `playSet` is
// written to the device a period at a time, the next block is read from the
// play files into the other set and mixed there. Because `playSet` starts on a
// zeroed set, every run begins with one block of silence.
//
// Capture starts only once `leadCount` (frames written since the record start
// came within reach) reaches the capture threshold; the capture threshold
// keeps a take aligned with what the player heard. From then on the finished
// capture blocks go to every take file until the take is complete: two blocks
// per write (the first of a pair waits in its block set while the second is
// captured), so a kill can cost at most the one block that waits.
//
// The files are the cost of a pass: each track is read a window of several
// blocks at a time, and each block's reads and writes are split between the
// loop and the disk crew's thread.
#include "engine/stream_loop.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "core/deck.h"
#include "core/interrupt.h"
#include "core/peak_report.h"
#include "engine/device_transfer.h"
#include "engine/disk_crew.h"
#include "engine/meter.h"
#include "engine/pcm_io.h"
#include "engine/stop_key.h"
#include "engine/take_writer.h"
#include "io/sample_convert.h"
#include "io/track_reader.h"
#include "mixer/playback_mix.h"

namespace {
constexpr int kCrewMinFiles = 8;            // fewer files than this are not worth sharing
constexpr int kMonitorShowFrames = 16383;   // monitor display after more frames than this
const char* const kMsgUnderrun = "\nPX\n";
const char* const kMsgOverrun = "\nRX\n";
const char* const kMonitorField = "(%i/%.0f) ";

// Loop state of one pass; see RunStreamLoop.
struct LoopState {
    int64_t readPos = 0;          // time line position of the next block to read
    int32_t playFill = 0;         // frames of the current playback block written
    int playSet = 0;              // playback set being written (0 or 1); the other receives the next block
    bool needBlock = true;        // the next block must be read before this pass writes
    int32_t captureFill = 0;      // frames of the current capture block read
    int captureSet = 0;           // capture set being filled (0 or 1)
    int64_t recordedFrames = 0;   // frames handed to each take file
    int64_t leadCount = 0;        // frames written since the record start came within reach
    bool beforeCapture = true;    // no capture read has happened yet
    bool takeComplete = false;    // a capture block finished with nothing left to write
    int64_t lastClock = 0;        // position of the last status-line update
    int32_t underruns = 0, overruns = 0;
    int32_t monitorCount = 0;     // frames read since the last monitor display
    snd_pcm_sframes_t n = 0;      // frames this pass may write
    int32_t intervalPeak = 0;     // largest input magnitude since the last status update
    int peakChannel = 0;          // 1-based input that set it
    int meterReset = 1;
    unsigned char* playSets[2] = {nullptr, nullptr};
    unsigned char* captureSets[2] = {nullptr, nullptr};
    std::array<void*, kMaxChannels> playPtrs{};      // pointer list of a playback transfer
    std::array<void*, kMaxChannels> capturePtrs{};   // pointer list of a capture transfer
    std::array<ReadWindow, kMaxChannels> windows{};   // what each track's read-ahead window holds
    DiskCrew crew;                                    // shares each block's reads and writes
    std::array<int, kMaxChannels> trackList{};        // channels whose track plays, in order …
    int trackCount = 0;                               // … and how many
    std::array<int, kMaxChannels> takeList{};         // armed inputs, in order …
    int takeCount = 0;                                // … and how many
    const unsigned char* heldSet = nullptr;           // a finished capture block not yet written …
    int32_t heldCount = 0;                            // … and its frames (0: none held)
    StopKey stopKey;                                  // Enter on the terminal
    bool stopRequested = false;                       // the run ends where it is
};

enum class Stream { kPlayback, kCapture };

unsigned char* Block(unsigned char* set, int channelIndex) {
    return set + static_cast<size_t>(channelIndex) * kBlockBytes;
}

// The one place where xruns are counted, reported and recovered from.
void CountXrun(Deck* d, LoopState* s, Stream which) {
    if (which == Stream::kPlayback) {
        ++s->underruns;
        std::fputs(kMsgUnderrun, stdout);
        Pcm().prepare(d->dev.playback);
    } else {
        ++s->overruns;
        std::fputs(kMsgOverrun, stdout);
        Pcm().prepare(d->dev.capture);
    }
    std::fflush(stdout);
}

// Before the pass: peaks cleared, the block sets the run uses zeroed, streams
// drained and prepared.
void BeforePass(Deck* d, const StreamPlan& p, LoopState* s) {
    EngineState& e = d->engine;
    e.tables.inputPeaks.fill(0);
    if (p.play) {
        std::memset(e.playSet1.get(), 0, e.setBytes);
        std::memset(e.playSet2.get(), 0, e.setBytes);
    }
    if (p.record || p.monitor) {
        std::memset(e.captureSet1.get(), 0, e.setBytes);
        std::memset(e.captureSet2.get(), 0, e.setBytes);
    }
    s->playSets[0] = e.playSet1.get();
    s->playSets[1] = e.playSet2.get();
    s->captureSets[0] = e.captureSet1.get();
    s->captureSets[1] = e.captureSet2.get();
    // Channels the device may have beyond the block sets point at spare blocks.
    s->playPtrs.fill(e.silentBlock.data());
    s->capturePtrs.fill(e.scratchBlock.data());

    // The files a block reads and writes stay the same for the whole pass.
    const RunTables& t = d->engine.tables;
    const int tracks = std::min(d->ps.ch, e.blockChannels);
    for (int k = 0; k < tracks; ++k)
        if (t.playing[k]) s->trackList[s->trackCount++] = k;
    const int inputs = std::min(d->ps.inputs, e.blockChannels);
    for (int k = 0; k < inputs; ++k)
        if (t.armed[k]) s->takeList[s->takeCount++] = k;

    s->readPos = p.startPos;
    s->lastClock = p.startPos;
    s->leadCount = p.play ? 0 : p.captureThreshold;
    s->n = p.period;

    Pcm().drain(d->dev.playback);
    Pcm().drain(d->dev.capture);
    if (p.record || p.monitor) Pcm().prepare(d->dev.capture);
    if (p.play) Pcm().prepare(d->dev.playback);
}

// Reads `frames` frames into every input's block of `set` at `fill`. Frames the
// device did not deliver (an overrun or any failure) become digital silence, so
// a take never receives stale audio. Returns the device's result.
snd_pcm_sframes_t ReadCapture(Deck* d, LoopState* s, unsigned char* set, int32_t fill, int32_t frames) {
    const int blocks = d->engine.blockChannels;
    const int inputs = std::min(d->ps.inputs, blocks);
    for (int k = 0; k < blocks; ++k) s->capturePtrs[k] = Block(set, k) + kBytesPerSample * fill;
    // A signal (Ctrl-C, SIGTERM) that cut the call short moved no frame: read again.
    snd_pcm_sframes_t r;
    do {
        r = TransferCapture(&d->dev, s->capturePtrs.data(), static_cast<snd_pcm_uframes_t>(frames));
    } while (r == -EINTR);
    const int32_t got = r < 0 ? 0 : static_cast<int32_t>(std::min<snd_pcm_sframes_t>(r, frames));
    if (got < frames) {
        for (int k = 0; k < inputs; ++k)
            std::memset(Block(set, k) + kBytesPerSample * (fill + got), 0, kBytesPerSample * (frames - got));
    }
    return r;
}

// One block's reads, shared with the crew: the listed tracks read into `set`,
// punch-in channels silenced from the record start.
struct BlockReads {
    Deck* d;
    const StreamPlan* p;
    LoopState* s;
    unsigned char* set;
};

void ReadListedTracks(void* context, int from, int to) {
    const BlockReads& r = *static_cast<BlockReads*>(context);
    EngineState& e = r.d->engine;
    RunTables& t = e.tables;
    const int inputs = std::min(r.d->ps.inputs, e.blockChannels);
    const int32_t windowFrames = e.readWindowBytes / kBytesPerSample;
    const int64_t readPos = r.s->readPos;
    for (int i = from; i < to; ++i) {
        const int k = r.s->trackList[i];
        unsigned char* block = Block(r.set, k);
        ReadTrackBlock(t.playFiles[k], t.playAttr[k], readPos, t.takeOffset[k], block,
                       e.readWindows.get() + static_cast<size_t>(k) * e.readWindowBytes, windowFrames,
                       &r.s->windows[k]);
        if (r.p->record && k < inputs && t.punchIn[k] && r.p->recordStart - readPos <= kBlockFrames - 1) {
            const int64_t from0 = std::max<int64_t>(0, r.p->recordStart - readPos);
            std::memset(block + kBytesPerSample * from0, 0, static_cast<size_t>(kBytesPerSample * (kBlockFrames - from0)));
        }
    }
}

// Every playing track's next block into `set`, punch-in channels
// silenced from the record start, then the mix.
void ReadNextBlock(Deck* d, const StreamPlan& p, LoopState* s, unsigned char* set) {
    BlockReads reads{d, &p, s, set};
    ShareWork(&s->crew, ReadListedTracks, &reads, s->trackCount, kCrewMinFiles);
    MixPlaybackBlock(d, set, d->engine.tables.playing);
}

// Looked at as often as the clock is refreshed, never per sample. Ctrl-C
// and SIGTERM stop the run as the stop key does.
void CheckStopKey(LoopState* s) {
    if (StopKeyPressed(&s->stopKey) || TakeInterrupt()) s->stopRequested = true;
}

// The clock and, while recording, the meter; then the meter peak starts afresh.
void StatusUpdate(Deck* d, const StreamPlan& p, LoopState* s, int64_t position) {
    CheckStopKey(s);
    const ProjectSettings& ps = d->ps;
    if (ps.clock != 0) UpdateClock(ps.clock, static_cast<int32_t>(position), ps.sr, ps.tmode, ps.tempo, ps.sig);
    if (ps.meter != 0 && p.record)
        Meter(s->intervalPeak, d->engine.meterRange, &s->meterReset, ps.clock == 0 ? 1 : 0, s->peakChannel,
              d->engine.meterDecay);
    s->intervalPeak = 0;
    s->lastClock = position;
}

// A record-only run waits for capture data.
void CaptureWait(Deck* d, const StreamPlan& p) {
    if (p.record && !p.play && Pcm().avail_update(d->dev.capture) == 0) Pcm().wait(d->dev.capture, 1);
}

// At most one period, and never past the end of the playback block.
void LimitFrames(const StreamPlan& p, LoopState* s) {
    if (static_cast<snd_pcm_uframes_t>(s->n) > static_cast<snd_pcm_uframes_t>(p.period)) s->n = p.period;
    if (s->playFill + s->n > kBlockFrames) s->n = kBlockFrames - s->playFill;
}

// A play-only run with no room in the device buffer waits for it.
void PlaybackWait(Deck* d, const StreamPlan& p, const LoopState& s) {
    if (p.play && !p.record && s.n == 0) Pcm().wait(d->dev.playback, 1);
}

// The status line at the clock interval (not in monitor runs).
void ClockStep(Deck* d, const StreamPlan& p, LoopState* s) {
    if (p.monitor) return;
    const int64_t position = s->readPos + s->playFill - kBlockFrames;
    if (position - s->lastClock >= p.clockInterval) StatusUpdate(d, p, s, position);
}

// One write of up to a period from the current playback set.
void PlaybackStep(Deck* d, const StreamPlan& p, LoopState* s) {
    if (!p.play) return;
    unsigned char* current = s->playSets[s->playSet];
    const int outputs = std::min(d->ps.outputs, d->engine.blockChannels);
    for (int k = 0; k < outputs; ++k) s->playPtrs[k] = Block(current, k) + kBytesPerSample * s->playFill;
    if (s->needBlock) {
        ReadNextBlock(d, p, s, s->playSets[1 - s->playSet]);
        s->readPos += kBlockFrames;
    }
    snd_pcm_sframes_t r = 0;
    if (s->n > 0) {
        do {   // a signal that cut the call short moved no frame: write again
            r = TransferPlayback(&d->dev, s->playPtrs.data(), static_cast<snd_pcm_uframes_t>(s->n));
        } while (r == -EINTR);
    }
    s->playFill += static_cast<int32_t>(s->n);   // the frames count as written whatever the call returned
    if (s->beforeCapture && s->readPos + s->playFill >= p.recordStart) s->leadCount += s->n;
    s->needBlock = false;
    if (s->playFill == kBlockFrames) {
        s->playSet = 1 - s->playSet;
        s->needBlock = true;
        s->playFill = 0;
    }
    if (r == -EPIPE) CountXrun(d, s, Stream::kPlayback);
}

// One write per armed input, shared with the crew: `firstCount` frames of
// the input's block in `first`, then (when `second` is set) `secondCount`
// frames of its block in `second`, appended to its take file.
struct BlockWrites {
    RunTables* t;
    LoopState* s;
    const unsigned char* first;
    int32_t firstCount;
    const unsigned char* second;
    int32_t secondCount;
};

void WriteListedTakes(void* context, int from, int to) {
    const BlockWrites& w = *static_cast<BlockWrites*>(context);
    for (int i = from; i < to; ++i) {
        const int k = w.s->takeList[i];
        const size_t at = static_cast<size_t>(k) * kBlockBytes;
        WriteTakeBlocks(w.t, k, w.first + at, w.firstCount, w.second ? w.second + at : nullptr, w.secondCount);
    }
}

void WriteBlocks(Deck* d, LoopState* s, const unsigned char* first, int32_t firstCount,
                 const unsigned char* second, int32_t secondCount) {
    BlockWrites writes{&d->engine.tables, s, first, firstCount, second, secondCount};
    ShareWork(&s->crew, WriteListedTakes, &writes, s->takeCount, kCrewMinFiles);
}

// Writes every armed input's held block, if one is waiting.
void WriteHeldBlock(Deck* d, LoopState* s) {
    if (s->heldCount == 0) return;
    WriteBlocks(d, s, s->heldSet, s->heldCount, nullptr, 0);
    s->heldCount = 0;
}

// A full capture block goes to every take file (the last one only in
// part), and the take is complete once a block finds nothing left to write.
void FinishCaptureBlock(Deck* d, const StreamPlan& p, LoopState* s, snd_pcm_sframes_t lastRead) {
    RunTables& t = d->engine.tables;
    if (lastRead == -EPIPE) CountXrun(d, s, Stream::kCapture);
    const int64_t remaining = std::max<int64_t>(0, p.recordLength - s->recordedFrames);
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(remaining, kBlockFrames));
    if (count == 0) s->takeComplete = true;
    unsigned char* filled = s->captureSets[s->captureSet];
    s->captureSet = 1 - s->captureSet;
    if (count > 0) {
        // Peaks of the frames that go into the take.
        if (d->ps.peak == 1) {
            for (int i = 0; i < s->takeCount; ++i) {
                const int k = s->takeList[i];
                CheckPeak(k, count, t.inputPeaks.data(), Block(filled, k), &s->intervalPeak, &s->peakChannel);
            }
        }
        if (s->heldCount == 0 && count == kBlockFrames && remaining > count) {
            // Held for one block, so each take gets one write per two blocks.
            // The capture goes on into the other set; this one is not touched
            // until the next block has been written after it.
            s->heldSet = filled;
            s->heldCount = count;
        } else if (s->heldCount > 0) {
            WriteBlocks(d, s, s->heldSet, s->heldCount, filled, count);
            s->heldCount = 0;
        } else {
            WriteBlocks(d, s, filled, count, nullptr, 0);
        }
    }
    s->captureFill = 0;
    s->recordedFrames += count;
}

// Capture for a recording, once the written audio passed the threshold.
// A read never runs past the end of the capture block, whatever the period.
void CaptureStep(Deck* d, const StreamPlan& p, LoopState* s) {
    if (!p.record || s->leadCount < p.captureThreshold) return;
    const int32_t frames = std::min(p.period, kBlockFrames - s->captureFill);
    const snd_pcm_sframes_t r = ReadCapture(d, s, s->captureSets[s->captureSet], s->captureFill, frames);
    s->captureFill += frames;
    if (s->captureFill == kBlockFrames) FinishCaptureBlock(d, p, s, r);
    else if (r == -EPIPE) CountXrun(d, s, Stream::kCapture);
    s->beforeCapture = false;
    if (!p.play) {
        s->readPos += frames;
        if (s->readPos - s->lastClock > p.clockInterval) StatusUpdate(d, p, s, s->readPos);
    }
}

void ShowMonitor(Deck* d, const StreamPlan& p) {
    const RunTables& t = d->engine.tables;
    const int inputs = std::min(d->ps.inputs, d->engine.blockChannels);
    std::fputs("\r", stdout);
    int shown = 0;
    for (int k = 0; k < inputs; ++k) {
        if (!p.monitorAll && !t.armed[k]) continue;
        std::printf(kMonitorField, k + 1, ReportLevel(t.inputPeaks[k]));
        ++shown;
    }
    for (int i = 0; i < shown; ++i) std::fputc(' ', stdout);
    std::fflush(stdout);
}

// A monitor run reads a period, measures it and shows the peaks now and then.
void MonitorStep(Deck* d, const StreamPlan& p, LoopState* s) {
    if (!p.monitor) return;
    RunTables& t = d->engine.tables;
    const int32_t frames = std::min(p.period, kBlockFrames);
    const snd_pcm_sframes_t r = ReadCapture(d, s, s->captureSets[0], 0, frames);
    s->readPos += frames;
    s->monitorCount += frames;
    if (r == -EPIPE) CountXrun(d, s, Stream::kCapture);
    const int inputs = std::min(d->ps.inputs, d->engine.blockChannels);
    for (int k = 0; k < inputs; ++k) {
        if (!p.monitorAll && !t.armed[k]) continue;
        CheckPeak(k, frames, t.inputPeaks.data(), Block(s->captureSets[0], k), &s->intervalPeak, &s->peakChannel);
    }
    if (s->monitorCount > kMonitorShowFrames) {
        CheckStopKey(s);
        ShowMonitor(d, p);
        s->monitorCount = 0;
    }
}

// A recording ends when its take is complete; other runs when the
// block about to be read starts past the stop. A stop request ends any run.
bool StopReached(const StreamPlan& p, const LoopState& s) {
    if (s.takeComplete || s.stopRequested) return true;
    return !p.record && s.readPos - (kBlockFrames - 1) > p.stop;
}

// A recording stopped before its stop point: the frames of the capture block
// being filled go to the takes as well, after the block held for them, so
// each take ends where the run stopped.
void FinishStoppedCapture(Deck* d, const StreamPlan& p, LoopState* s) {
    if (!p.record || s->takeComplete || s->beforeCapture) return;
    const int64_t remaining = std::max<int64_t>(0, p.recordLength - s->recordedFrames);
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(remaining, s->captureFill));
    unsigned char* filled = s->captureSets[s->captureSet];
    if (count > 0 && d->ps.peak == 1) {
        RunTables& t = d->engine.tables;
        for (int i = 0; i < s->takeCount; ++i) {
            const int k = s->takeList[i];
            CheckPeak(k, count, t.inputPeaks.data(), Block(filled, k), &s->intervalPeak, &s->peakChannel);
        }
    }
    if (s->heldCount > 0) {
        WriteBlocks(d, s, s->heldSet, s->heldCount, filled, count);
        s->heldCount = 0;
    } else if (count > 0) {
        WriteBlocks(d, s, filled, count, nullptr, 0);
    }
    s->recordedFrames += count;
    s->captureFill = 0;
}

// Frames for the next write.
void NextFrames(Deck* d, const StreamPlan& p, LoopState* s) {
    if (p.play && p.record && s->beforeCapture) s->n = p.period;
    else if (p.play) s->n = Pcm().avail_update(d->dev.playback);
}
}  // namespace

int64_t CaptureThreshold(int32_t period, snd_pcm_uframes_t playBuffer, int32_t odcomp, bool recordAtPlayStart) {
    const int64_t periods = period > 0 ? static_cast<int64_t>(playBuffer / static_cast<snd_pcm_uframes_t>(period)) : 0;
    const int64_t compensation = recordAtPlayStart ? 0 : odcomp;
    return static_cast<int64_t>(period) * (periods + compensation) + kBlockFrames;
}

int32_t ClockInterval(int32_t clockMode, uint32_t sampleRate) {
    const uint32_t interval = clockMode == 2 ? sampleRate / 48 : sampleRate / 12;
    return static_cast<int32_t>(std::max<uint32_t>(interval, 1));
}

void RunStreamLoop(Deck* d, const StreamPlan& p, StreamTotals* totals) {
    LoopState s;
    BeforePass(d, p, &s);
    if (p.play || p.record) StartDiskCrew(&s.crew);
    StopKeyBegin(&s.stopKey);
    for (;;) {
        CaptureWait(d, p);
        LimitFrames(p, &s);
        PlaybackWait(d, p, s);
        ClockStep(d, p, &s);
        PlaybackStep(d, p, &s);
        CaptureStep(d, p, &s);
        MonitorStep(d, p, &s);
        if (StopReached(p, s)) break;
        NextFrames(d, p, &s);
    }
    StopKeyEnd(&s.stopKey);
    if (s.stopRequested) FinishStoppedCapture(d, p, &s);
    WriteHeldBlock(d, &s);   // a recording always writes it with the block after; this is a safeguard
    StopDiskCrew(&s.crew);
    totals->underruns = s.underruns;
    totals->overruns = s.overruns;
    totals->recordedFrames = s.recordedFrames;
    totals->stopped = s.stopRequested ? 1 : 0;
}
