// mixer_view_test.cpp: the mixer view's words, its table, and the 'mod' and 'bus' dialogues.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/console.h"
#include "core/deck.h"
#include "mixer/gains.h"
#include "mixer/mixer_commands.h"
#include "mixer/mixer_view.h"
#include "support/console_session.h"
#include "support/golden.h"
#include "support/project.h"

namespace {
// Runs the test body inside a scratch project directory.
struct InProject {
    // The order of these two members matters. `here` is built from p.dir(), so the project must
    // exist first, and members are destroyed in reverse, so `here` goes before the directory it
    // refers to.
    ScratchProject p;
    InDirectory here{p.dir()};
};
}  // namespace

// Each word is applied to fresh settings, then its kind, its message and all four setting arrays
// are compared. A word that is refused, or is no mixer word, must return kMixerWordNone and leave
// the arrays as they were.
TEST(MixerViewWords, EachWordChangesExactlyItsSetting) {
    const char* const kVolumeHigh = "Volume of channel 2 is too high.\nIt has been reset to 12 dB, the maximum.\n";
    const char* const kVolumeLow = "Volume of channel 3 is too low.\nIt has been reset to -144 dB, the minimum.\n";
    const char* const kPanRight = "Pan of channel 2 is too extreme.\nIt has been reset to 100, fully right\n";
    const char* const kPanLeft = "Pan of channel 3 is too extreme.\nIt has been reset to -100, fully left\n";
    struct Row {
        const char* word;
        int ch;
        int kind;
        char field;      // 'v', 'p', 'b' (bus level) or 0 for nothing changed
        int index;       // channel or bus number
        float value;
        const char* said;   // what the word prints at once
    } rows[] = {
        {"2v-6", 4, kMixerWordVolume, 'v', 2, -6, ""},
        {"2v-6", 1, kMixerWordNone, 0, 0, 0, "There is no channel 2: the channels are 1 to 1.\n"},
        {"v-6", 4, kMixerWordNone, 0, 0, 0, ""},        // no number before the v
        {"2v", 4, kMixerWordNone, 0, 0, 0, ""},         // no value
        {"0v3", 4, kMixerWordNone, 0, 0, 0, "There is no channel 0: the channels are 1 to 4.\n"},
        {"rev2", 4, kMixerWordNone, 0, 0, 0, ""},       // letters before the v: no mixer word
        {"2vabc", 4, kMixerWordVolume, 'v', 2, 0, ""},  // unreadable value reads as 0
        {"2vnan", 4, kMixerWordVolume, 'v', 2, 0, ""},
        {"4v3p9", 4, kMixerWordVolume, 'v', 4, 3, ""},  // v is tested before p
        {"2v12", 4, kMixerWordVolume, 'v', 2, 12, ""},
        {"2v20", 4, kMixerWordVolume, 'v', 2, 12, kVolumeHigh},     // limited as typed
        {"3v-144", 4, kMixerWordVolume, 'v', 3, -144, ""},
        {"3v-200", 4, kMixerWordVolume, 'v', 3, -144, kVolumeLow},
        {"1b-4", 4, kMixerWordBus, 'b', 1, -4, ""},
        {"64b2.5", 4, kMixerWordBus, 'b', 64, 2.5f, ""},
        {"1b20", 4, kMixerWordBus, 'b', 1, 15, "Level of bus 1 is too high.\nIt has been reset to 15 dB, the maximum.\n"},
        {"3b-200", 4, kMixerWordBus, 'b', 3, -144,
         "Level of bus 3 is too low.\nIt has been reset to -144 dB, the minimum.\n"},
        {"65b0", 4, kMixerWordNone, 0, 0, 0, "There is no bus 65: the busses are 1 to 64.\n"},
        {"0b0", 4, kMixerWordNone, 0, 0, 0, "There is no bus 0: the busses are 1 to 64.\n"},
        {"bus", 4, kMixerWordNone, 0, 0, 0, ""},
        {"b", 4, kMixerWordNone, 0, 0, 0, ""},
        {"bo", 4, kMixerWordNone, 0, 0, 0, ""},
        {"2p100", 4, kMixerWordPan, 'p', 2, 100, ""},
        {"3p-50.5", 4, kMixerWordPan, 'p', 3, -50.5f, ""},
        {"2p300", 4, kMixerWordPan, 'p', 2, 100, kPanRight},   // limited as typed
        {"3p-101", 4, kMixerWordPan, 'p', 3, -100, kPanLeft},
        {"5p0", 4, kMixerWordNone, 0, 0, 0, "There is no channel 5: the channels are 1 to 4.\n"},
        {"p", 4, kMixerWordNone, 0, 0, 0, ""},
        {"pre", 4, kMixerWordNone, 0, 0, 0, ""},
        {"sp", 4, kMixerWordNone, 0, 0, 0, ""},
        {"lp", 4, kMixerWordNone, 0, 0, 0, ""},
        {"opt", 4, kMixerWordNone, 0, 0, 0, ""},
        {"exp-i", 4, kMixerWordNone, 0, 0, 0, ""},
        {"exp-s", 4, kMixerWordNone, 0, 0, 0, ""},
        {"tempo", 4, kMixerWordNone, 0, 0, 0, ""},
        {"u", 4, kMixerWordNone, 0, 0, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        ProjectSettings ps;
        DefaultSettings(&ps);
        ps.ch = r.ch;
        // Starting from 5 and 7 instead of 0 makes a written 0 visible. Without this, "2vabc",
        // which stores 0, could not be told from a word that did nothing.
        ps.v.fill(5);
        ps.p.fill(7);
        // The expected settings are a copy with one entry changed. Comparing whole arrays then
        // also catches a write to a neighbouring channel or to the wrong setting.
        ProjectSettings expected = ps;
        if (r.field == 'v') expected.v[r.index - 1] = r.value;
        if (r.field == 'p') expected.p[r.index - 1] = r.value;
        if (r.field == 'b') {
            expected.busvl[r.index - 1] = r.value;
            // A bus word has to update the level in dB and the gain derived from it together. The
            // factor 0.00390625 is 1/256 and takes out the 256 that stands for unity in the
            // channel gains: -4 dB gives about 0.631 / 256.
            expected.busGain[r.index - 1] = dBtoRatio(r.value, 0.00390625f);
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(ApplyMixerWord(&ps, r.word), r.kind);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.said);
        EXPECT_EQ(ps.v, expected.v);
        EXPECT_EQ(ps.p, expected.p);
        EXPECT_EQ(ps.busvl, expected.busvl);
        EXPECT_EQ(ps.busGain, expected.busGain);
    }
}

// The row test above takes its expected gain from dBtoRatio, so here the number is worked out
// independently. 20 dB is limited to 15, and 10^(15/20) = 10^0.75 is about 5.623, which divided by
// 256 gives about 0.02197. The comparison is exact, so the gain must equal the double result
// rounded once to float.
TEST(MixerViewWords, BusLevelTwentyGivesTheFifteenDbGain) {
    ProjectSettings ps;
    DefaultSettings(&ps);
    ps.ch = 2;
    // The capture only keeps the "too high" message out of the test log; its text is checked in
    // the row test.
    testing::internal::CaptureStdout();
    ApplyMixerWord(&ps, "1b20");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ps.busGain[0], static_cast<float>(std::pow(10.0, 0.75) / 256));
}

