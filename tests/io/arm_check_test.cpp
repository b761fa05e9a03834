// arm_check_test.cpp: the 'lp' listing in every mix mode, the 'lr' listing, and the
// 'lp' / 'lr' commands with their 'c' wait.
#include "io/arm_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/console.h"
#include "core/deck.h"
#include "io/list_commands.h"
#include "io_scratch.h"
#include "support/console_session.h"

namespace {

// A "-" line uses up a channel without listing it, while the empty line after snare.wav uses none:
// snare.wav is channel 3 and bass.wav channel 4.
const char kPlayList[] = "kick_drum_long_name.wav\n-\nsnare.wav\n\nbass.wav\nvox.wav\ngtr.wav\n";
const char kRecordList[] = "in1.wav\n-\nvery_long_take_name_here.wav\nin4.wav\n";
const std::string kPlayHead = "File: play.txt\nSource\t\t\tSolo\tDestination\n";
const std::string kEnd = "-------------------------\n";

// Six tracks on an interface with four outputs; channel 1 soloed. Bus 1 holds
// channels 1 and 3, bus 4 channel 4, bus 64 channel 5; busses 2 and 3 are empty.
class IoArmCheck : public IoScratch {
protected:
    void SetUp() override {
        IoScratch::SetUp();
        Write("play.txt", kPlayList);
        Write("record.txt", kRecordList);
        solo_[0] = 1;
        // Indexed by bus, then channel, both from 0: [3][3] is channel 4 on bus 4 and [63][4] is
        // channel 5 on bus 64. Channel 6 stays on no bus, which gives the rows their case without
        // one.
        busAssign_[0][0] = busAssign_[0][2] = 1;
        busAssign_[3][3] = 1;
        busAssign_[63][4] = 1;
        busActive_[0] = busActive_[3] = busActive_[63] = 1;
    }
    // Lists with the output count fixed at 4 and returns the printed text; the function's own
    // return value goes to *result only when a caller asks for it.
    std::string ListPlay(int32_t ch, int32_t mix, const char* list = "play.txt", int* result = nullptr) {
        ConsoleSession console("");
        const int r = PLAY_ARM_CHECK(ch, 4, solo_, list, busAssign_, mix, busActive_);
        if (result) *result = r;
        return console.Output();
    }
    std::array<int32_t, kMaxChannels> solo_{};
    std::array<std::array<int32_t, kMaxChannels>, kBusCount> busAssign_{};
    std::array<int32_t, kBusCount> busActive_{};
};

struct ModeRow {
    int32_t mix;
    // Outputs in parentheses are above the four the interface has. Trailing spaces are part of the
    // expected text.
    const char* dest[5];   // channels 1, 3, 4, 5, 6 (line 2 is a skip line)
};

TEST_F(IoArmCheck, PlayListingInEachMixMode) {
    // In mode 1 each channel goes to outputs 1 and 2 plus its own, with no number printed twice.
    // In mode 2 bus b feeds outputs 2b - 1 and 2b, so bus 4 gives 7 8 and bus 64 gives 127 128,
    // next to the channel's own output. In mode 3 channels reach outputs 1 and 2 only through a
    // bus, so channel 6 has an empty destination but still gets its line.
    const ModeRow rows[] = {
        {0, {"Out 1", "Out 3", "Out 4", "Out (5)", "Out (6)"}},
        {1, {"Out 1 2", "Out 1 2 3", "Out 1 2 4", "Out 1 2 (5)", "Out 1 2 (6)"}},
        {2, {"Out 1 2 ", "Out 1 2 3 ", "Out 4 (7 8) ", "Out (5) (127 128) ", "Out (6) "}},
        {3, {"Out 1 2 ", "Out 1 2 ", "Bus 4 -> Out 1 2 ", "Bus 64 -> Out 1 2 ", ""}},
    };
    // The play listing cuts names to 12 characters, so kick_drum_long_name.wav shows as
    // kick_drum_lo; shorter names stay whole.
    const char* names[5] = {"kick_drum_lo\t\tON\t", "snare.wav\t\toff\t", "bass.wav\t\toff\t", "vox.wav\t\toff\t",
                            "gtr.wav\t\toff\t"};
    for (const ModeRow& r : rows) {
        SCOPED_TRACE(::testing::Message() << "mix mode " << r.mix);
        std::string expect = kPlayHead;
        for (int i = 0; i < 5; ++i) expect += std::string(names[i]) + r.dest[i] + "\n";
        int result = -1;
        EXPECT_EQ(ListPlay(6, r.mix, "play.txt", &result), expect + kEnd);
        EXPECT_EQ(result, 1);
    }
}

TEST_F(IoArmCheck, PlayListingStopsAtTheTrackCount) {
    // The count is of channels, not of printed lines: with 3 tracks the skipped channel 2 is
    // counted too, so only two lines appear.
    EXPECT_EQ(ListPlay(3, 0), kPlayHead + "kick_drum_lo\t\tON\tOut 1\nsnare.wav\t\toff\tOut 3\n" + kEnd);
    EXPECT_EQ(ListPlay(0, 0), kPlayHead + kEnd);
}

TEST_F(IoArmCheck, MissingListsAreNamed) {
    int result = -1;
    // A missing list prints just this line, without the head or the closing rule, and returns 0.
    EXPECT_EQ(ListPlay(6, 0, "none.txt", &result), "Playlist file called none.txt was not found!\n");
    EXPECT_EQ(result, 0);
    ConsoleSession console("");
    EXPECT_EQ(REC_ARM_CHECK(2, "none.txt"), 0);
    EXPECT_EQ(console.Output(), "Cannot find recordlist file called none.txt\n");
}

TEST_F(IoArmCheck, RecordListingShowsArmedInputsWithWholeNames) {
    const std::string head = "File: record.txt\nSource\t\tStatus\t\tDestination\n";
    // The input count limits the listing in the same way, skip line included: 3 inputs give In 1
    // and In 3. With 8 inputs the listing ends where the four-line file ends, and with 0 it still
    // succeeds with no body.
    struct Row {
        int32_t inputs;
        std::string body;
    } rows[] = {
        {3, "In 1\t\tARMED\t\tin1.wav\nIn 3\t\tARMED\t\tvery_long_take_name_here.wav\n"},
        {1, "In 1\t\tARMED\t\tin1.wav\n"},
        {8, "In 1\t\tARMED\t\tin1.wav\nIn 3\t\tARMED\t\tvery_long_take_name_here.wav\nIn 4\t\tARMED\t\tin4.wav\n"},
        {0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.inputs);
        ConsoleSession console("");
        EXPECT_EQ(REC_ARM_CHECK(r.inputs, "record.txt"), 1);
        EXPECT_EQ(console.Output(), head + r.body + kEnd);
    }
}

// The command: listing, "Enter 'c' to continue", words up to "c", and no run after it.
struct CommandRow {
    // Both words go to Cmd_ListArm, which picks the play or the record listing by d.word.
    const char* word;
    const char* playList;
    const char* recordList;
    std::string listing;
};

TEST_F(IoArmCheck, CommandsWaitForCAndCancelTheRun) {
    // The last two rows name lists that do not exist: the command still prints its prompt, waits
    // and returns 1, just as after a good listing.
    const CommandRow rows[] = {
        {"lp", "play.txt", "record.txt", kPlayHead + "kick_drum_lo\t\tON\tOut 1\nsnare.wav\t\toff\tOut 3\n" + kEnd},
        {"lr", "play.txt", "record.txt",
         "File: record.txt\nSource\t\tStatus\t\tDestination\nIn 1\t\tARMED\t\tin1.wav\n" + kEnd},
        {"lp", "gone.txt", "record.txt", "Playlist file called gone.txt was not found!\n"},
        {"lr", "play.txt", "gone.txt", "Cannot find recordlist file called gone.txt\n"},
    };
    for (const CommandRow& r : rows) {
        SCOPED_TRACE(std::string(r.word) + " " + r.playList + " " + r.recordList);
        Deck d;
        d.word = r.word;
        d.ps.play[0] = r.playList;
        d.ps.rec[0] = r.recordList;
        d.ps.ch = 3;
        d.ps.inputs = 2;
        d.ps.outputs = 4;
        d.ps.solo = solo_;
        // A playing and recording request is set beforehand so that the zeros checked at the end
        // show the command cleared it.
        d.run.play = d.run.record = 1;
        d.run.run = kRunGo;
        // "x", "cc" and "C" must all be passed over, since the match is exact and minds case. The
        // prompt is expected once, not again after each wrong word.
        ConsoleSession console("x cc C c next\n");
        EXPECT_EQ(Cmd_ListArm(&d), 1);
        EXPECT_EQ(console.Output(), r.listing + "Enter 'c' to continue\n");
        std::string after;
        // Reading one more word while the session is still open shows that the wait took nothing
        // beyond its "c".
        ReadWord(&after);
        EXPECT_EQ(after, "next") << "the wait ends at the first exact \"c\"";
        EXPECT_EQ(d.run.play, 0);
        EXPECT_EQ(d.run.record, 0);
        EXPECT_EQ(d.run.run, kRunNone);
    }
}
}  // namespace
