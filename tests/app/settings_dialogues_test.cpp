// settings_dialogues_test.cpp: the options, safety, meter, crossfade, pre-roll,
// audition and solo dialogues, answer by answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/app_commands.h"
#include "core/console.h"
#include "core/deck.h"
#include "support/console_session.h"
#include "support/golden.h"
#include "support/project.h"

namespace {

// A deck of 8 tracks at 48 kHz whose dialogues read `words`.
class AppDialogue : public testing::Test {
protected:
    void SetUp() override {
        deck = std::make_unique<Deck>();
        DefaultSettings(&deck->ps);
        deck->ps.ch = 8;
        deck->ps.inputs = 2;
        deck->ps.outputs = 2;
        deck->ps.sr = 48000;
    }
    // Runs `command` on the deck with `words` as the console; returns its output.
    std::string Run(int (*command)(Deck*), const std::string& words) {
        ConsoleSession session(words + " ");
        command(deck.get());
        return session.Output();
    }
    std::unique_ptr<Deck> deck;
};

// One row's part of a transcript: the words typed, then what the dialogue printed.
std::string Answered(const std::string& words, const std::string& out) { return "> " + words + "\n" + out; }

// The whole transcript: the menu after every word but "d"; the menu after "sc"
// already shows the pending clock, and the peaks change at once.
TEST_F(AppDialogue, OptionsHoldClockAndInterfaceUntilDone) {
    deck->mixerMode = 1;
    EXPECT_TRUE(MatchesGolden("settings_options.txt", Run(Cmd_Options, "sc np int0 what d")));
    EXPECT_EQ(deck->ps.clock, 2);
    EXPECT_EQ(deck->ps.peak, 0);
    EXPECT_EQ(deck->ps.intf, 0);
    EXPECT_EQ(deck->mixerMode, 0);   // the options end the mixer view
}

TEST_F(AppDialogue, OptionsHcAndInt1) {
    deck->ps.intf = 0;
    Run(Cmd_Options, "hc int1 cp d");
    EXPECT_EQ(deck->ps.clock, 0);
    EXPECT_EQ(deck->ps.intf, 1);
    EXPECT_EQ(deck->ps.peak, 1);
}

TEST_F(AppDialogue, SafetyMode) {
    struct Row {
        int32_t before;
        const char* words;
        int32_t after;
        const char* golden;
    } rows[] = {
        {0, "yes 2", 0, "settings_safety_off_kept.txt"},
        {0, "1", 1, "settings_safety_turned_on.txt"},
        {1, "0", 0, "settings_safety_turned_off.txt"},
        {5, "2", 5, "settings_safety_other_value.txt"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.words);
        deck->ps.safe = r.before;
        EXPECT_TRUE(MatchesGolden(r.golden, Run(Cmd_Safe, r.words)));
        EXPECT_EQ(deck->ps.safe, r.after);
    }
}

TEST_F(AppDialogue, MeterRangeNormalises) {
    struct Row {
        const char* answer;
        int32_t meter;
        float range;
    } rows[] = {
        {"-60", -60, 60}, {"-6", -6, 6},   {"-200", -120, 120}, {"-3", -6, 6},     {"0", 0, 0},
        {"-120", -120, 120}, {"0x10", -6, 6}, {"-010", -8, 8},  {"loud", 0, 0},    {"7", -6, 6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answer);
        deck->ps.meter = -30;
        const std::string out = Run(Cmd_MeterRange, r.answer);
        EXPECT_EQ(out, "Enter Meter Range -120 to -6 (dB) or 0 = off.  Currently at -30 dB\n");
        EXPECT_EQ(deck->ps.meter, r.meter);
        EXPECT_EQ(deck->engine.meterRange, r.range);
    }
}

TEST_F(AppDialogue, MeterRangeRefusesAnOverflowingNumber) {
    deck->ps.meter = -42;
    const std::string out = Run(Cmd_MeterRange, "-99999999999");
    EXPECT_EQ(deck->ps.meter, -42);
    EXPECT_NE(out.find("-99999999999 is out of range"), std::string::npos) << out;
}

TEST_F(AppDialogue, Crossfade) {
    struct Row {
        const char* words;
        float xfade;
        int32_t full;
        bool message;
        const char* said;   // the last line: the value set, or nothing
    } rows[] = {
        {"-5 20", 20.0f, 960, false, "Crossfade set to 20.0 ms\n"},     // a negative value is passed over
        {"none", 0.0f, 0, false, "Crossfade set to 0.0 ms\n"},            // no number reads as 0
        {"d", 7.5f, 7, false, ""},                                        // unchanged (lengths untouched)
        {"1e30 5", 5.0f, 240, true, "Crossfade set to 5.0 ms\n"},       // would overflow a position: refused
        {"0.03", 0.03f, 0, false, "Crossfade set to 0.0 ms\n"},
        {"1", 1.0f, 48, false, "Crossfade set to 1.0 ms\n"},             // whole results stay whole
    };
    std::string transcript;   // every row's dialogue, each under the words typed
    for (const Row& r : rows) {
        SCOPED_TRACE(r.words);
        deck->ps.xfade = 7.5f;
        deck->takes.xfadeFull = 7;
        const std::string out = Run(Cmd_Crossfade, r.words);
        transcript += Answered(r.words, out);
        EXPECT_EQ(deck->ps.xfade, r.xfade);
        EXPECT_EQ(deck->takes.xfadeFull, r.full);
        EXPECT_EQ(out.find("too long") != std::string::npos, r.message) << out;
        const std::string said = r.said;
        if (said.empty()) {
            EXPECT_EQ(out.find("Crossfade set"), std::string::npos) << out;
        } else {
            ASSERT_GE(out.size(), said.size()) << out;
            EXPECT_EQ(out.substr(out.size() - said.size()), said) << out;
        }
    }
    EXPECT_TRUE(MatchesGolden("settings_crossfade.txt", transcript));
}

TEST_F(AppDialogue, Preroll) {
    struct Row {
        const char* word;
        float proll;
    } rows[] = {{"-1", 0.0f}, {"d", 1.5f}, {"2.25", 2.25f}, {"x", 0.0f}, {"1e12", 1.5f}};
    std::string transcript;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        deck->ps.proll = 1.5f;
        transcript += Answered(r.word, Run(Cmd_Preroll, r.word));
        EXPECT_EQ(deck->ps.proll, r.proll);
        EXPECT_EQ(deck->word, "");
    }
    EXPECT_TRUE(MatchesGolden("settings_preroll.txt", transcript));
}

