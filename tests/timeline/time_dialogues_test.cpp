// time_dialogues_test.cpp: transcripts of nn, the auditions, tempo, ranges and locate points,
// and the start-up rounding of stored positions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/deck.h"
#include "support/console_session.h"
#include "support/golden.h"
#include "timeline/tempo.h"
#include "timeline/time_commands.h"

namespace {
// Feeds typed answers to the timeline command handlers and compares the printed text, the Deck
// state left behind, or both with expected values. MakeDeck gives each test a deck of its own with
// a known sample rate and period, from which the sample counts are worked out. Say sets the
// command word, runs one handler on scripted input and checks that it consumed exactly its
// answers. Several tests run handlers in sequence on one deck, so there a later expectation
// depends on what the earlier calls stored. The last tests call DeriveTimeline directly, with no
// dialogue.
const std::string kTooLong = std::string(kMsgTimeTooLong) + "\n";

// Runs one handler on `word` with `answers` typed; returns what it printed and
// checks that it read exactly its answers.
std::string Say(Deck* d, int (*handler)(Deck*), const std::string& word, const std::string& answers) {
    // The word must be set before the call, because one handler serves several words:
    // Cmd_PointAudition picks its window from ai, ao or ae.
    d->word = word;
    // The extra word "next" is a sentinel. A handler that asks once too often swallows it, and one
    // that stops early leaves an answer in front of it, so either mistake fails the NextWord check
    // below.
    ConsoleSession s(answers + " next");
    EXPECT_EQ(handler(d), 1);
    const std::string out = s.Output();
    EXPECT_EQ(s.NextWord(), "next") << word << " " << answers;
    return out;
}

// Fields not set here keep the defaults of Deck, and later tests lean on them: tempo 120, 4 beats
// per measure and the slot name "(name)".
Deck MakeDeck() {
    Deck d;
    d.ps.sr = 44100;
    d.dev.period = 1024;
    return d;
}

TEST(TimelineNudgeAmount, Transcripts) {
    Deck d = MakeDeck();
    d.ps.sr = 48000;
    d.dev.period = 256;
    d.ps.nudge = 0.25f;
    // 0.25 s at 48000 is 12000 samples, or 46.875 periods of 256; rounded up to 47 periods that is
    // 12032, which prints as 0.251 sec.
    d.tp.nudgeSamples = 12032;
    const std::string ask = "Enter new nudge amount (in sec) or '0' to keep settings\n";

    EXPECT_EQ(Say(&d, Cmd_NudgeAmount, "nn", "0"), "\nNudge Amount = 12032 samples, 0.251 sec\n" + ask);
    EXPECT_EQ(d.tp.nudgeSamples, 12032);
    EXPECT_FLOAT_EQ(d.ps.nudge, 0.25f);

    // A negative amount acts like "0": the prompt appears, nothing is set and no further message
    // follows.
    EXPECT_EQ(Say(&d, Cmd_NudgeAmount, "nn", "-1"), "\nNudge Amount = 12032 samples, 0.251 sec\n" + ask);
    EXPECT_FLOAT_EQ(d.ps.nudge, 0.25f);

    EXPECT_EQ(Say(&d, Cmd_NudgeAmount, "nn", "0.1"),
              "\nNudge Amount = 12032 samples, 0.251 sec\n" + ask +
                  "Nudge amount will be set to 4864 samples, 0.101 sec\n");
    // 0.1 s is 4800 samples, or 18.75 periods, so 19 periods of 256 give 4864.
    EXPECT_EQ(d.tp.nudgeSamples, 4864);
    EXPECT_FLOAT_EQ(d.ps.nudge, 0.1f);   // the setting keeps the typed seconds

    // A million seconds at 48000 is 4.8e10 samples, far more than a 32-bit position holds, so both
    // the sample count and the setting in seconds must stay untouched.
    EXPECT_EQ(Say(&d, Cmd_NudgeAmount, "nn", "1e6"),
              "\nNudge Amount = 4864 samples, 0.101 sec\n" + ask + kTooLong);
    EXPECT_EQ(d.tp.nudgeSamples, 4864);
    EXPECT_FLOAT_EQ(d.ps.nudge, 0.1f);
}

TEST(TimelineAudition, WindowsAndRunRequest) {
    // Each window starts at one transport point and lasts auditionSamples, here 3 s or 132300
    // samples. Its end is not rounded to a period.
    struct Row {
        const char* word;
        int32_t in, out;     // the audition window
    } rows[] = {
        {"ai", 132096, 132096 + 132300},
        {"ao", 2646016, 2646016 + 132300},   // from the stop onward
        {"ae", 90112, 90112 + 132300},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        Deck d = MakeDeck();
        d.tp.inPoint = 132096;      // about 3 s
        d.tp.outPoint = 2646016;    // about 60 s
        d.tp.punchPoint = 90112;
        d.tp.auditionSamples = 132300;   // aud 3.0
        d.run.record = 1;                // left from an earlier request: not carried over
        d.run.solo = 1;
        EXPECT_EQ(Say(&d, Cmd_PointAudition, r.word, ""), "");
        // The run plays the window; the transport points stay the user's own.
        EXPECT_EQ(d.run.ownPoints, 1);
        EXPECT_EQ(d.run.points.inPoint, r.in);
        EXPECT_EQ(d.run.points.outPoint, r.out);
        EXPECT_EQ(d.tp.inPoint, 132096);
        EXPECT_EQ(d.tp.outPoint, 2646016);
        EXPECT_EQ(d.tp.punchPoint, 90112);
        EXPECT_EQ(d.run.run, kRunGo);
        EXPECT_EQ(d.run.play, 1);
        EXPECT_EQ(d.run.record, 0);
        EXPECT_EQ(d.run.solo, 0);
    }
}

TEST(TimelineAudition, PastTheEndIsRefused) {
    Deck d = MakeDeck();
    d.tp.inPoint = 0;
    // The start itself still fits, but adding 132300 samples would pass kMaxPosition. The handler
    // has to notice this without overflowing a 32-bit sum, and must leave no half-made run request
    // behind.
    d.tp.outPoint = kMaxPosition - 1024;
    d.tp.auditionSamples = 132300;
    EXPECT_EQ(Say(&d, Cmd_PointAudition, "ao", ""), kTooLong);
    EXPECT_EQ(d.tp.inPoint, 0);
    EXPECT_EQ(d.tp.outPoint, kMaxPosition - 1024);
    EXPECT_EQ(d.run.run, kRunNone);
    EXPECT_EQ(d.run.ownPoints, 0);
}

// The mode text carries its own line end, because it stands between the first and second menu
// items; passing just "\n" gives a menu that names no mode.
std::string TempoMenu(const char* mode, const char* tempo, int sig) {
    return std::string("1 = toggle tempo mode") + mode + "2 = set tempo (" + tempo +
           ")\n3 = set beats per measure (" + std::to_string(sig) + ")\n4 = done\n";
}

TEST(TimelineTempoDialogue, Transcript) {
    Deck d = MakeDeck();
    // Out-of-range answers (0 and 0.5 beats per minute, 129 beats) leave the value as it was.
    EXPECT_TRUE(MatchesGolden("tempo_dialogue.txt", Say(&d, Cmd_Tempo, "tempo", "1 2 96.5 3 7 0 2 0.5 3 129 4")));
    // The answers set 96.5 and 7 first, and the lone 0 is a menu choice that only shows the menu
    // again. Then 0.5 and 129 are refused, and the values end at 120 and 4, not at the 96.5 and 7
    // accepted before.
    EXPECT_EQ(d.ps.tmode, 1);
    EXPECT_FLOAT_EQ(d.ps.tempo, 120.0f);
    EXPECT_EQ(d.ps.sig, 4);
}

TEST(TimelineTempoDialogue, BoundsAndEnding) {
    struct Row {
        const char* answers;
        int tmode;
        float tempo;
        int sig;
    } rows[] = {
        {"1 1 4", 0, 120, 4},              // toggled twice: as it was
        {"2 401 -1", 0, 120, 4},           // a negative choice ends too
        {"2 400 3 128 9", 0, 400, 128},    // the bounds themselves are kept
        {"2 1 3 1 4", 0, 1, 1},
        {"2 1e300 3 99999999999 4", 0, 120, 4},
        {"2 nan 4", 0, 120, 4},
        {"x 1 5", 1, 120, 4},              // a word without a number is choice 0: menu again
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answers);
        Deck d = MakeDeck();
        // Starting at 90 and 3, which differ from the defaults, shows that a refused answer puts
        // 120 or 4 in place: "2 401 -1" takes the tempo from 90 to 120.
        d.ps.tempo = 90;
        d.ps.sig = 3;
        Say(&d, Cmd_Tempo, "tempo", r.answers);
        EXPECT_EQ(d.ps.tmode, r.tmode);
        // Tempo and beats are compared only when the row's answers visit that menu item. Otherwise
        // the deck still holds 90 or 3, and the row's 120 or 4 is just a filler.
        if (std::string(r.answers).find("2 ") != std::string::npos) {
            EXPECT_FLOAT_EQ(d.ps.tempo, r.tempo);
        }
        if (std::string(r.answers).find("3 ") != std::string::npos) {
            EXPECT_EQ(d.ps.sig, r.sig);
        }
    }
}

