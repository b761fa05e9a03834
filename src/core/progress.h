// progress.h: the "\r<what>: 42 %" line of a long file operation, shown in place
// as the work goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct Progress {
    std::string what;                 // "Export Progress", "Splicing a.wav into b.wav"
    int64_t total = 0;                // units of work in all (frames, bytes)
    int64_t done = 0;
    double afterSeconds = 0;          // no line before the work has run this long
    std::chrono::steady_clock::time_point start{};
    int shown = 0;                    // a line was printed
};

// Starts a count of `total` units. A work that ends within afterSeconds shows no
// line at all.
void StartProgress(Progress* p, const std::string& what, int64_t total, double afterSeconds);

// Counts `units` more and shows the line once afterSeconds have passed. Call it
// per block of work, never per sample.
void AdvanceProgress(Progress* p, int64_t units);

// Shows the line for `done` units as it is (no wait, no count kept).
void ShowProgress(const Progress& p, int64_t done);

// Ends a line that was shown with its last count (100 % when the work is
// done) and a newline; prints nothing when no line was shown.
void EndProgress(Progress* p);

// A take operation longer than this shows its progress.
constexpr double kTakeProgressAfterSeconds = 1.0;
