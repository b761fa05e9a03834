// line_editing_test.cpp: tapedeck at a terminal (a pseudo-terminal here): a
// line typed once comes back with the Up arrow, within a run and in the next
// run of the same project, through the history file in the project folder,
// which is used only while it is a regular file of that folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/project.h"
#include "support/terminal_deck.h"

namespace {

constexpr const char* kUp = "\x1b[A";
constexpr const char* kMarker = "zq.wav";   // printed once by each "lp"

void LineProject(const ScratchProject& p) {
    p.WriteParams("null", 48000, 1, 1, 1, 1024, "int\t0\n");
    p.Write("play.txt", std::string(kMarker) + "\n");
    p.Write("record.txt", "-\n");
}

class LineEditing : public ::testing::Test {
protected:
    void SetUp() override { LineProject(p_); }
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

// The history's name taken by a FIFO, or by a symlink to a file outside the
// project: the first line typed is taken at once, the FIFO and the symlink
// stay as they are, and the file the symlink reaches is never written.
TEST(LineEditingHistory, ANameThatIsNoRegularFileIsLeftAlone) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "symlink out of the project");
        ScratchProject p;
        LineProject(p);
        const std::string history = p.Path(".tapedeck_history");
        const std::string elsewhere = p.home() + "/notes.txt";
        const std::string kNotes = "lines of another program\n";
        {
            std::ofstream(elsewhere) << kNotes;
        }
        if (fifo) ASSERT_EQ(mkfifo(history.c_str(), 0644), 0);
        else ASSERT_EQ(symlink(elsewhere.c_str(), history.c_str()), 0);

        TerminalDeck deck(p);
        ASSERT_TRUE(deck.started());
        ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
        deck.Type("lp c\r");
        ASSERT_TRUE(deck.WaitFor(kMarker, 1)) << "the first line typed was not taken\n" << deck.screen();
        ASSERT_TRUE(deck.WaitForPrompt(2)) << deck.screen();
        deck.Type("x\r");
        EXPECT_EQ(deck.Finish(), 0) << deck.screen();
        EXPECT_EQ(deck.Count(".tapedeck_history is not a regular file and is left out"), 1) << deck.screen();

        struct stat st;
        ASSERT_EQ(lstat(history.c_str(), &st), 0);
        EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
        EXPECT_EQ(Slurp(elsewhere), kNotes);
    }
}

TEST_F(LineEditing, EndOfInputAtTheTerminalEndsAsX) {
    TerminalDeck deck(p_);
    ASSERT_TRUE(deck.started());
    ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
    deck.Type("\x04");   // Ctrl-D on an empty line
    EXPECT_EQ(deck.Finish(), 0) << deck.screen();
}

}  // namespace
