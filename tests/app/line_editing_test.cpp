// line_editing_test.cpp: tapedeck at a terminal (a pseudo-terminal here): a
// line typed once comes back with the Up arrow, within a run and in the next
// run of the same project, through the history file in the project folder.
#include <gtest/gtest.h>

#include <string>

#include "support/project.h"
#include "support/terminal_deck.h"

namespace {

constexpr const char* kUp = "\x1b[A";
constexpr const char* kMarker = "zq.wav";   // printed once by each "lp"

class LineEditing : public ::testing::Test {
protected:
    void SetUp() override {
        p_.WriteParams("null", 48000, 1, 1, 1, 1024, "int\t0\n");
        p_.Write("play.txt", std::string(kMarker) + "\n");
        p_.Write("record.txt", "-\n");
    }
    ScratchProject p_;
};

TEST_F(LineEditing, UpArrowRepeatsTheLastLineAndTheHistoryOutlivesTheRun) {
    {
        TerminalDeck deck(p_);
        ASSERT_TRUE(deck.started());
        ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
        deck.Type("lp c\r");   // two words on one line, taken one after the other
        ASSERT_TRUE(deck.WaitFor(kMarker, 1)) << deck.screen();
        ASSERT_TRUE(deck.WaitForPrompt(2)) << deck.screen();
        deck.Type(std::string(kUp) + "\r");
        ASSERT_TRUE(deck.WaitFor(kMarker, 2)) << deck.screen();
        ASSERT_TRUE(deck.WaitForPrompt(3)) << deck.screen();
        deck.Type("x\r");
        EXPECT_EQ(deck.Finish(), 0) << deck.screen();
        EXPECT_EQ(deck.Count(kMarker), 2) << deck.screen();
    }
    const std::string history = p_.Read(".tapedeck_history");
    EXPECT_NE(history.find("lp"), std::string::npos) << history;

    // The next run finds "x" and, before it, "lp c" in the history.
    TerminalDeck deck(p_);
    ASSERT_TRUE(deck.started());
    ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
    deck.Type(std::string(kUp) + kUp + "\r");
    ASSERT_TRUE(deck.WaitFor(kMarker, 1)) << deck.screen();
    ASSERT_TRUE(deck.WaitForPrompt(2)) << deck.screen();
    deck.Type("x\r");
    EXPECT_EQ(deck.Finish(), 0) << deck.screen();
}

TEST_F(LineEditing, EndOfInputAtTheTerminalEndsAsX) {
    TerminalDeck deck(p_);
    ASSERT_TRUE(deck.started());
    ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
    deck.Type("\x04");   // Ctrl-D on an empty line
    EXPECT_EQ(deck.Finish(), 0) << deck.screen();
}

}  // namespace
