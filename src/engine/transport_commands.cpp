// transport_commands.cpp: the command words that request a transport run.
#include "app/commands.h"
#include "app/deck.h"

int Cmd_Play(Deck*) { return 1; }
int Cmd_SoloPlay(Deck*) { return 1; }
int Cmd_Record(Deck*) { return 1; }
int Cmd_RecordOnly(Deck*) { return 1; }
int Cmd_RecordPreroll(Deck*) { return 1; }
int Cmd_Monitor(Deck*) { return 1; }
void PerformRun(Deck* d) { d->run = RunRequest{}; }
void RunTransport(Deck*) {}
void DeriveMeter(Deck*) {}
