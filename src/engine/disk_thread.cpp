// disk_thread.cpp: the rings' disk side: play files read ahead, takes written behind.
#include "engine/disk_thread.h"

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/deck.h"
#include "engine/stream_loop.h"
#include "engine/take_writer.h"
#include "engine/wait_slice.h"
#include "io/sample_convert.h"
#include "io/track_reader.h"

namespace {
constexpr int kMinRingSlots = 3;        // one in the audio thread's hands, one ready, one being filled
constexpr int kCrewMinFiles = 8;        // fewer files than this are not worth sharing
constexpr int kWriteBatch = 8;          // capture blocks a take gets in one write, at most …
constexpr int kBlocksPerWrite = 2;      // … and at least, while the run goes on
constexpr int kTakeParts = 64;          // pieces of one write: blocks and silence
constexpr long kIdleWaitNs = 100000000; // an idle thread looks again after 100 ms, or when woken

// A block published or a slot freed: the audio thread may be waiting for it.
void TellAudioThread(DiskThread* t) {
    if (t->semaphoresReady && t->audioWaiting.load(std::memory_order_seq_cst)) sem_post(&t->progress);
}

// Grows one ring's memory to `bytes` when it is smaller.
unsigned char* RingMemory(std::unique_ptr<unsigned char[]>* memory, size_t* have, size_t bytes) {
    if (*have < bytes) {
        memory->reset();
        memory->reset(new unsigned char[bytes]);
        *have = bytes;
    }
    return memory->get();
}

// One block's track reads, shared with the crew: the listed tracks read into
// `set`, punch-in channels silenced from the record start.
struct BlockReads {
    DiskThread* t;
    unsigned char* set;
    int64_t position;
};

// A block of the measuring signal from `at` (samples into it); silence
// before and after it.
void MeasureBlock(const std::vector<int32_t>& signal, int64_t at, unsigned char* block) {
    std::array<int32_t, kBlockFrames> values{};
    const auto size = static_cast<int64_t>(signal.size());
    for (int64_t i = 0; i < kBlockFrames; ++i)
        if (at + i >= 0 && at + i < size) values[static_cast<size_t>(i)] = signal[static_cast<size_t>(at + i)];
    NUM24MONO_TO_CHAR_LIMIT(values.data(), block, kBlockFrames);
}

// The capture blocks [first, first + count) of input k, with the silence
// they owe, appended to a measuring run's sink (its room reserved).
void KeepMeasured(BlockRing& ring, uint64_t first, int count, int k, std::vector<int32_t>* sink) {
    std::array<int32_t, kBlockFrames> values{};
    for (int j = 0; j < count; ++j) {
        const SlotLabel& label = SlotLabelAt(ring, first + j);
        sink->insert(sink->end(), static_cast<size_t>(label.silenceBefore), 0);
        CHAR_TO_NUM32(ChannelBlock(SlotSet(ring, first + j), k), values.data(), label.frames);
        sink->insert(sink->end(), values.begin(), values.begin() + label.frames);
    }
}

void ReadListedTracks(void* context, int from, int to) {
    const BlockReads& r = *static_cast<BlockReads*>(context);
    const DiskJob& job = r.t->job;
    RunTables& tables = *job.tables;
    const int inputs = job.inputs;
    const int32_t windowFrames = job.readWindowBytes / kBytesPerSample;
    for (int i = from; i < to; ++i) {
        const int k = r.t->trackList[i];
        unsigned char* block = ChannelBlock(r.set, k);
        if (k == job.signalChannel && job.signal) {
            MeasureBlock(*job.signal, r.position - job.signalStart, block);
            continue;
        }
        ReadTrackBlock(tables.playFiles[k], tables.playAttr[k], r.position, tables.takeOffset[k], block,
                       job.readWindows + static_cast<size_t>(k) * job.readWindowBytes, windowFrames,
                       &r.t->windows[k]);
        if (job.record && k < inputs && tables.punchIn[k] && job.recordStart - r.position <= kBlockFrames - 1) {
            const int64_t from0 = std::max<int64_t>(0, job.recordStart - r.position);
            std::memset(block + kBytesPerSample * from0, 0, static_cast<size_t>(kBytesPerSample * (kBlockFrames - from0)));
        }
    }
}

// The next play block into the ring, unless the ring is full or nothing past
// here is needed. A block the audio thread has already gone by is never read.
int ReadOnePlayBlock(DiskThread* t) {
    if (!t->playing || RingFree(t->play) == 0) return 0;
    t->nextPosition = std::max(t->nextPosition, t->wanted.load(std::memory_order_acquire));
    if (t->nextPosition > t->lastPosition) return 0;
    const uint64_t head = t->play.head.load(std::memory_order_relaxed);
    unsigned char* set = SlotSet(t->play, head);
    BlockReads reads{t, set, t->nextPosition};
    ShareWork(&t->crew, ReadListedTracks, &reads, t->trackCount, kCrewMinFiles);
    SlotLabelAt(t->play, head).position = t->nextPosition;
    RingPublish(&t->play);
    TellAudioThread(t);
    t->nextPosition += kBlockFrames;
    return 1;
}

// The capture blocks [first, first + count) of the ring, for the listed takes
// [from, to): each take gets its silence and its samples of every block in as
// few writes as the parts allow.
struct BatchWrites {
    DiskThread* t;
    uint64_t first;
    int count;
};

void WriteListedTakes(void* context, int from, int to) {
    const BatchWrites& w = *static_cast<BatchWrites*>(context);
    BlockRing& ring = w.t->capture;
    RunTables* tables = w.t->job.tables;
    auto* silence = const_cast<unsigned char*>(w.t->job.silentBlock);   // only ever read: iovec wants it plain
    for (int i = from; i < to; ++i) {
        const int k = w.t->takeList[i];
        if (k == w.t->job.sinkChannel && w.t->job.sink) {
            KeepMeasured(w.t->capture, w.first, w.count, k, w.t->job.sink);
            continue;
        }
        std::array<iovec, kTakeParts> parts;
        int used = 0;
        auto add = [&](unsigned char* bytes, int64_t frames) {
            if (used == kTakeParts) {
                WriteTakeParts(tables, k, parts.data(), used);
                used = 0;
            }
            parts[used++] = {bytes, static_cast<size_t>(frames) * kBytesPerSample};
        };
        for (int j = 0; j < w.count; ++j) {
            const SlotLabel& label = SlotLabelAt(ring, w.first + j);
            for (int64_t left = label.silenceBefore; left > 0; left -= kBlockFrames)
                add(silence, std::min<int64_t>(left, kBlockFrames));
            if (label.frames > 0) add(ChannelBlock(SlotSet(ring, w.first + j), k), label.frames);
        }
        if (used > 0) WriteTakeParts(tables, k, parts.data(), used);
    }
}

// The capture blocks waiting, a batch at a time, once there are at least
// `least` of them (two while the run goes on: each take gets two blocks a
// write; one when the run is over). Returns the blocks written.
int WriteReadyTakes(DiskThread* t, int least) {
    if (!t->recording) return 0;
    int written = 0;
    for (;;) {
        const int ready = RingReady(t->capture);
        const int count = ready < least ? 0 : std::min(ready, kWriteBatch);
        if (count == 0) return written;
        BatchWrites writes{t, t->capture.tail.load(std::memory_order_relaxed), count};
        ShareWork(&t->crew, WriteListedTakes, &writes, t->takeCount, kCrewMinFiles);
        for (int j = 0; j < count; ++j) RingRelease(&t->capture);
        TellAudioThread(t);
        written += count;
    }
}

void* DiskMain(void* arg) {
    DiskThread* t = static_cast<DiskThread*>(arg);
    for (;;) {
        const bool finishing = t->finish.load(std::memory_order_acquire) != 0;
        if (finishing) break;
        if (DiskWorkNow(t) > 0) continue;
        WaitSlice(&t->wake, kIdleWaitNs);
    }
    WriteReadyTakes(t, 1);
    return nullptr;
}
}  // namespace