TEST(TimelineTempoDialogue, ModeTwoShowsNeitherAndTogglesOn) {
    Deck d = MakeDeck();
    d.ps.tmode = 2;
    EXPECT_EQ(Say(&d, Cmd_Tempo, "tempo", "4"), TempoMenu("\n", "120.00", 4));
    EXPECT_EQ(d.ps.tmode, 2);
    Say(&d, Cmd_Tempo, "tempo", "1 4");
    // Toggling turns any mode other than 1 into 1, so mode 2 does not go to 0.
    EXPECT_EQ(d.ps.tmode, 1);
}

// --- ranges ---
const std::string kHead = "Loc\tIn\tOut\tName\n";
const std::string kEditMenu =
    "Enter 'n' to change region name\nEnter 'k' to delete region\nEnter 'c' to continue\n";

class TimelineRanges : public testing::Test {
protected:
    // googletest builds a new fixture for each test, so stored slots never leak from one test into
    // another.
    Deck d = MakeDeck();
    void SetUp() override {
        // Neither point is a multiple of the 1024 period, so the tests that store them also show
        // that storing copies a position without rounding it.
        d.tp.inPoint = 88200;    // 2 s
        d.tp.outPoint = 441000;  // 10 s
    }
};

TEST_F(TimelineRanges, FreshProject) {
    EXPECT_EQ(Say(&d, Cmd_RangeRecall, ".io", ""), "No locations available\n");
    EXPECT_EQ(Say(&d, Cmd_RangeEdit, "lio", ""), "No range locations to edit\n");
    EXPECT_EQ(Say(&d, Cmd_LocateList, "ll", "c"),
              "Locate Points:\nEnter 'n' to change name\nEnter 'k' to delete point\nEnter 'c' to continue\n");
}

