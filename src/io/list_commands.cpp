// list_commands.cpp: the 'lr' and 'lp' listings of the command loop.
#include "app/commands.h"
#include "app/deck.h"

int Cmd_ListArm(Deck*) { return 1; }
