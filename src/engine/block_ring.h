// block_ring.h: a ring of block sets between the audio thread and the disk
// thread, one writer and one reader, no lock.
//
// Each slot is a whole block set (blockChannels × 4,096 packed frames) plus a
// small label. The writer fills the slot at `head`, then publishes it; the
// reader uses the slot at `tail`, then releases it. The counters only grow, so
// head - tail is what the ring holds. A publish stores with release order
// after the slot's bytes and label are written, and the reader loads with
// acquire order before it reads them; the same pairing runs the other way for
// a release. Memory comes from the caller and is never reallocated during a run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/limits.h"

// Channel `channelIndex`'s block in a block set (channel after channel, 4,096
// packed frames each).
inline unsigned char* ChannelBlock(unsigned char* set, int channelIndex) {
    return set + static_cast<size_t>(channelIndex) * kBlockBytes;
}

// What a slot holds besides its samples.
struct SlotLabel {
    int64_t position = 0;        // playback: time line position of the block's first frame
    int64_t silenceBefore = 0;   // capture: frames of silence each take gets before this block
    int32_t frames = 0;          // capture: frames of the block that go to the takes
};

struct BlockRing {
    unsigned char* memory = nullptr;   // slots × setBytes, owned by the caller
    size_t setBytes = 0;
    int slots = 0;
    std::vector<SlotLabel> labels;     // one per slot, sized before the run
    std::atomic<uint64_t> head{0};     // slots published so far
    std::atomic<uint64_t> tail{0};     // slots released so far
};

// Points the ring at `memory` (slots × setBytes bytes) and empties it.
inline void ResetRing(BlockRing* r, unsigned char* memory, size_t setBytes, int slots) {
    r->memory = memory;
    r->setBytes = setBytes;
    r->slots = slots;
    r->labels.assign(static_cast<size_t>(slots), SlotLabel{});
    r->head.store(0, std::memory_order_relaxed);
    r->tail.store(0, std::memory_order_relaxed);
}

inline unsigned char* SlotSet(const BlockRing& r, uint64_t index) {
    return r.memory + static_cast<size_t>(index % static_cast<uint64_t>(r.slots)) * r.setBytes;
}

inline SlotLabel& SlotLabelAt(BlockRing& r, uint64_t index) {
    return r.labels[static_cast<size_t>(index % static_cast<uint64_t>(r.slots))];
}

// The writer's side: free slots, and the publish of the one at head.
inline int RingFree(const BlockRing& r) {
    const uint64_t head = r.head.load(std::memory_order_relaxed);
    const uint64_t tail = r.tail.load(std::memory_order_acquire);
    return r.slots - static_cast<int>(head - tail);
}

inline void RingPublish(BlockRing* r) {
    r->head.store(r->head.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// The reader's side: slots ready, and the release of the one at tail.
inline int RingReady(const BlockRing& r) {
    const uint64_t tail = r.tail.load(std::memory_order_relaxed);
    const uint64_t head = r.head.load(std::memory_order_acquire);
    return static_cast<int>(head - tail);
}

inline void RingRelease(BlockRing* r) {
    r->tail.store(r->tail.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}
