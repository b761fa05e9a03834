// transport_buffers.h: the block sets a run moves audio through, allocated once.
#pragma once

struct Deck;
// Allocates the block sets once for the larger of ch, inputs and outputs channels.
void AllocateTransportBuffers(Deck* d);
