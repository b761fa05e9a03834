// run_report.h: what a transport run prints before and after its pass.
#pragma once

#include <cstdint>

struct Deck;
struct StreamPlan;
struct StreamTotals;

// The run messages ("Playing...", "Recording..." …), one line each, in order.
void PrintRunMessages(const Deck* d, const StreamPlan& plan);

// The run's start and stop times (seconds, or measure.beat in tempo mode).
void PrintRunTimes(const Deck* d, const StreamPlan& plan);

// "Input Channel Peaks:" and one line per armed input.
void PrintInputPeaks(const Deck* d);

// The underrun and overrun counts, each only when not 0, then for each
// direction whose time line broke (xruns, late disk blocks) one line with what
// it cost (the track frames of the run that did not play, the silence in the
// takes) and where, on the project's time line as the clock shows it.
void PrintXrunCounts(const Deck* d, const StreamPlan& plan, const StreamTotals& totals);