TEST(MixerViewTable, ChannelsLevelsAndRulePerMode) {
    InProject in;
    in.p.Write("play.txt", "kick.wav\n\n-\nsnare_drum_overhead.wav\nbass.wav\n");
    // Index 0 is channel 1 here and bus 1 below. Bus 2 is left at 0 between two busses that have a
    // level.
    float vol[3] = {-6, 0, 3.5f}, pan[3] = {0, 0, -100};
    float bus[kBusCount] = {};
    bus[0] = -4;
    bus[2] = 1.25f;
    // Mode 0 lists no levels; mode 1 the master; modes 2 and 3 the busses with a level.
    struct Row { int mode; const char* golden; } modes[] = {
        {0, "mixer_view_mode0.txt"},
        {1, "mixer_view_mode1.txt"},
        {2, "mixer_view_mode2.txt"},
        {3, "mixer_view_mode3.txt"},
    };
    for (const Row& m : modes) {
        SCOPED_TRACE(m.mode);
        // A new session for each mode keeps the text of one mode out of the comparison for the
        // next.
        ConsoleSession console("");
        EXPECT_EQ(ShowMixer(pan, vol, 3, "play.txt", bus, m.mode), 1);
        EXPECT_TRUE(MatchesGolden(m.golden, console.Output()));
    }
    ConsoleSession console("");
    // A missing playlist gives 0 instead of 1, and the exact comparison shows that no part of the
    // table is printed before the message.
    EXPECT_EQ(ShowMixer(pan, vol, 3, "gone.txt", bus, 1), 0);
    EXPECT_EQ(console.Output(), "Playlist file called gone.txt was not found!\n");
}

