// mixer_commands.cpp: the mixer's command words and its view.
#include "app/commands.h"
#include "app/deck.h"

int Cmd_Export(Deck*) { return 1; }
int Cmd_Mixer(Deck* d) { d->mixerMode = 0; return 1; }
int Cmd_Bus(Deck*) { return 1; }
int Cmd_MixMode(Deck*) { return 1; }
void MixerTakeWord(Deck* d) { d->mixerMode = 0; }
void DeriveMixer(Deck*) {}
