// startup_test.cpp: channel normalisation, the first-run dialogue and start-up end to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/startup.h"
#include "core/console.h"
#include "core/project_settings.h"
#include "support/console_session.h"
#include "support/golden.h"
#include "support/project.h"
#include "support/vcard.h"

namespace {

TEST(AppNormalise, ChannelCountRules) {
    struct Row {
        int ch, inputs, outputs;
        int wantCh, wantInputs, wantOutputs;
    } rows[] = {
        {8, -1, -1, 8, 8, 2},          // only ch: inputs follow it, outputs 2
        {-1, 4, -1, 4, 4, 2},          // only inputs
        {-1, -1, 6, 6, 2, 6},          // only outputs
        {2, 16, 8, 16, 16, 8},         // tracks raised to the larger channel count
        {300, 300, 2, 256, 256, 2},    // clamped to 256
        {-1, -1, -1, 2, 2, 2},         // nothing given
        {0, -1, -1, 2, 2, 2},          // ch 0 is given but not above 0
        {0, 1, 1, 1, 1, 1},            // ch 0 given: the largest of the three
        {-1, 1, 1, 2, 1, 1},           // ch missing: never below 2
        {5, 300, 400, 256, 256, 256},
        {-7, -1, 3, 3, 2, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ch << " " << r.inputs << " " << r.outputs);
        ProjectSettings ps;
        ps.ch = r.ch;
        ps.inputs = r.inputs;
        ps.outputs = r.outputs;
        NormaliseChannels(&ps);
        EXPECT_EQ(ps.ch, r.wantCh);
        EXPECT_EQ(ps.inputs, r.wantInputs);
        EXPECT_EQ(ps.outputs, r.wantOutputs);
    }
}

// Runs the first-run dialogue on `words`; returns its result, fills *ps and *out.
int FirstRun(const std::string& words, ProjectSettings* ps, std::string* out) {
    DefaultSettings(ps);
    ConsoleSession session(words);
    const int r = FirstRunDialogue(ps);
    *out = session.Output();
    return r;
}

TEST(AppFirstRun, AnswersFillTheSettings) {
    struct Row {
        const char* words;
        int inputs, outputs, ch;
        const char* dv;
        uint32_t sr;
    } rows[] = {
        {"c 2 2 4 d 1 ", 2, 2, 4, "default", 44100},
        {"hello c 8 0x0a 010 hw:1 2 ", 8, 10, 8, "hw:1", 48000},   // base detection
        {"c 1 1 1 null 3 ", 1, 1, 1, "null", 88200},
        {"c 1 1 1 null 4 ", 1, 1, 1, "null", 96000},
        {"c 1 1 1 null 5 ", 1, 1, 1, "null", 5},                   // taken literally
        {"c 1 1 1 null 44100 ", 1, 1, 1, "null", 44100},
        {"c 1 1 1 null 0 -3 22050 ", 1, 1, 1, "null", 22050},     // not a rate: asked again
        {"c 1 1 1 null 99999999999 8000 ", 1, 1, 1, "null", 8000},
        {"c 1 1 1 dd 2 ", 1, 1, 1, "dd", 48000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.words);
        ProjectSettings ps;
        std::string out;
        ASSERT_EQ(FirstRun(r.words, &ps, &out), 1);
        EXPECT_EQ(ps.inputs, r.inputs);
        EXPECT_EQ(ps.outputs, r.outputs);
        EXPECT_EQ(ps.ch, r.ch);
        EXPECT_EQ(ps.dv, r.dv);
        EXPECT_EQ(ps.sr, r.sr);
    }
}

// The device question is followed by the PCM names the system knows; which
// names those are depends on the machine's ALSA set-up, "null" is always one.
// The transcript without those lists, each checked for "null".
std::string WithoutPcmNames(std::string out) {
    const std::string head = "\nPCM names this system knows:\n";
    for (size_t list = out.find(head); list != std::string::npos; list = out.find(head)) {
        size_t end = list + head.size();   // the names are the indented lines after the heading
        while (out.compare(end, 2, "  ") == 0) end = out.find('\n', end) + 1;
        EXPECT_NE(out.substr(list, end - list).find("\n  null\n"), std::string::npos) << out;
        out.erase(list + 1, end - list - 1);
    }
    return out;
}

TEST(AppFirstRun, TranscriptAndIgnoredWords) {
    ProjectSettings ps;
    std::string out;
    ASSERT_EQ(FirstRun("what c 2 2 2 d 2 ", &ps, &out), 1);
    out = WithoutPcmNames(out);
    EXPECT_TRUE(MatchesGolden("first_run_dialogue.txt", out));
}

TEST(AppFirstRun, OverlongDeviceNameIsAskedAgain) {
    ProjectSettings ps;
    std::string out;
    ASSERT_EQ(FirstRun("c 2 2 2 " + std::string(64, 'z') + " hw:0 1 ", &ps, &out), 1);
    EXPECT_EQ(ps.dv, "hw:0");
    // The refusal names the 63-character limit, then the name is asked again.
    EXPECT_TRUE(MatchesGolden("first_run_overlong_device.txt", WithoutPcmNames(out)));
}

TEST(AppFirstRun, XRefuses) {
    ProjectSettings ps;
    std::string out;
    EXPECT_EQ(FirstRun("q x ", &ps, &out), 0);
}

// --- start-up end to end ---

TEST(AppStartup, FirstRunXEndsWithStatus2AndWritesNothing) {
    ScratchProject p;
    RunResult r = RunDeck(p, "x\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(p.Exists("param.txt"));
    EXPECT_EQ(r.out.find("Requested Parameters:"), std::string::npos);
}

TEST(AppStartup, FirstRunWritesTheFreshFile) {
    ScratchProject p;
    RunResult r = RunDeck(p, "c 2 2 4 null 2 x\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(p.Read("param.txt"), "dv\tnull\nsr\t48000\ninputs\t2\noutputs\t2\nch\t4\nbuf\t1024\nint\t1\n");
    EXPECT_NE(r.out.find("Created param.txt file\n"), std::string::npos) << r.out;
    EXPECT_TRUE(p.Exists("play.txt"));
    EXPECT_TRUE(p.Exists("record.txt"));
}

// A first-run device that cannot be set up, for whatever reason, is asked for
// again, and only it: the counts and the rate typed before stay, and the
// parameter file is written for the device that worked.
TEST(AppStartup, FirstRunAsksAgainForADeviceThatCannotBeSetUp) {
    ScratchProject p;
    AddCard(p.home(), "only44k", "channels 2 rates 44100 clocked 0");
    // inputs, outputs, tracks, device, rate; then two more devices
    const RunResult r = RunDeck(p, "c 3 2 5 td_no_such_device 2 only44k null x\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(p.Read("param.txt"), "dv\tnull\nsr\t48000\ninputs\t3\noutputs\t2\nch\t5\nbuf\t1024\nint\t1\n");
    EXPECT_NE(r.err.find("Playback device could not be opened: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Device only44k cannot play at 48000 Hz without resampling; it offers 44100 Hz\n"),
              std::string::npos)
        << r.err;
    // From the requested parameters to the menu.
    const size_t from = r.out.find("-------------------------\nRequested Parameters:");
    const size_t to = r.out.find("Time functions:");
    ASSERT_NE(from, std::string::npos) << r.out;
    ASSERT_NE(to, std::string::npos) << r.out;
    EXPECT_TRUE(MatchesGolden("first_run_device_asked_again.txt", WithoutPcmNames(r.out.substr(from, to - from))));
}

TEST(AppStartup, BannerBlocksAndNormalisedCounts) {
    ScratchProject p;
    p.Write("param.txt", "dv\tnull\nsr\t48000\nch\t8\nbuf\t8\n");
    p.Write("play.txt", "a.wav\n");
    p.Write("record.txt", "-\n");
    RunResult r = RunDeck(p, "x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("tapedeck ", 0), 0u) << r.out;
    const std::string block =
        "-------------------------\n"
        "Requested Parameters:\n"
        "Device\tnull\n"
        "Rate\t48000\n"
        "Buffer\t8\n"
        "-------------------------\n"
        "\nConfiguration:\n"
        "Interface inputs  = 8\n"
        "Interface outputs = 2\n"
        "Tracks (maximum)  = 8\n";
    EXPECT_NE(r.out.find(block), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Could not find"), std::string::npos);
    EXPECT_EQ(r.out.find("empty"), std::string::npos);
}

TEST(AppStartup, MissingAndEmptyListFiles) {
    {
        SCOPED_TRACE("record list of slot 1 missing, record.txt present and kept");
        ScratchProject p;
        p.WriteParams("null", 48000, 2, 2, 2, 1024, "rec\t1\tvox.txt\n");
        p.Write("play.txt", "a.wav\n");
        p.Write("record.txt", "keep.wav\n");
        RunResult r = RunDeck(p, "x\n");
        EXPECT_NE(r.out.find("-------------------------\nCould not find the record file list called vox.txt\n"
                             "Created a file called record.txt that you will need.\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(p.Read("record.txt"), "keep.wav\n");
    }
    {
        SCOPED_TRACE("both missing");
        ScratchProject p;
        p.WriteParams("null", 48000, 2, 2, 2, 1024);
        RunResult r = RunDeck(p, "x\n");
        EXPECT_NE(r.out.find("Cound not find the playlist file called play.txt\n"
                             "Created a file called play.txt that you will need.\n"
                             "Put a list of wave files in this list, one per line.\n"
                             "Each line will be assigned to an output hardware channel.\n"
                             "Use a '-' on a line to skip over channel.\n"
                             "-------------------------\n"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(p.Exists("play.txt"));
        EXPECT_TRUE(p.Exists("record.txt"));
    }
    {
        SCOPED_TRACE("empty record list, empty play list");
        ScratchProject p;
        p.WriteParams("null", 48000, 2, 2, 2, 1024, "rec\t1\tmine.txt\n");
        p.Write("mine.txt", "");
        p.Write("play.txt", "");
        RunResult r = RunDeck(p, "x\n");
        EXPECT_NE(r.out.find("-------------------------\nNote: The record.txt file is empty!\n"
                             "-------------------------\n-------------------------\nRequested"),
                  std::string::npos)
            << r.out;
    }
}

// A device that does not exist: the set-up names the failure on standard error
// and the program ends with status 1, leaving no fresh param.txt behind.
TEST(AppStartup, DeviceThatDoesNotExist) {
    ScratchProject p;
    RunResult r = RunDeck(p, "c 2 2 2 tapedeck_no_such_device 2 x\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Playback device could not be opened: "), std::string::npos) << r.err;
    EXPECT_FALSE(p.Exists("param.txt"));
}

}  // namespace
