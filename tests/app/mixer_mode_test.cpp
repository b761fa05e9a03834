// mixer_mode_test.cpp: the command loop hands the input to the mixer view and takes it back.
#include <gtest/gtest.h>

#include <string>

#include "support/project.h"

namespace {

TEST(AppMixerMode, ViewOwnsTheInputUntilItIsLeft) {
    struct Row {
        const char* what;
        const char* words;
        int views;      // how often the mixer view asked for a word
    } rows[] = {
        {"d leaves", "mix u d x\n", 2},
        {"mix toggles off", "mix mix x\n", 1},
        {"opt leaves when it ends", "mix opt d x\n", 1},
        {"main commands run inside the view", "mix s d x\n", 2},
    };
    const std::string status = "Time functions:  (memory = 0.00)\n";
    const std::string statusEnd = "   'x' to exit program\n";
    const std::string prompt = "Mix commands are active.  Enter 'h' for help.\n";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchProject p;
        p.WriteParams("null", 48000, 2, 2, 2, 1024);
        p.Write("play.txt", "-\n");
        p.Write("record.txt", "-\n");
        RunResult res = RunDeck(p, r.words);
        EXPECT_EQ(res.status, 0) << res.err;
        // The status before "mix" and after the view: none while the view is on.
        EXPECT_EQ(Count(res.out, status), 2) << res.out;
        EXPECT_EQ(Count(res.out, prompt), r.views) << res.out;
        EXPECT_EQ(res.out.substr(res.out.size() - statusEnd.size() - 1), statusEnd + "\n") << res.out;
        EXPECT_LT(res.out.rfind(prompt), res.out.rfind(status));
    }
}

}  // namespace
