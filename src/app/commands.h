// commands.h: the handlers the dispatch table calls, one per command word or
// family, and the start-of-loop derivations. Each subsystem defines its own in
// src/<subsystem>/*_commands.cpp. A handler gets the whole word as typed
// (d->word) and returns 1 when it ran.
#pragma once

struct Deck;

// --- timeline (src/timeline/time_commands.cpp) ---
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

// --- engine (src/engine/transport_commands.cpp) ---
int Cmd_Play(Deck* d);                // "p"
int Cmd_SoloPlay(Deck* d);            // "sp"
int Cmd_Record(Deck* d);              // "r"
int Cmd_RecordOnly(Deck* d);          // "R"
int Cmd_RecordPreroll(Deck* d);       // "ri"
int Cmd_Monitor(Deck* d);             // "ma", "mr"
// Performs the pending run request (d->run.run == kRunGo), then the take handling
// after a recording that was not named in advance, and clears the request.
// Called by the command loop. (The exit request is the loop's own.)
void PerformRun(Deck* d);
// One transport run of whatever d->run asks (preparation, streaming loop, the
// restores and reports after it), without take handling. The take dialogue
// calls it for a take audition.
void RunTransport(Deck* d);
// Start of the loop: meter range and decay from the meter setting.
void DeriveMeter(Deck* d);

// --- io (src/io/list_commands.cpp) ---
int Cmd_ListArm(Deck* d);             // "lr", "lp" with their 'c' wait

// --- mixer (src/mixer/mixer_commands.cpp) ---
int Cmd_Export(Deck* d);              // "exp-i", "exp-s"
int Cmd_Mixer(Deck* d);               // "mix": enter or leave mixer mode
int Cmd_Bus(Deck* d);                 // "bus"
int Cmd_MixMode(Deck* d);             // "mod"
// In mixer mode: shows the mixer as needed, reads words, handles the mixer's own
// words and returns with the next word for the main dispatch in d->word.
void MixerTakeWord(Deck* d);
// Start of the loop: bus gains from the bus levels.
void DeriveMixer(Deck* d);

// --- takes (src/takes/take_commands.cpp) ---
// Start of the loop: crossfade lengths from the xfade setting.
void DeriveTakes(Deck* d);