TEST(MixerViewHandOver, WordsGoOnToTheLoopAndDLeaves) {
    InProject in;
    in.p.Write("play.txt", "a.wav\n");
    Deck d;
    DefaultSettings(&d.ps);
    d.ps.ch = 2;
    d.ps.sr = 48000;
    // 96,000 samples at 48,000 per second are the 2.00 expected after "Play:" in each step.
    d.tp.inPoint = 96000;
    Cmd_Mixer(&d);
    EXPECT_EQ(d.mixerMode, 1);
    // Six words are typed but only four are handed on. "h" opens the help, which takes "h" and "x"
    // for itself until "c" closes it, so the second call reads three words and returns with "c".
    ConsoleSession words("2v-3 h x c i5 d\n");
    struct Step { const char* word; int mode; } steps[] = {
        {"2v-3", 1}, {"c", 1}, {"i5", 1}, {"d", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.word);
        words.Restart();
        MixerTakeWord(&d);
        const std::string out = words.Output();
        EXPECT_EQ(d.word, s.word);
        EXPECT_EQ(d.mixerMode, s.mode);
        EXPECT_NE(out.find("Play: 2.00   Rec: 0.00   Stop: 0.00   Mem: 0.00\n\n"
                           "Mix commands are active.  Enter 'h' for help.\n"),
                  std::string::npos);
        if (std::string(s.word) == "c") {
            EXPECT_NE(out.find("\nMixer Help:\n\n"), std::string::npos);
        }
    }
    // The view has applied "2v-3" to channel 2 even though it also left the word in d.word for the
    // loop.
    EXPECT_EQ(d.ps.v[1], -3);
    // "mix" in the view is passed on, and the loop's "mix" leaves the view.
    d.mixerMode = 1;
    // The same command enters and leaves: it set the mode to 1 at the start of this test and sets
    // it back to 0 here.
    Cmd_Mixer(&d);
    EXPECT_EQ(d.mixerMode, 0);
}

TEST(MixerModeDialogue, PresentFormForTheModeOffersForTheOthers) {
    Deck d;
    DefaultSettings(&d.ps);
    // The dialogue starts in mode 1 and is answered with 2, so an end value of 2 shows that the
    // setting really changed.
    d.ps.mix = 1;
    ConsoleSession words("4 x 02 2\n");
    Cmd_MixMode(&d);
    const std::string out = words.Output();
    EXPECT_EQ(d.ps.mix, 2);
    EXPECT_TRUE(MatchesGolden("mix_mode_dialogue.txt", out));
}

TEST(MixerBusDialogue, AddRemoveAndTheBusOneRule) {
    Deck d;
    DefaultSettings(&d.ps);
    d.ps.ch = 8;
    d.ps.outputs = 8;
    // Numbers typed here count from 1 and the arrays from 0, so "a 2 3,5" sets busAssign[1][2] and
    // busAssign[1][4]. The later "r 2 3" clears the first of these and leaves the second, which
    // keeps bus 2 active.
    ConsoleSession words("a 2 3,5,x,300,0 a 1 4 r 1 4 a 70 1 r 2 3 q c\n");
    Cmd_Bus(&d);
    const std::string out = words.Output();
    EXPECT_EQ(d.ps.busAssign[1][4], 1);
    EXPECT_EQ(d.ps.busAssign[1][2], 0);
    EXPECT_EQ(d.ps.busAssign[0][3], 0);
    EXPECT_EQ(d.ps.busActive[0], 1);   // bus 1 stays active once it had a channel
    EXPECT_EQ(d.ps.busActive[1], 1);
    // The word that ends the dialogue stays in d.word.
    EXPECT_EQ(d.word, "c");
    // Channels 3 and 5 go to bus 2 ("x", 300 and 0 are passed over), 4 in and out
    // of bus 1, bus 70 does not exist, channel 3 leaves bus 2, and "q" asks again.
    EXPECT_TRUE(MatchesGolden("bus_dialogue.txt", out));
}

// The counterpart of the bus 1 rule: "a 2 1" makes bus 2 active and "r 2 1" takes its only channel
// away, which must clear the active flag. Bus 1 keeps its flag in the same situation.
TEST(MixerBusDialogue, RemovingTheLastChannelDropsBusTwo) {
    Deck d;
    DefaultSettings(&d.ps);
    d.ps.ch = 4;
    d.ps.outputs = 4;
    ConsoleSession words("a 2 1 r 2 1 c\n");
    Cmd_Bus(&d);
    const std::string out = words.Output();
    EXPECT_EQ(d.ps.busActive[1], 0);
    EXPECT_TRUE(MatchesGolden("bus_dialogue_last_channel_removed.txt", out));
}