int RingSlots(float seconds, uint32_t rate) {
    const double frames = std::max(0.0, static_cast<double>(seconds)) * rate;
    const double blocks = std::ceil(frames / kBlockFrames);
    return static_cast<int>(std::clamp(blocks, static_cast<double>(kMinRingSlots), static_cast<double>(INT_MAX / 2)));
}

void PrepareDiskThread(Deck* d, const StreamPlan& p, DiskThread* t) {
    EngineState& e = d->engine;
    t->job.tables = &e.tables;
    t->job.readWindows = e.readWindows.get();
    t->job.readWindowBytes = e.readWindowBytes;
    t->job.silentBlock = e.silentBlock.data();
    t->job.inputs = std::min(d->ps.inputs, e.blockChannels);
    t->job.record = p.record;
    t->job.recordStart = p.recordStart;
    const RunRequest& rq = d->run;
    const bool measuring = rq.measureSignal && rq.measureSink;
    t->job.signal = measuring ? rq.measureSignal : nullptr;
    t->job.signalChannel = measuring ? rq.measureOutput - 1 : -1;
    t->job.signalStart = p.startPos;
    t->job.sink = measuring ? rq.measureSink : nullptr;
    t->job.sinkChannel = measuring ? rq.measureInput - 1 : -1;
    t->playing = p.play != 0;
    t->recording = p.record != 0;
    const RunTables& tables = e.tables;
    t->trackCount = 0;
    t->takeCount = 0;
    const int tracks = std::min(d->ps.ch, e.blockChannels);
    for (int k = 0; k < tracks; ++k)
        if (tables.playing[k]) t->trackList[t->trackCount++] = k;
    const int inputs = std::min(d->ps.inputs, e.blockChannels);
    for (int k = 0; k < inputs; ++k)
        if (tables.armed[k]) t->takeList[t->takeCount++] = k;
    t->windows.fill(ReadWindow{});

    const int slots = RingSlots(d->ps.dbuf, d->ps.sr);
    const size_t bytes = static_cast<size_t>(slots) * e.setBytes;
    if (t->playing) {
        unsigned char* memory = RingMemory(&e.playRing, &e.playRingBytes, bytes);
        // Channels without a track stay silent in every slot.
        std::memset(memory, 0, bytes);
        ResetRing(&t->play, memory, e.setBytes, slots);
        t->nextPosition = p.startPos;
        t->wanted.store(p.startPos, std::memory_order_relaxed);
        // A recording plays on until its take is complete, wherever that falls.
        t->lastPosition = p.record ? INT64_MAX : p.stop + kBlockFrames;
        while (ReadOnePlayBlock(t) > 0) {}
    }
    if (t->recording) {
        unsigned char* memory = RingMemory(&e.captureRing, &e.captureRingBytes, bytes);
        // Touched now, so the audio thread never waits for a fresh page.
        std::memset(memory, 0, bytes);
        ResetRing(&t->capture, memory, e.setBytes, slots);
    }
}