TEST_F(AppDialogue, AuditionLength) {
    struct Row {
        const char* word;
        float aud;
        int32_t samples;
    } rows[] = {{"0", 0.0f, 144000}, {"-2", -2.0f, 144000}, {"2", 2.0f, 96000}, {"0.5", 0.5f, 24000},
                {"1e9", 3.0f, 144000}};
    std::string transcript;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        deck->ps.aud = 3.0f;
        deck->tp.auditionSamples = 144000;
        transcript += Answered(r.word, Run(Cmd_AuditionLength, r.word));
        EXPECT_EQ(deck->ps.aud, r.aud);
        EXPECT_EQ(deck->tp.auditionSamples, r.samples);
    }
    EXPECT_TRUE(MatchesGolden("settings_audition_length.txt", transcript));
}

TEST_F(AppDialogue, SoloAddAndRemove) {
    EXPECT_TRUE(MatchesGolden("settings_solo.txt", Run(Cmd_Solo, "a 1,3,99 zz r 1,,-4 a 8 d")));
    EXPECT_EQ(deck->ps.solo[0], 0);
    EXPECT_EQ(deck->ps.solo[2], 1);
    EXPECT_EQ(deck->ps.solo[7], 1);
    EXPECT_EQ(deck->word, "8");
}

// The settings dialogues end to end, seen through the saved file.
TEST(AppDialogueEndToEnd, SettingsReachTheSave) {
    ScratchProject p;
    p.WriteParams("null", 48000, 2, 2, 4, 1024);
    p.Write("play.txt", "-\n");
    p.Write("record.txt", "-\n");
    RunResult r = RunDeck(p, "opt sc np d safe 1 mtr -200 cf 10 pre 0.5 aa 1.5 so a 2,4 d s x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string saved = p.Read("param.txt");
    for (const char* line : {"\nclock\tsc\n", "\npeak\tnp\n", "\nsafe\t1\n", "\nmeter\t-120\n", "\nxfade\t10.0\n",
                             "\nproll\t0.500\n", "\naud\t1.50\n", "\nsolo\t2\nsolo\t4\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(saved.find(line), std::string::npos) << saved;
    }
}

}  // namespace
