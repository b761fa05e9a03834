// device_stall_e2e_test.cpp: the clocked card stops delivering in the middle
// of a recording, as when the server behind a plugin goes away (its pointer
// stops) or the interface is pulled out (its stream is disconnected). The
// run ends within a couple of seconds with its one line, every take holds the
// card's ramp up to where the card stopped with a header that says so, and
// tapedeck answers at the prompt: the next run on the dead card ends the same
// way, and "x" ends the program. Enter and SIGTERM while tapedeck waits for
// the stopped card end the run at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/project.h"
#include "support/terminal_deck.h"
#include "support/vcard.h"

namespace {
constexpr int kRate = 48000;
constexpr int kPeriod = 1024;
constexpr int64_t kStallFrame = kRate + kRate / 2;   // the card stops 1.5 s into each stream
constexpr const char* kLost = "The device stopped at ";
constexpr const char* kLostTail = " s; the takes keep what was recorded";

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A project of one track and two armed inputs on a card that captures its
// ramp and stops at kStallFrame; the stop point lies far beyond.
struct StallRig {
    explicit StallRig(bool unplug) {
        log = p.home() + "/card.log";
        AddCard(p.home(), "card",
                "channels 2 rates \"48000\" access \"noninterleaved\" formats \"S24_3LE\" capture_ramp 1 clocked 1 "
                "stall_after " + std::to_string(kStallFrame) + " stall_unplug " + (unplug ? "1" : "0") +
                    " xrun_log " + ConfigString(log));
        p.WriteParams("card", kRate, 2, 2, 2, kPeriod, "int\t0\no\t" + std::to_string(30 * kRate) + "\n");
        p.Write("t1.wav", WaveBytes(1, 24, kRate, Ramp(4 * kRate, 1000)));
        p.Write("play.txt", "t1.wav\n");
        p.Write("record.txt", "in1.wav\nin2.wav\n");
    }
    ScratchProject p;
    std::string log;
};

// Where the run's line puts the stop, in seconds; -1 without the line.
double StoppedAt(const std::string& screen) {
    const size_t at = screen.find(kLost);
    if (at == std::string::npos) return -1;
    return std::strtod(screen.c_str() + at + std::string(kLost).size(), nullptr);
}

// Every take: whole samples, header sizes those of the file, the card's ramp
// (device frame i holds i + 1) from its first sample, silence only where the
// card logged an overrun. Returns the frames of the first take; all takes
// are as long.
int64_t ExpectRampTakes(const StallRig& rig, int32_t* firstFrame = nullptr) {
    int64_t frames = -1;
    int32_t first = 1;
    const bool overran = CountLogged(rig.log, "capture_xruns") > 0;
    for (const char* name : {"in1_x.wav", "in2_x.wav"}) {
        SCOPED_TRACE(name);
        const std::string b = rig.p.Read(name);
        EXPECT_GT(b.size(), 44u);
        if (b.size() <= 44) return -1;
        EXPECT_EQ((b.size() - 44) % 3, 0u) << "a torn sample";
        EXPECT_EQ(Field32(b, 4), b.size() - 8) << "RIFF size";
        EXPECT_EQ(Field32(b, 40), b.size() - 44) << "data size";
        const std::vector<int32_t> take = Unpack24(b.substr(44));
        // A take from the play start begins with the capture frame heard
        // there, which need not be the capture's first.
        first = take.empty() ? 1 : take[0];
        for (size_t i = 0; i < take.size(); ++i) {
            if (take[i] == 0 && overran) continue;
            if (take[i] != first + static_cast<int32_t>(i)) {
                ADD_FAILURE() << "sample " << i << " is " << take[i];
                break;
            }
        }
        if (frames >= 0) {
            EXPECT_EQ(static_cast<int64_t>(take.size()), frames) << "takes of one run differ";
        }
        frames = static_cast<int64_t>(take.size());
    }
    if (firstFrame) *firstFrame = first;
    return frames;
}

struct StallRow {
    const char* name;
    const char* command;
    bool unplug;
};

class CardStall : public ::testing::TestWithParam<StallRow> {};

TEST_P(CardStall, RunEndsWithTheLineTakesKeepWhatCameAndThePromptAnswers) {
    const StallRow& r = GetParam();
    StallRig rig(r.unplug);
    TerminalDeck deck(rig.p);
    ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
    const auto typed = Clock::now();
    deck.Type(std::string(r.command) + "\n");
    ASSERT_TRUE(deck.WaitFor(kLostTail)) << "the run never ended\n" << deck.screen();
    const double seconds = SecondsSince(typed);
    const double stall = static_cast<double>(kStallFrame) / kRate;
    EXPECT_LT(seconds, stall + 2.5) << "the run did not end soon after the card stopped";
    EXPECT_GT(seconds, stall - 0.1);
    EXPECT_EQ(deck.Count(kLost), 1) << deck.screen();
    EXPECT_NEAR(StoppedAt(deck.screen()), stall, 0.25) << deck.screen();
    ASSERT_TRUE(deck.WaitForPrompt(2)) << deck.screen();

    int32_t first = 1;   // the ramp's value at the take's first sample: its capture frame + 1
    const int64_t frames = ExpectRampTakes(rig, &first) + (first - 1);
    EXPECT_LE(frames, kStallFrame);
    if (!r.unplug) {
        // The card's pointer stopped at kStallFrame: every frame up to it is in the takes.
        EXPECT_EQ(frames, kStallFrame);
    } else {
        // A disconnected stream gives nothing more: the takes end with the last whole read.
        EXPECT_GT(frames, kStallFrame - 4 * 4096);
    }

    // The card is gone for good: the next run ends the same way, and so does the program.
    deck.Type("p\n");
    EXPECT_TRUE(deck.WaitFor(kLostTail, 2)) << deck.screen();
    ASSERT_TRUE(deck.WaitForPrompt(3)) << deck.screen();
    deck.Type("x\n");
    EXPECT_EQ(deck.Finish(), 0) << deck.screen();
}

INSTANTIATE_TEST_SUITE_P(Ways, CardStall,
                         ::testing::Values(StallRow{"RecordWithPlaybackPointerStops", "r_x", false},
                                           StallRow{"RecordOnlyPointerStops", "R_x", false},
                                           StallRow{"RecordWithPlaybackUnplugged", "r_x", true},
                                           StallRow{"RecordOnlyUnplugged", "R_x", true}),
                         [](const ::testing::TestParamInfo<StallRow>& i) { return std::string(i.param.name); });

// Enter or SIGTERM while tapedeck waits for a card that stopped delivering:
// the run ends within a fraction of a second, long before the card would be
// taken as gone, and the takes still hold every frame the card gave.
TEST(CardStallStop, EnterAndSigtermEndTheWaitAtOnce) {
    for (const bool term : {false, true}) {
        SCOPED_TRACE(term ? "SIGTERM" : "Enter");
        StallRig rig(false);
        TerminalDeck deck(rig.p);
        ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
        deck.Type("R_x\n");
        // 0.3 s after the card stopped: tapedeck is waiting for it.
        std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(kStallFrame) / kRate + 0.3));
        const auto asked = Clock::now();
        if (term) kill(deck.pid(), SIGTERM);
        else deck.Type("\n");
        // The run's report follows the end of its wait at once.
        ASSERT_TRUE(deck.WaitFor("Input Channel Peaks")) << deck.screen();
        const double answered = SecondsSince(asked);
        std::printf("[ answered ] %s in %.3f s\n", term ? "SIGTERM" : "Enter", answered);
        EXPECT_LT(answered, 0.1) << "the stop was not answered within 100 ms";
        ASSERT_TRUE(deck.WaitForPrompt(2)) << deck.screen();
        // WaitForPrompt lingers 0.3 s once the prompt is there.
        const double seconds = SecondsSince(asked) - 0.3;
        EXPECT_LT(seconds, 0.4) << "the stop was not answered while tapedeck waited for the card";
        EXPECT_EQ(deck.Count(kLost), 0) << "the stop came first\n" << deck.screen();
        EXPECT_EQ(ExpectRampTakes(rig), kStallFrame);
        deck.Type("x\n");
        EXPECT_EQ(deck.Finish(), 0) << deck.screen();
    }
}
}  // namespace

