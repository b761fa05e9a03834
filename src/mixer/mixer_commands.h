// mixer_commands.h: the mixer's command words, its view and its start-of-loop derivation.
// A handler gets the whole word as typed (d->word) and returns 1 when it ran.
#pragma once

struct Deck;

int Cmd_Export(Deck* d);              // "exp-i", "exp-s"
int Cmd_Mixer(Deck* d);               // "mix": enter or leave mixer mode
int Cmd_Bus(Deck* d);                 // "bus"
int Cmd_MixMode(Deck* d);             // "mod"
// In mixer mode: shows the mixer as needed, reads words, handles the mixer's own
// words and returns with the next word for the main dispatch in d->word.
void MixerTakeWord(Deck* d);
// Start of the loop: bus gains from the bus levels.
void DeriveMixer(Deck* d);
