// list_selection_test.cpp: the "pf" and "rf" dialogues and their stored slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/app_commands.h"
#include "core/console.h"
#include "core/deck.h"
#include "support/console_session.h"
#include "support/project.h"

namespace {

// Drives the playlist and recordlist dialogues in two ways: the fixture calls the command
// functions directly on a Deck, and the end-to-end tests run the whole program in a scratch
// project. Slot 1, index 0 in the settings, is the list in use, so choosing a file means writing
// its name there. The direct tests start from play.txt, two.txt and three.txt in the first three
// playlist slots and look at the transcript and the slots afterwards. The end-to-end tests follow
// the slots through param.txt into a later run, and a missing list name up to the exit.
class AppListSelection : public testing::Test {
protected:
    void SetUp() override {
        deck = std::make_unique<Deck>();
        DefaultSettings(&deck->ps);
        deck->ps.play[1] = "two.txt";
        deck->ps.play[2] = "three.txt";
    }
    // The answers are all queued before the command starts, so one string must carry the whole
    // dialogue, down to the word that ends it. The added space separates the last word from the
    // end of the input. The command's return value is dropped; tests judge by the output and the
    // slots.
    std::string Run(int (*command)(Deck*), const std::string& words) {
        ConsoleSession session(words + " ");
        command(deck.get());
        return session.Output();
    }
    std::unique_ptr<Deck> deck;
};

const char* const kMenu =
    "Enter a new filename to load\n"
    "or enter a number of a file in the list or\n"
    "'rem' to remove a file from the list\n"
    "'a'   to add a new file to the list\n"
    "'ac'  to add current file to list\n"
    "'d'   when done\n";

TEST_F(AppListSelection, PlayTranscriptSelectingASlot) {
    // Choosing a file ends the dialogue by itself, so no "d" follows the "3". Slot 3 is index 2;
    // its name is copied to index 0 and also stays where it was.
    const std::string out = Run(Cmd_PlayListFile, "3");
    EXPECT_EQ(out, std::string("Stored playlist filenames:\n\n"
                               "1\tplay.txt\n2\ttwo.txt\n3\tthree.txt\n"
                               "\nCurrently playing from play.txt\n\n") +
                       kMenu + "Set to play from three.txt\n\n");
    EXPECT_EQ(deck->ps.play[0], "three.txt");
    EXPECT_EQ(deck->ps.play[2], "three.txt");
}

TEST_F(AppListSelection, RecordTranscriptTexts) {
    // Leaving with "d" changes nothing but still prints the closing line, here with the default
    // name.
    const std::string out = Run(Cmd_RecordListFile, "d");
    EXPECT_EQ(out, std::string("Stored recordlist filenames:\n\n1\trecord.txt\n"
                               "\nCurrently recording to record.txt\n\n") +
                       kMenu + "Set to record from record.txt\n\n");
}

// Each row is one whole dialogue. "a alt.txt 9 d" adds a name, gives its position and leaves, so
// index 8 holds alt.txt and slot 1 keeps play.txt.
TEST_F(AppListSelection, Answers) {
    struct Row {
        const char* words;
        const char* slot1;
        int otherSlot;           // 1-based slot to check besides slot 1 (0 = none)
        const char* otherName;
    } rows[] = {
        {"2takes.txt", "two.txt", 0, ""},              // a leading number selects a slot
        {"7", "", 0, ""},                              // an empty slot empties slot 1
        {"new.txt", "new.txt", 2, "two.txt"},          // a new name replaces slot 1 only
        {"a alt.txt 1 d", "alt.txt", 0, ""},           // position 1 replaces the list in use
        {"a alt.txt 9 d", "play.txt", 9, "alt.txt"},
        {"a alt.txt 129 d", "play.txt", 0, ""},        // out of range: nothing
        {"ac 5 d", "play.txt", 5, "play.txt"},
        {"ac 200 d", "play.txt", 0, ""},
        {"ac 0x6 d", "play.txt", 6, "play.txt"},       // positions read with base detection
        {"rem 2 d", "play.txt", 2, ""},
        {"rem 1 d", "", 0, ""},
        {"0 d", "0", 0, ""},                           // 0 is no slot: a file name
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.words);
        // The fixture's own set-up runs once per test, not per row. Without this call the first
        // row would leave two.txt in slot 1 for the rows that expect play.txt there.
        SetUp();
        Run(Cmd_PlayListFile, r.words);
        EXPECT_EQ(deck->ps.play[0], r.slot1);
        if (r.otherSlot) {
            EXPECT_EQ(deck->ps.play[r.otherSlot - 1], r.otherName);
        }
    }
}

