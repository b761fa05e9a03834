// stop_checks.h: the checks a recording passes before it rolls.
#pragma once

#include "core/run_request.h"

struct Deck;

// Runs the stop checks on the current points in order; each failing check prints
// its message and waits for "c". 1 = the recording may start, 0 = refused.
int StopChecks(Deck* d);

// The same checks on the points of a run of its own.
int StopChecksOn(const RunPoints& points);