TEST_F(TimelineRanges, StoreListRecallEdit) {
    EXPECT_EQ(Say(&d, Cmd_RangeStore, "io.", "3 verse"),
              "All locations available\nEnter location to store to (1-64)\n"
              "Enter a range name or '0' to skip\n");
    EXPECT_EQ(d.tp.inPoint, 88200);   // the points themselves stay
    EXPECT_EQ(d.tp.outPoint, 441000);
    EXPECT_EQ(Say(&d, Cmd_RangeEdit, "lio", "c"), kHead + "3\t2.00\t10.00\tverse\n" + kEditMenu);

    // A second store shows the table; "0" keeps the name the slot had.
    d.tp.inPoint = 0;
    d.tp.outPoint = 8192;
    // Slot numbers are typed from 1 but the array starts at 0, so this is slot 1. A name alone
    // does not list it: the table below still shows only slot 3.
    d.ps.range[0].name = "old";
    EXPECT_EQ(Say(&d, Cmd_RangeStore, "io.", "1 0"),
              kHead + "3\t2.00\t10.00\tverse\nEnter location to store to (1-64)\n"
                      "Enter a range name or '0' to skip\n");
    EXPECT_EQ(d.ps.range[0].start, 0);
    EXPECT_EQ(d.ps.range[0].end, 8192);
    EXPECT_EQ(d.ps.range[0].name, "old");

    // Out of range slot numbers store nothing and ask no name.
    EXPECT_EQ(Say(&d, Cmd_RangeStore, "io.", "65"),
              kHead + "1\t0.00\t0.19\told\n3\t2.00\t10.00\tverse\nEnter location to store to (1-64)\n");
    EXPECT_EQ(Say(&d, Cmd_RangeStore, "io.", "0"),
              kHead + "1\t0.00\t0.19\told\n3\t2.00\t10.00\tverse\nEnter location to store to (1-64)\n");

    const std::string table = kHead + "1\t0.00\t0.19\told\n3\t2.00\t10.00\tverse\n";
    EXPECT_EQ(Say(&d, Cmd_RangeRecall, ".io", "5"),
              table + "Enter location to recall (1-64)\nLocation 5 is empty\n");
    // Recalling an empty slot must not touch the transport; the start is still the 0 set above.
    EXPECT_EQ(d.tp.inPoint, 0);
    EXPECT_EQ(Say(&d, Cmd_RangeRecall, ".io", "3"), table + "Enter location to recall (1-64)\n");
    EXPECT_EQ(d.tp.inPoint, 88200);
    EXPECT_EQ(d.tp.outPoint, 441000);

    // Rename slot 1, try slot 99, a stray word, then delete both.
    EXPECT_TRUE(MatchesGolden("range_edit_dialogue.txt", Say(&d, Cmd_RangeEdit, "lio", "n 1 intro n 99 zz k 3 k 1")));
    // Deleting puts back the default name and clears both ends. The script has no closing "c": the
    // dialogue ends by itself once the last range is gone, and Say would fail if it asked again.
    EXPECT_EQ(d.ps.range[2].name, "(name)");
    EXPECT_EQ(d.ps.range[2].start, 0);
    EXPECT_EQ(d.ps.range[2].end, 0);
}

