// engine_state.cpp: the block sets allocated once for the program.
#include "engine/engine_state.h"

#include "app/deck.h"

void AllocateTransportBuffers(Deck*) {}
