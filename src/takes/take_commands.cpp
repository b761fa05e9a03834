// take_commands.cpp: start-of-loop values of take handling.
#include "app/commands.h"
#include "app/deck.h"

void DeriveTakes(Deck*) {}