TEST_F(TimelineRanges, EmptySlotCanBeNamedButStaysEmpty) {
    // Some range must be in use, or both commands stop with their "no locations" message before
    // asking anything. A nonzero start is enough to be listed, even with the end at 0.
    d.ps.range[0] = {4096, 0, "a"};
    Say(&d, Cmd_RangeEdit, "lio", "n 7 ghost c");
    EXPECT_EQ(d.ps.range[6].name, "ghost");
    EXPECT_EQ(Say(&d, Cmd_RangeRecall, ".io", "7"),
              kHead + "1\t0.09\t0.00\ta\nEnter location to recall (1-64)\nLocation 7 is empty\n");
}

TEST_F(TimelineRanges, MeasureBeatListing) {
    // At the default 120 beats per minute a beat is 22050 samples and a measure of 4 is 88200. So
    // 88200 is measure 2 beat 1, 441000 is five measures in, hence 6.1.00, and three beats are
    // 1.4.00.
    d.ps.tmode = 1;
    d.ps.range[2] = {88200, 441000, "verse"};
    EXPECT_EQ(Say(&d, Cmd_RangeEdit, "lio", "c"), kHead + "3\t2.1.00\t6.1.00\tverse\n" + kEditMenu);
    d.ps.loc[1] = {22050 * 3, "hit"};
    EXPECT_EQ(Say(&d, Cmd_LocateList, "ll", "c"),
              "Locate Points:\n2\t1.4.00\thit\nEnter 'n' to change name\nEnter 'k' to delete point\n"
              "Enter 'c' to continue\n");
}

