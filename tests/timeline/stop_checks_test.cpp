// stop_checks_test.cpp: the messages and 'c' waits before a recording.
#include "timeline/stop_checks.h"

#include <gtest/gtest.h>

#include "core/deck.h"
#include "support/console_session.h"

namespace {
const char* const kFix = "Enter 'c' to continue and fix\n";

TEST(TimelineStopChecks, Rows) {
    struct Row {
        int32_t punch, out;
        int ok;
        std::string printed;
    } rows[] = {
        {0, 0, 0, std::string(">> Stop time is not set!\n") + kFix + "\n>> Stop time is the same as record start!\n" + kFix},
        {4096, 0, 0, std::string(">> Stop time is not set!\n") + kFix + "\n>> Stop time is set before record start!\n" + kFix},
        {8192, 4096, 0, std::string("\n>> Stop time is set before record start!\n") + kFix},
        {4096, 4096, 0, std::string("\n>> Stop time is the same as record start!\n") + kFix},
        {4096, 8192, 1, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.punch << " / " << r.out);
        Deck d;
        d.tp.punchPoint = r.punch;
        d.tp.outPoint = r.out;
        // Words other than "c" are ignored at each wait; "tail" is left for the loop.
        ConsoleSession s("x c r c tail");
        EXPECT_EQ(StopChecks(&d), r.ok);
        EXPECT_EQ(s.Output(), r.printed);
        EXPECT_EQ(d.tp.punchPoint, r.punch);
        EXPECT_EQ(d.tp.outPoint, r.out);
    }
}
}  // namespace
