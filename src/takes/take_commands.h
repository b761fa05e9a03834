// take_commands.h: the take handling's start-of-loop derivation.
// A handler gets the whole word as typed (d->word) and returns 1 when it ran.
#pragma once

struct Deck;

// Start of the loop: crossfade lengths from the xfade setting.
void DeriveTakes(Deck* d);
