// mix_mode_dialogue.cpp: the 'mod' dialogue that shows and chooses the mix mode.
#include <cstdio>
#include <string>

#include "core/console.h"
#include "core/deck.h"
#include "core/mix_mode.h"
#include "mixer/mixer_commands.h"

namespace {
const char* const kCurrentMode = "\nCurrently using mixmode [%i]:\n";
const char* const kSelect = "Select a mix mode";

// Per mode: what it does now, and what choosing it would do. Row = mode.
const char* const kPresent[4] = {
    "'0'  Playback = channels are using direct outputs only.\n"
    "     Export   = all channels will be routed to the master. No busses.\n",
    "'1'  Playback = all channels are routed to outputs 1 and 2. No busses.\n"
    "     Export   = all channels will be routed to the master. No busses.\n",
    "'2'  Playback = channels are routed through multiple output busses.\n"
    "     Export   = all channels will be routed to the master. No busses.\n",
    "'3'  Playback = busses are routed to outputs 1 and 2.\n"
    "     Export   = busses will be sent to the master.\n",
};
// Indexed by mode, as kPresent is: both need a row for each value from kMixDirect to
// kMixBusStereo, in that order.
const char* const kOffer[4] = {
    "'0'  Playback = assign channels to direct outputs only.\n"
    "     Export   = route all channels to the master.  No busses.\n",
    "'1'  Playback = route all channels to outputs 1 and 2.\n"
    "     Export   = route all channels to the master. No busses.\n",
    "'2'  Playback = route channels to multiple output busses.\n"
    "     Export   = route all channels to the master. No busses.\n",
    "'3'  Playback = route busses to outputs 1 and 2.\n"
    "     Export   = route busses to the master.\n",
};
}  // namespace

// Only ps.mix changes here. PrepareMixForRun works out the channel gains and the bus count from it
// when a run is set up, and d->word still holds the chosen digit on return.
int Cmd_MixMode(Deck* d) {
    const int mode = d->ps.mix;
    std::printf(kCurrentMode, mode);
    // The check keeps a mode outside 0 to 3 from indexing past the table. Such a mode still shows
    // in the heading, and the loop below then offers all four rows.
    if (mode >= kMixDirect && mode <= kMixBusStereo) std::puts(kPresent[mode]);
    for (int m = kMixDirect; m <= kMixBusStereo; ++m)
        if (m != mode) std::puts(kOffer[m]);
    std::puts("");
    std::puts(kSelect);
    // The loop ends only on a single digit from 0 to 3. Words such as "12" or "x" are passed over
    // silently, and the current mode's own digit keeps it.
    for (;;) {
        ReadWord(&d->word);
        const std::string& w = d->word;
        if (w.size() == 1 && w[0] >= '0' && w[0] <= '3') {
            d->ps.mix = w[0] - '0';
            return 1;
        }
    }
}
