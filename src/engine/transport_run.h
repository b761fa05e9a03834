// transport_run.h: one transport run of whatever the run request asks.
#pragma once

struct Deck;

// One transport run of d->run (preparation, streaming loop, the restores and
// reports after it), without take handling: the command loop follows a
// recording with the take dialogue, which calls this for a take audition.
void RunTransport(Deck* d);
