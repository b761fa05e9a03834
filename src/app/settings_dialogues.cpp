// settings_dialogues.cpp: the small settings dialogues of the command loop.
#include "app/app_commands.h"
#include "app/deck.h"

int Cmd_Options(Deck* d) { d->mixerMode = 0; return 1; }
int Cmd_Safe(Deck*) { return 1; }
int Cmd_MeterRange(Deck*) { return 1; }
int Cmd_Crossfade(Deck*) { return 1; }
int Cmd_Preroll(Deck*) { return 1; }
int Cmd_AuditionLength(Deck*) { return 1; }
int Cmd_Solo(Deck*) { return 1; }
