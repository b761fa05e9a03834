// take_dialogue.cpp: the take handling dialogue.
#include "takes/take_dialogue.h"

#include "app/deck.h"

void TakeDialogue(Deck*) {}
