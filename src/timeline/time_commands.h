// time_commands.h: the timeline's command words (points, nudges, auditions of a
// point, copies, locate points, ranges, tempo) and its start-of-loop derivation.
// A handler gets the whole word as typed (d->word) and returns 1 when it ran.
#pragma once

struct Deck;

int Cmd_SetPointPrompt(Deck* d);      // "i", "o", "e"
int Cmd_SetPointFromWord(Deck* d);    // i12.5, o30, e4 (measure.beat in tempo mode)
int Cmd_Jump(Deck* d);                // "j", "J"
int Cmd_Nudge(Deck* d);               // "n" "b" "N" "B" "no" "bo" "ne" "be"
int Cmd_NudgeAmount(Deck* d);         // "nn"
int Cmd_PointAudition(Deck* d);       // "ai" "ao" "ae": sets points and a run request
int Cmd_TimeCopy(Deck* d);            // "i.e" … "m.e"
int Cmd_LocateStore(Deck* d);         // contains ".l"
int Cmd_LocateRecall(Deck* d);        // contains "l."
int Cmd_LocateList(Deck* d);          // "ll"
int Cmd_RangeStore(Deck* d);          // "io."
int Cmd_RangeRecall(Deck* d);         // ".io"
int Cmd_RangeEdit(Deck* d);           // "lio"
int Cmd_Tempo(Deck* d);               // "tempo"
int Cmd_LongestFile(Deck* d);         // "f"
// Start of the loop: points, locate points and ranges rounded to the period,
// nudge and audition lengths.
void DeriveTimeline(Deck* d);
