// stop_checks.h: the checks a recording passes before it rolls.
#pragma once

struct Deck;

// Runs the stop checks on the current points in order; each failing check prints
// its message and waits for "c". 1 = the recording may start, 0 = refused.
int StopChecks(Deck* d);
