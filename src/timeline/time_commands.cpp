// time_commands.cpp: the command words that set, move, copy and store time points.
#include "app/commands.h"
#include "app/deck.h"

int Cmd_SetPointPrompt(Deck*) { return 1; }
int Cmd_SetPointFromWord(Deck*) { return 1; }
int Cmd_Jump(Deck*) { return 1; }
int Cmd_Nudge(Deck*) { return 1; }
int Cmd_NudgeAmount(Deck*) { return 1; }
int Cmd_PointAudition(Deck*) { return 1; }
int Cmd_TimeCopy(Deck*) { return 1; }
int Cmd_LocateStore(Deck*) { return 1; }
int Cmd_LocateRecall(Deck*) { return 1; }
int Cmd_LocateList(Deck*) { return 1; }
int Cmd_RangeStore(Deck*) { return 1; }
int Cmd_RangeRecall(Deck*) { return 1; }
int Cmd_RangeEdit(Deck*) { return 1; }
int Cmd_Tempo(Deck*) { return 1; }
int Cmd_LongestFile(Deck*) { return 1; }
void DeriveTimeline(Deck*) {}