TEST_F(AppListSelection, RemoveOfSlot1ShowsAnEmptyName) {
    const std::string out = Run(Cmd_PlayListFile, "rem 1 d");
    EXPECT_NE(out.find("Enter the number to remove\nSet to play from \n\nStored playlist filenames:\n\n2\ttwo.txt\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nCurrently playing from \n\n"), std::string::npos);
}

// The longest name taken is 127 characters. One more is refused both as a direct answer and after
// "a", and the slot keeps what it had.
TEST_F(AppListSelection, OverlongNamesAreRefusedNotCut) {
    const std::string long128(128, 'n');
    std::string out = Run(Cmd_PlayListFile, long128 + " d");
    EXPECT_EQ(deck->ps.play[0], "play.txt");
    EXPECT_NE(out.find("at most 127 characters"), std::string::npos) << out;
    out = Run(Cmd_RecordListFile, "a " + long128 + " 4 d");
    EXPECT_EQ(deck->ps.rec[3], "");
    EXPECT_NE(out.find("at most 127 characters"), std::string::npos) << out;
    const std::string long127(127, 'k');
    Run(Cmd_RecordListFile, long127);
    EXPECT_EQ(deck->ps.rec[0], long127);
}

// Stored slots survive a save and a restart.
TEST(AppListSelectionEndToEnd, SlotsSurviveSaveAndRestart) {
    ScratchProject p;
    p.WriteParams("null", 48000, 2, 2, 2, 1024);
    p.Write("play.txt", "-\n");
    p.Write("record.txt", "-\n");
    p.Write("alt.txt", "-\n");
    // One run fills playlist slots 7 and 3 and recordlist slot 2, then saves with "s" and exits
    // with "x".
    RunResult r = RunDeck(p, "pf a alt.txt 7 ac 3 d rf a vox.txt 2 d s x\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string saved = p.Read("param.txt");
    // Slots are written with their own numbers and empty ones are skipped, so the gaps between 1,
    // 3 and 7 survive.
    EXPECT_NE(saved.find("\nPlaylist Files:\nplay\t1\tplay.txt\nplay\t3\tplay.txt\nplay\t7\talt.txt\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("\nRecordlist Files:\nrec\t1\trecord.txt\nrec\t2\tvox.txt\n"), std::string::npos);

    // A new process knows the slots only from param.txt, so "pf 7" finding alt.txt proves that the
    // file was read back.
    r = RunDeck(p, "pf 7 rf d x\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Stored playlist filenames:\n\n1\tplay.txt\n3\tplay.txt\n7\talt.txt\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Set to play from alt.txt\n"), std::string::npos);
    EXPECT_NE(r.out.find("Stored recordlist filenames:\n\n1\trecord.txt\n2\tvox.txt\n"), std::string::npos);
}

// A list name that does not exist is accepted; the next run (here the exit)
// asks for another one, which replaces slot 1.
TEST(AppListSelectionEndToEnd, MissingListIsAskedForByTheNextRun) {
    ScratchProject p;
    p.WriteParams("null", 48000, 2, 2, 2, 1024);
    p.Write("play.txt", "-\n");
    p.Write("record.txt", "-\n");
    // The words after "x" are read during the exit: record.txt answers the question for another
    // list name.
    RunResult r = RunDeck(p, "rf nosuch.txt x record.txt s\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Set to record from nosuch.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Cannot find recordlist file called nosuch.txt\n"), std::string::npos) << r.out;
}

}  // namespace
