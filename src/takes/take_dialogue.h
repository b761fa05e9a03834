// take_dialogue.h: what follows a recording that was not named in advance.
#pragma once

struct Deck;

// The take handling dialogue after a recording; returns when the user is done
// (the take kept, deleted, replaced, spliced or renamed). May leave a take
// audition in d->run, which the loop performs before coming back here.
// A take audition is played with auditionRun, the one way the dialogue reaches
// the transport.
using AuditionRun = void (*)(Deck*);
void TakeDialogue(Deck* d, AuditionRun auditionRun);
