// unstarted_recording_test.cpp: a recording that does not start leaves no take
// file and no journal behind, whatever ends it before it rolls.
#include <gtest/gtest.h>

#include <string>

#include "support/project.h"
#include "support/terminal_deck.h"

namespace {
// Two inputs; input 2's take name with r_a/R_a is in use already.
void TwoInputProject(const ScratchProject& p) {
    p.WriteParams("null", 48000, 2, 2, 2, 1024, "int\t0\no\t96000\n");
    p.Write("record.txt", "v1.wav\nv2.wav\n");
    p.Write("play.txt", "-\n");
    p.Write("v2_a.wav", "an earlier take");
}
}  // namespace

// The name question is the last thing read (end of input or Ctrl-C): no file of
// the recording was made before it, so none is left, and the file asked about
// is untouched.
TEST(ReliabilityUnstartedRecording, NameQuestionLeftUnansweredLeavesNoTake) {
    struct Row {
        const char* name;
        const char* key;
    };
    const Row rows[] = {{"end of input", "\x04"}, {"Ctrl-C", "\x03"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchProject p;
        TwoInputProject(p);
        TerminalDeck deck(p);
        ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
        deck.Type("R_a\n");
        ASSERT_TRUE(deck.WaitFor("The file named v2_a.wav already exists!")) << deck.screen();
        deck.Type(row.key);
        EXPECT_EQ(deck.Finish(), 0) << deck.screen();
        EXPECT_FALSE(p.Exists("v1_a.wav")) << "input 1's take was made before input 2's name was settled";
        EXPECT_EQ(p.Read("v2_a.wav"), "an earlier take");
        EXPECT_FALSE(p.Exists(".tapedeck-journal"));
    }
}
