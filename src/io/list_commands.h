// list_commands.h: the listing of what plays and what is armed.
// A handler gets the whole word as typed (d->word) and returns 1 when it ran.
#pragma once

struct Deck;

int Cmd_ListArm(Deck* d);             // "lr", "lp" with their 'c' wait