int StartDiskThread(DiskThread* t) {
    t->running = false;
    t->finish.store(0, std::memory_order_relaxed);
    if (!t->playing && !t->recording) return 0;
    if (sem_init(&t->wake, 0, 0) != 0) return 0;
    if (sem_init(&t->progress, 0, 0) != 0) {
        sem_destroy(&t->wake);
        return 0;
    }
    t->semaphoresReady = true;
    StartDiskCrew(&t->crew);
    t->running = StartFileThread(&t->thread, DiskMain, t) == 0;
    return t->running ? 1 : 0;
}

int DiskWorkNow(DiskThread* t) {
    int moved = 0;
    for (;;) {
        const int step = WriteReadyTakes(t, kBlocksPerWrite) + ReadOnePlayBlock(t);
        if (step == 0) return moved;
        moved += step;
    }
}

void WakeDiskThread(DiskThread* t) {
    if (t->semaphoresReady) sem_post(&t->wake);
}

int WaitForDiskProgress(DiskThread* t, long timeoutNs) {
    if (!t->running) return 1;
    t->audioWaiting.store(1, std::memory_order_seq_cst);
    WakeDiskThread(t);
    const int posted = WaitSlice(&t->progress, timeoutNs);
    t->audioWaiting.store(0, std::memory_order_relaxed);
    return posted;
}

void StopDiskThread(DiskThread* t) {
    if (t->running) {
        t->finish.store(1, std::memory_order_release);
        WakeDiskThread(t);
        pthread_join(t->thread, nullptr);
        t->running = false;
    } else {
        WriteReadyTakes(t, 1);
    }
    StopDiskCrew(&t->crew);
    if (t->semaphoresReady) {
        sem_destroy(&t->wake);
        sem_destroy(&t->progress);
        t->semaphoresReady = false;
    }
    t->recording = false;
    t->playing = false;
}

DiskThread::~DiskThread() { StopDiskThread(this); }
