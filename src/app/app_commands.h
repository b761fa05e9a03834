// app_commands.h: the command words the command shell handles itself.
// Each takes the deck, reads d->word as typed and returns 1 when it ran.
#pragma once

struct Deck;

int Cmd_FunctionList(Deck* d);     // "+", "h": the full function list, then wait for 'c'
int Cmd_Save(Deck* d);             // "s": write the complete param.txt
int Cmd_Exit(Deck* d);             // "x": exit request, performed by the next cycle
// r_NAME, R_NAME, ri_NAME: the text after the first "_" becomes the pending take
// name and d->word is cut at that "_", so the dispatch goes on with "r", "R", "ri".
int Cmd_TakeName(Deck* d);

// Settings dialogues (settings_dialogues.cpp).
int Cmd_Options(Deck* d);          // "opt"
int Cmd_Safe(Deck* d);             // "safe"
int Cmd_MeterRange(Deck* d);       // "mtr"
int Cmd_Crossfade(Deck* d);        // "cf"
int Cmd_Preroll(Deck* d);          // "pre"
int Cmd_AuditionLength(Deck* d);   // "aa"
int Cmd_Solo(Deck* d);             // "so"

// Calibration (calibrate.cpp).
int Cmd_Calibrate(Deck* d);        // "cal": measure a loopback's round trip, set lat

// List selection (list_selection.cpp).
int Cmd_PlayListFile(Deck* d);     // "pf"
int Cmd_RecordListFile(Deck* d);   // "rf"
