// engine_state.h: what the audio engine keeps for the life of the program
// (block sets, meter state, last run's counts). Owned by src/engine.
#pragma once

#include <cstdint>
#include <vector>

struct EngineState {
    // Four block sets of ch × 4,096 packed frames, allocated once when the
    // command loop starts (AllocateTransportBuffers) and zeroed at each run.
    std::vector<unsigned char> playSet1, playSet2, captureSet1, captureSet2;
};

struct Deck;
// Allocates the block sets once for ch channels.
void AllocateTransportBuffers(Deck* d);
