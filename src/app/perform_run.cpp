// perform_run.cpp: a transport run, then the take handling of its recording.
#include "app/perform_run.h"

#include "core/deck.h"
#include "engine/transport_run.h"
#include "takes/take_dialogue.h"

void PerformRun(Deck* d) {
    if (d->run.run != kRunGo) return;
    RunTransport(d);
    // The take handling starts from a clean request: a take audition sets its own.
    d->run = RunRequest{};
    EngineState& e = d->engine;
    if (e.lastRunRecorded) {
        if (e.lastRunNamed) {
            d->takes.pendingName.clear();
            d->takes.hasPendingName = 0;
        } else {
            TakeDialogue(d, RunTransport);
        }
    }
    d->run = RunRequest{};
}
