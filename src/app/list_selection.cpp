// list_selection.cpp: choosing the play list and record list files ("pf", "rf").
#include "app/app_commands.h"
#include "app/deck.h"

int Cmd_PlayListFile(Deck*) { return 1; }
int Cmd_RecordListFile(Deck*) { return 1; }
