// mixer_commands.cpp: the mixer's command words and the bus gains at the start of the loop.
#include "core/deck.h"
#include "mixer/export_mix.h"
#include "mixer/gains.h"

int Cmd_Export(Deck* d) {
    ExportMix(d, d->word == "exp-s" ? kExportSplit : kExportInterleaved);
    return 1;
}

// "mix" enters the mixer view, or leaves it when it is on.
int Cmd_Mixer(Deck* d) {
    if (d->mixerMode) {
        d->mixerMode = 0;
    } else {
        d->mixerMode = 1;
        d->word.clear();
    }
    return 1;
}

// Bus gains from the stored levels. A level beyond 15 dB or below -144 dB
// (a hand-edited param.txt) counts as that limit.
void DeriveMixer(Deck* d) {
    for (int b = 0; b < kBusCount; ++b) d->ps.busGain[b] = BusGainForLevel(d->ps.busvl[b]);
}
