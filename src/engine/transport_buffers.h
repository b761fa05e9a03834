// transport_buffers.h: the block sets a run moves audio through, allocated once.
#pragma once

struct Deck;
// Allocates the block sets once for the larger of ch, inputs and outputs channels.
void AllocateTransportBuffers(Deck* d);

// The disk rings of a run, `dbuf` seconds of block sets for each direction it
// streams (`play`, `record`), allocated without throwing before anything of the
// run is made: the disk thread then finds them there. Rings that would not fit
// are not a crash in the middle of the run but a refusal before it.
// 1 = the rings are there (or the run needs none), 0 = refused: one line names
// the memory they need and the largest dbuf that fits, and no ring is kept.
int ReserveRings(Deck* d, int play, int record);
