// progress_test.cpp: the in-place progress line: shown only once the work has
// run long enough, counted per block, ended with its last count and a newline.
#include "core/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs one progress line from start to end and returns the raw bytes printed, carriage returns
// included, so that each redraw can be compared. The capture spans EndProgress too, because that
// call prints the closing line; n must match the length of steps.
std::string Counted(double afterSeconds, int64_t total, const int64_t* steps, int n) {
    testing::internal::CaptureStdout();
    Progress p;
    StartProgress(&p, "Padding t.wav", total, afterSeconds);
    for (int i = 0; i < n; ++i) AdvanceProgress(&p, steps[i]);
    EndProgress(&p);
    return testing::internal::GetCapturedStdout();
}

TEST(Progress, ShownFromTheStartWhenNoWaitIsAsked) {
    const int64_t steps[] = {1, 1, 2};
    EXPECT_EQ(Counted(0, 4, steps, 3),
              "\rPadding t.wav: 25 %\rPadding t.wav: 50 %\rPadding t.wav: 100 %\rPadding t.wav: 100 %\n");
}

TEST(Progress, AShortWorkShowsNothing) {
    const int64_t steps[] = {1, 1, 2};
    // An hour's wait is never reached here, so EndProgress must stay silent as well, without a
    // stray newline.
    EXPECT_EQ(Counted(3600, 4, steps, 3), "");
}

TEST(Progress, AnUnfinishedWorkEndsWithItsLastCount) {
    const int64_t steps[] = {1};
    EXPECT_EQ(Counted(0, 4, steps, 1), "\rPadding t.wav: 25 %\rPadding t.wav: 25 %\n");
}

TEST(Progress, TheLineNeverPassesAHundred) {
    const int64_t steps[] = {10};
    // 10 of 4 would be 250 %, so the figure is capped.
    EXPECT_EQ(Counted(0, 4, steps, 1), "\rPadding t.wav: 100 %\rPadding t.wav: 100 %\n");
}

TEST(Progress, ShowProgressIsTheExportLine) {
    Progress p;
    StartProgress(&p, "Export Progress", 8, 0);
    testing::internal::CaptureStdout();
    ShowProgress(p, 3);
    // 3 of 8 is 37.5 %, printed rounded as 38.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\rExport Progress: 38 %");
}

}  // namespace
