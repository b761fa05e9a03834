// progress.cpp: the in-place progress line of long file operations.
#include "core/progress.h"

#include <cstdio>

namespace {
// StartProgress resets the caller's count and clock, AdvanceProgress adds to the count and redraws
// the line once the wait is over, and EndProgress finishes a line that was shown.
const char* const kProgressLine = "\r%s: %.0f %%";
}  // namespace

void StartProgress(Progress* p, const std::string& what, int64_t total, double afterSeconds) {
    p->what = what;
    p->total = total;
    p->done = 0;
    p->afterSeconds = afterSeconds;
    p->start = std::chrono::steady_clock::now();
    p->shown = 0;
}

void ShowProgress(const Progress& p, int64_t done) {
    // A total of 0 counts as finished and avoids a division by zero; 1,024 of 4,096 gives 25 %.
    const double part = p.total > 0 ? static_cast<double>(done) / static_cast<double>(p.total) : 1.0;
    std::printf(kProgressLine, p.what.c_str(), 100.0 * part);
    std::fflush(stdout);
}

void AdvanceProgress(Progress* p, int64_t units) {
    p->done += units;
    if (!p->shown) {
        const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - p->start;
        if (ran.count() < p->afterSeconds) return;
    }
    p->shown = 1;
    // Capped at the total, so overshooting units never show above 100 %.
    ShowProgress(*p, p->done < p->total ? p->done : p->total);
}

void EndProgress(Progress* p) {
    if (!p->shown) return;
    ShowProgress(*p, p->done < p->total ? p->done : p->total);
    std::putchar('\n');
    p->shown = 0;
}
