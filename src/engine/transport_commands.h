// transport_commands.h: the command words that request a transport run, the
// restore after "ri", and the meter's start-of-loop derivation.
// A handler gets the whole word as typed (d->word) and returns 1 when it ran.
#pragma once

struct Deck;

int Cmd_Play(Deck* d);                // "p"
int Cmd_SoloPlay(Deck* d);            // "sp"
int Cmd_Record(Deck* d);              // "r"
int Cmd_RecordOnly(Deck* d);          // "R"
int Cmd_RecordPreroll(Deck* d);       // "ri"
int Cmd_Monitor(Deck* d);             // "ma", "mr"
// Start of the loop: meter range and decay from the meter setting.
void DeriveMeter(Deck* d);
