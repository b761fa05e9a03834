// transport_buffers.cpp: the block sets allocated once for the program.
#include "engine/transport_buffers.h"

#include <algorithm>

#include "core/deck.h"
#include "io/sample_convert.h"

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