TEST_F(TimelineRanges, NamesLongerThanTheSlotAreRefused) {
    const std::string name63(63, 'a'), name64(64, 'b');
    const std::string refused = "A name holds at most 63 characters; the name was not changed.\n";
    std::string out = Say(&d, Cmd_RangeStore, "io.", "2 " + name64);
    EXPECT_NE(out.find(refused), std::string::npos) << out;
    EXPECT_EQ(d.ps.range[1].name, "(name)");
    // The range is written apart from the name, so a refused name does not undo the store.
    EXPECT_EQ(d.ps.range[1].end, 441000);   // the range itself is stored
    Say(&d, Cmd_RangeStore, "io.", "2 " + name63);
    EXPECT_EQ(d.ps.range[1].name, name63);
    out = Say(&d, Cmd_RangeEdit, "lio", "n 2 " + name64 + " c");
    EXPECT_NE(out.find(refused), std::string::npos);
    EXPECT_EQ(d.ps.range[1].name, name63);

    d.ps.loc[0].position = 1024;
    // The whole 600-character word has to be read as one answer. If part of it stayed in the
    // input, it would be taken for menu choices and the final "c" would not line up.
    out = Say(&d, Cmd_LocateList, "ll", "n 1 " + std::string(600, 'c') + " c");
    EXPECT_NE(out.find(refused), std::string::npos);
    EXPECT_EQ(d.ps.loc[0].name, "(name)");
}

// --- locate points ---

TEST_F(TimelineRanges, LocateStoreRecallEdit) {
    // The letter in the command word picks the point: i is the start, o the stop, e the punch
    // point and m the memory point. Each gets a different value here so that a mix-up shows.
    d.tp.punchPoint = 4096;
    d.tp.memoryPoint = 2048;
    EXPECT_EQ(Say(&d, Cmd_LocateStore, "i.l", "2"),
              "Locate Points:\n\nEnter locate point number (1-64)\nStored locate point\n");
    EXPECT_EQ(d.ps.loc[1].position, 88200);
    EXPECT_EQ(Say(&d, Cmd_LocateStore, "e.l", "70"),
              "Locate Points:\n2\t2.00\t(name)\n\nEnter locate point number (1-64)\n");
    EXPECT_EQ(Say(&d, Cmd_LocateStore, "x.l", ""), "");   // other ".l" words do nothing
    EXPECT_EQ(Say(&d, Cmd_LocateStore, "i.lx", ""), "");
    Say(&d, Cmd_LocateStore, "m.l", "64");
    EXPECT_EQ(d.ps.loc[63].position, 2048);
    Say(&d, Cmd_LocateStore, "o.l", "1");
    Say(&d, Cmd_LocateStore, "e.l", "3");
    EXPECT_EQ(d.ps.loc[0].position, 441000);
    EXPECT_EQ(d.ps.loc[2].position, 4096);

    const std::string list =
        "Locate Points:\n1\t10.00\t(name)\n2\t2.00\t(name)\n3\t0.09\t(name)\n64\t0.05\t(name)\n";
    EXPECT_EQ(Say(&d, Cmd_LocateRecall, "l.e", "1"), list + "Enter a locate point number (1-64)\n");
    EXPECT_EQ(d.tp.punchPoint, 441000);
    Say(&d, Cmd_LocateRecall, "l.m", "2");
    EXPECT_EQ(d.tp.memoryPoint, 88200);
    Say(&d, Cmd_LocateRecall, "l.i", "64");
    EXPECT_EQ(d.tp.inPoint, 2048);
    Say(&d, Cmd_LocateRecall, "l.o", "5");   // an unlisted slot at 0: the stop becomes 0 (not set)
    EXPECT_EQ(d.tp.outPoint, 0);
    Say(&d, Cmd_LocateRecall, "l.i", "65");
    EXPECT_EQ(d.tp.inPoint, 2048);
    // Unlike "x.l", an unknown letter after "l." still prints the list and reads a number; it just
    // sets nothing.
    EXPECT_EQ(Say(&d, Cmd_LocateRecall, "l.x", "1"), list + "Enter a locate point number (1-64)\n");
    EXPECT_EQ(d.tp.inPoint, 2048);

    // Rename point 2, delete point 3, then slot 0, slot 99 and a stray word change nothing.
    EXPECT_TRUE(MatchesGolden("locate_edit_dialogue.txt", Say(&d, Cmd_LocateList, "ll", "n 2 chorus k 3 n 0 k 99 zz c")));
    // Point 3 is index 2. Deleting resets position and name together, so the slot looks like one
    // never used.
    EXPECT_EQ(d.ps.loc[2].position, 0);
    EXPECT_EQ(d.ps.loc[2].name, "(name)");
}

