// unsaved_settings_test.cpp: leaving with settings param.txt does not hold says so.
#include <gtest/gtest.h>

#include <string>

#include "support/project.h"

namespace {
// Each case runs the whole program on a scripted set of typed words in its own scratch project,
// then searches standard output for this exact line.
const char* const kUnsaved = "Settings changed since the last save are not kept ('s' saves them)";

struct ExitCase {
    const char* name;
    const char* words;
    bool warned;
};

// A save moves the baseline, so a later move warns again. Moving to 5 and back to 0 gives no
// warning: what counts is the difference at exit, not that something was touched.
const ExitCase kExitCases[] = {
    {"nothing changed", "x\n", false},
    {"a point moved", "i\n5\nx\n", true},
    {"a point moved and saved", "i\n5\ns\nx\n", false},
    {"saved, then moved again", "i\n5\ns\ni\n6\nx\n", true},
    {"moved and moved back", "i\n5\ni\n0\nx\n", false},
    {"the crossfade changed", "cf\n20\nx\n", true},
};
}  // namespace

TEST(UnsavedSettings, ExitWarnsOnlyWhenASettingDiffersFromTheFile) {
    for (const ExitCase& c : kExitCases) {
        SCOPED_TRACE(c.name);
        ScratchProject p;
        p.WriteParams("null", 48000, 2, 2, 2, 1024);
        p.Write("record.txt", "");
        p.Write("play.txt", "");
        const RunResult r = RunDeck(p, c.words);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find(kUnsaved) != std::string::npos, c.warned) << r.out;
    }
}

// A new project's param.txt, written at the start, holds every setting there is.
TEST(UnsavedSettings, FreshProjectLeftAtOnceIsNotWarned) {
    ScratchProject p;
    p.Write("record.txt", "");
    p.Write("play.txt", "");
    // The first six words answer the first-run dialogue: c, 2 inputs, 2 outputs, 2 tracks, device
    // null, rate 48000. Only x is a command.
    const RunResult r = RunDeck(p, "c\n2\n2\n2\nnull\n48000\nx\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(p.Exists("param.txt")) << r.out;
    EXPECT_EQ(r.out.find(kUnsaved), std::string::npos) << r.out;
}
