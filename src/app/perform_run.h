// perform_run.h: a transport run, then the take handling of its recording.
#pragma once

struct Deck;

// Performs the pending run request (d->run.run == kRunGo), then the take handling
// after a recording that was not named in advance, and clears the request.
// Called by the command loop. (The exit request is the loop's own.)
void PerformRun(Deck* d);