// --- start-up ---
TEST(TimelineDerive, StoredPositionsLandOnWholePeriods) {
    Deck d = MakeDeck();
    // Positions round up to the next multiple of 1024: 1 becomes 1024, 1025 becomes 2048 and 5000
    // becomes 5120, while 1024 stays. Negative ones become 0.
    d.ps.i = 1;
    d.ps.o = kMaxPosition;    // past the last whole period: held there
    d.ps.e = -5;
    d.ps.mem = 1024;
    d.ps.range[0] = {1, 0, "a"};
    d.ps.range[1] = {-3, 1025, "b"};
    d.ps.range[63] = {kMaxPosition, kMaxPosition, "c"};
    d.ps.loc[0] = {5000, "x"};
    d.ps.loc[1] = {-1, "y"};
    d.ps.nudge = 0.25f;
    d.ps.aud = 3.0f;
    DeriveTimeline(&d);
    EXPECT_EQ(d.tp.inPoint, 1024);
    // The largest multiple of 1024 in a 32-bit position is 2147483647 - 1023. Rounding up from the
    // maximum would overflow, so the value is held at this one.
    EXPECT_EQ(d.tp.outPoint, 2147482624);
    EXPECT_EQ(d.tp.punchPoint, 0);
    EXPECT_EQ(d.tp.memoryPoint, 1024);
    EXPECT_EQ(d.ps.range[0].start, 1024);
    // An end of 0 has to stay 0, since that marks the slot as empty for recall.
    EXPECT_EQ(d.ps.range[0].end, 0);
    EXPECT_EQ(d.ps.range[1].start, 0);
    EXPECT_EQ(d.ps.range[1].end, 2048);
    EXPECT_EQ(d.ps.range[63].end, 2147482624);
    EXPECT_EQ(d.ps.loc[0].position, 5120);
    EXPECT_EQ(d.ps.loc[1].position, 0);
    // 0.25 s is 11025 samples, or 10.77 periods, so 11 periods make 11264. The audition length
    // below stays at exactly 3 times 44100, unrounded.
    EXPECT_EQ(d.tp.nudgeSamples, 11264);
    EXPECT_EQ(d.tp.auditionSamples, 132300);
}

TEST(TimelineDerive, SettingsOutsideTheRange) {
    // Negative and NaN settings give 0, and huge ones stop at the limit: the last whole period for
    // the nudge, kMaxPosition for the audition. A tiny nudge of 0.0001 s is about 4.4 samples and
    // still becomes one full period. NaN needs its own handling, because converting it to an
    // integer is undefined in C++.
    struct Row {
        float nudge, aud;
        int32_t nudgeSamples, auditionSamples;
    } rows[] = {
        {0, 0, 0, 0},
        {-1, -1, 0, 0},
        {1e9f, 1e9f, 2147482624, kMaxPosition},
        {NAN, NAN, 0, 0},
        {0.0001f, 0.5f, 1024, 22050},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.nudge << " / " << r.aud);
        Deck d = MakeDeck();
        d.ps.nudge = r.nudge;
        d.ps.aud = r.aud;
        DeriveTimeline(&d);
        EXPECT_EQ(d.tp.nudgeSamples, r.nudgeSamples);
        EXPECT_EQ(d.tp.auditionSamples, r.auditionSamples);
    }
}
}  // namespace
