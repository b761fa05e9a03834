// transport_buffers.cpp: the block sets allocated once for the program.
#include "engine/transport_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "core/deck.h"
#include "engine/disk_thread.h"
#include "io/sample_convert.h"

namespace {
const char* const kMsgRingsTooBig =
    "The run does not start: dbuf %.2f s needs %lld MB of memory for its disk rings; the largest dbuf that fits is "
    "%.2f s\n";
const char* const kMsgNoRingsFit =
    "The run does not start: dbuf %.2f s needs %lld MB of memory for its disk rings; not even the smallest dbuf "
    "(%.2f s) fits\n";

constexpr int kMaxRings = 2;           // a play ring and a capture ring
constexpr double kDbufStep = 0.01;     // seconds: dbuf is kept with two decimals
// Memory the rest of a run may still ask for once its rings are there (file
// buffers, header reads, the file threads' stacks), with a wide margin: rings
// that fit only without it would fail the run part way.
constexpr size_t kRunHeadroomBytes = size_t{32} << 20;

// 1 when the headroom can be had besides what is held now; nothing is kept.
int HeadroomLeft() {
    std::unique_ptr<unsigned char[]> room(new (std::nothrow) unsigned char[kRunHeadroomBytes]);
    return room ? 1 : 0;
}

// Grows one ring's memory to `bytes` when it is smaller; the old memory goes
// first, so that it counts towards the new. 1 = there, 0 = not to be had.
int GrowRing(std::unique_ptr<unsigned char[]>* memory, size_t* have, size_t bytes) {
    if (*have >= bytes) return 1;
    memory->reset();
    *have = 0;
    memory->reset(new (std::nothrow) unsigned char[bytes]);
    if (!*memory) return 0;
    *have = bytes;
    return 1;
}

// 1 when `rings` rings of `slots` block sets and the headroom can be had at
// once. Nothing is touched, so the try costs address space only, and only for
// a moment.
int RingsFit(int rings, int slots, size_t setBytes) {
    std::unique_ptr<unsigned char[]> held[kMaxRings];
    for (int r = 0; r < rings; ++r) {
        held[r].reset(new (std::nothrow) unsigned char[static_cast<size_t>(slots) * setBytes]);
        if (!held[r]) return 0;
    }
    return HeadroomLeft();
}

// The most slots below `wanted` for which the rings fit; 0 when not even the fewest do.
int LargestFittingSlots(int rings, int wanted, size_t setBytes) {
    int lo = RingSlots(0.0f, 1);   // the fewest slots a ring has
    if (lo >= wanted || !RingsFit(rings, lo, setBytes)) return 0;
    int hi = wanted - 1;           // lo fits; find the last that does
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (RingsFit(rings, mid, setBytes)) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

// The largest dbuf, in whole hundredths of a second, whose rings have at most `slots` slots.
double DbufForSlots(int slots, uint32_t rate) {
    double seconds = std::floor(static_cast<double>(slots) * kBlockFrames / rate / kDbufStep) * kDbufStep;
    while (seconds > 0 && RingSlots(static_cast<float>(seconds), rate) > slots) seconds -= kDbufStep;
    return std::min(seconds, static_cast<double>(kDbufMaxSeconds));
}
}  // namespace

void AllocateTransportBuffers(Deck* d) {
    const ProjectSettings& ps = d->ps;
    const int channels = std::clamp(std::max({ps.ch, ps.inputs, ps.outputs, 1}), 1, kMaxChannels);
    const size_t bytes = static_cast<size_t>(channels) * kBlockBytes;
    EngineState& e = d->engine;
    e.blockChannels = channels;
    e.setBytes = bytes;
    e.silentSet.reset(new unsigned char[bytes]());
    e.captureScratch.reset(new unsigned char[bytes]);
    e.silentBlock.assign(kBlockBytes, 0);
    e.scratchBlock.assign(kBlockBytes, 0);
    // Up to four blocks of each track per read, within 8 MB for all of them.
    constexpr size_t kWindowBudget = 8u << 20;
    const size_t blocks = std::clamp<size_t>(kWindowBudget / bytes, 1, 4);
    e.readWindowBytes = static_cast<int32_t>(blocks * kBlockBytes);
    e.readWindows.reset(new unsigned char[static_cast<size_t>(channels) * blocks * kBlockBytes]);
}

int ReserveRings(Deck* d, int play, int record) {
    EngineState& e = d->engine;
    const int rings = (play ? 1 : 0) + (record ? 1 : 0);
    if (rings == 0 || d->ps.sr == 0) return 1;
    const int slots = RingSlots(d->ps.dbuf, d->ps.sr);
    const size_t bytes = static_cast<size_t>(slots) * e.setBytes;
    if ((!play || GrowRing(&e.playRing, &e.playRingBytes, bytes)) &&
        (!record || GrowRing(&e.captureRing, &e.captureRingBytes, bytes)) && HeadroomLeft()) {
        return 1;
    }
    // Neither ring is kept: what is left is measured with both given back.
    e.playRing.reset();
    e.captureRing.reset();
    e.playRingBytes = e.captureRingBytes = 0;
    const long long needMb = static_cast<long long>((static_cast<double>(bytes) * rings + (1 << 20) - 1) / (1 << 20));
    const int fit = LargestFittingSlots(rings, slots, e.setBytes);
    const double dbuf = fit > 0 ? DbufForSlots(fit, d->ps.sr) : 0.0;
    if (dbuf >= kDbufMinSeconds) {
        std::printf(kMsgRingsTooBig, static_cast<double>(d->ps.dbuf), needMb, dbuf);
    } else {
        std::printf(kMsgNoRingsFit, static_cast<double>(d->ps.dbuf), needMb, static_cast<double>(kDbufMinSeconds));
    }
    std::fflush(stdout);
    return 0;
}