namespace {
// A card whose own drain waits however the stream was opened, as PipeWire's
// plugin does for a drain that never comes (a capture, a graph that no
// longer runs the stream): tapedeck never waits for it, so two recordings and
// the end of the program take the time of their audio, the takes are whole,
// and playback plays to its last frame.
TEST(CardDrain, APluginDrainThatWaitsHoldsUpNoRun) {
    ScratchProject p;
    const std::string played = p.home() + "/played.raw";
    AddCard(p.home(), "card",
            "channels 2 rates \"48000\" access \"noninterleaved\" formats \"S24_3LE\" capture_ramp 1 clocked 1 "
            "drain_waits 1 playback_file " + ConfigString(played));
    p.WriteParams("card", kRate, 2, 2, 2, 256, "int\t0\n");
    p.Write("t1.wav", WaveBytes(1, 24, kRate, Ramp(2 * kRate, 1000)));
    p.Write("play.txt", "t1.wav\n");
    p.Write("record.txt", "in1.wav\nin2.wav\n");
    const Clock::time_point start = Clock::now();
    const RunResult r = RunDeck(p, "o\n1\nr_a\nR_b\nx\n", 60);
    const double seconds = SecondsSince(start);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_LT(seconds, 12.0) << "a drain of the card's own held a run up";
    // The stop point (1 s) on the period grid.
    const size_t frames = (kRate + 255) / 256 * 256;
    for (const char* take : {"in1_a.wav", "in2_a.wav", "in1_b.wav", "in2_b.wav"})
        EXPECT_EQ(p.Read(take).size(), 44u + 3u * frames) << take;
    // The track's last frame of the run played.
    const std::vector<int32_t> out = Unpack24(Slurp(played));
    bool last = false;
    for (size_t i = 0; i < out.size(); i += 2) last = last || out[i] == Ramp(2 * kRate, 1000)[frames - 1];
    EXPECT_TRUE(last) << "the run's last track frame never played";
}
}  // namespace
