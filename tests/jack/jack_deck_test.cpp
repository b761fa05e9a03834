// jack_deck_test.cpp: tapedeck as a JACK client, end to end, on a private
// dummy server of the test's own. A feeding client puts a ramp of JACK frame
// time on tapedeck's inputs, a tapping client records its outputs with the
// frame time of every frame; a take sample therefore tells when it arrived,
// and a played sample when it left. What a take must hold follows from that:
// the frame heard with the record start, moved on by the latencies the ports
// report.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/jack_ramp.h"
#include "support/jack_server.h"
#include "support/project.h"
#include "support/terminal_deck.h"
#include "support/realtime_tries.h"

namespace {
constexpr int32_t kTrackBase = 100000;   // the track's sample at time line position x: kTrackBase + x
constexpr int kRate = 48000;

// What the tapping client saw of out_1: for each played track sample, the
// frame time it was on the port, as one offset (time = x - offset).
struct Played {
    std::map<int64_t, long> offsets;   // x - time -> frames
    std::map<int64_t, int64_t> at;     // x -> x - time
    long trackFrames = 0;
    bool contiguous = true;            // the track's positions follow one another, none twice
    long doubtful = 0;                 // frames of cycles the tap may have stamped late, left out
};

Played ReadPlayed(const std::string& tapFile) {
    Played p;
    int64_t last = -1;
    for (const TapFrame& f : ReadTap(tapFile, 1, &p.doubtful)) {
        if (f.value < kTrackBase) continue;
        const int64_t x = f.value - kTrackBase;
        ++p.offsets[x - static_cast<int64_t>(f.time)];
        p.at[x] = x - static_cast<int64_t>(f.time);
        ++p.trackFrames;
        if (last >= 0 && x <= last) p.contiguous = false;
        last = x;
    }
    return p;
}

// The played track before `end` as runs of one offset (position - frame time).
struct PlayedRun {
    int64_t from = 0, offset = 0;
    long frames = 0;
};
std::vector<PlayedRun> RunsOf(const Played& p, int64_t end = INT64_MAX) {
    std::vector<PlayedRun> runs;
    for (const auto& [x, offset] : p.at) {
        if (x >= end) break;
        if (runs.empty() || runs.back().offset != offset) runs.push_back({x, offset, 0});
        ++runs.back().frames;
    }
    return runs;
}

// Those runs as "from=offset …", for a failure's message.
std::string DescribePlayed(const Played& p) {
    std::string out;
    for (const PlayedRun& r : RunsOf(p)) out += " " + std::to_string(r.from) + "=" + std::to_string(r.offset);
    return out;
}

// The silence the report line of `direction` counts ("Capture: 1 xrun; 14400 frames ..."); -1 without one.
long ReportedFrames(const std::string& screen, const std::string& direction) {
    const size_t at = screen.find(direction + ": ");
    if (at == std::string::npos) return -1;
    const size_t semi = screen.find("; ", at);
    long frames = -1;
    if (semi != std::string::npos) std::sscanf(screen.c_str() + semi + 2, "%ld", &frames);
    return frames;
}

struct TakeCheck {
    size_t frames = 0;
    long silent = 0;
    long unknown = 0;  // samples heard where the feed carried nothing (it missed the cycle)
    long wrong = -1;   // the first sample that is neither silence nor the ramp it should be; -1: none
};

// Take sample i must be the ramp of the frame time when the record start + i
// was heard (it left out_1 at the time the tap saw it, and was heard
// `latency` frames later), or silence. A sample heard when the feed was not
// served (`fed` says when it was) is not judged.
TakeCheck CheckTake(const std::vector<int32_t>& take, int64_t punch, const Played& played, int64_t latency,
                    const FeedLog& fed) {
    TakeCheck c;
    c.frames = take.size();
    for (size_t i = 0; i < take.size(); ++i) {
        if (take[i] == 0) {
            ++c.silent;
            continue;
        }
        // A position the tracks skipped (the time line went by) keeps the
        // place of the last one that played before it.
        const int64_t x = punch + static_cast<int64_t>(i);
        auto at = played.at.upper_bound(x);
        const bool known = at != played.at.begin();
        if (known) --at;
        const auto heard = static_cast<uint32_t>(x - (known ? at->second : 0) + latency);
        if (known && !Carried(fed, heard)) {
            ++c.unknown;
            continue;
        }
        const bool right = known && take[i] == RampValue(heard);
        if (!right && c.wrong < 0) c.wrong = static_cast<long>(i);
    }
    return c;
}

// The take as runs of silence and of samples one offset (position - ramp)
// apart: "from:length=offset" or "from:length=silence".
std::string DescribeTake(const std::vector<int32_t>& take, int64_t punch) {
    std::string out;
    size_t from = 0;
    auto offsetAt = [&](size_t i) {
        return take[i] == 0 ? INT64_MIN : (punch + static_cast<int64_t>(i) - take[i]) & ((1 << 23) - 1);
    };
    for (size_t i = 1; i <= take.size(); ++i) {
        if (i < take.size() && offsetAt(i) == offsetAt(from)) continue;
        const int64_t o = offsetAt(from);
        out += " " + std::to_string(from) + ":" + std::to_string(i - from) + "=" +
               (o == INT64_MIN ? std::string("silence") : std::to_string(o));
        from = i;
    }
    return out;
}

class JackDeck : public ::testing::Test {
protected:
    void SetUp() override {
        if (!JackdAvailable()) GTEST_SKIP() << "jackd is not installed";
    }

    // A project of two inputs and two outputs on the server, the ramp track on
    // out_1, takes t1 and t2.
    void MakeProject(int period) {
        project.WriteParams("jack:" + server.name, kRate, 2, 2, 2, period, "int\t0\nconnect\t0\n");
        project.Write("ramp.wav", WaveBytes(1, 24, kRate, Ramp(kRate * 12, kTrackBase)));
        project.Write("play.txt", "ramp.wav\n");
        project.Write("record.txt", "t1.wav\nt2.wav\n");
    }

    // The same project on ALSA's `jack` PCM (a plugin of alsa-lib's I/O
    // plugin layer) instead of tapedeck's own client: the plugin meets the
    // feeding and tapping clients' ports itself when a run starts.
    void MakeAlsaPluginProject(int period) {
        MakeProject(period);
        project.WriteParams("jackpcm", kRate, 2, 2, 2, period, "int\t0\n");
        const std::string asoundrc = project.home() + "/.asoundrc";
        if (std::FILE* f = std::fopen(asoundrc.c_str(), "a")) {
            std::fputs("pcm.jackpcm { type jack\n"
                       "  playback_ports { 0 \"tap:tap_1\" 1 \"tap:tap_2\" }\n"
                       "  capture_ports { 0 \"feed:feed_1\" 1 \"feed:feed_2\" } }\n",
                       f);
            std::fclose(f);
        }
    }

    // tapedeck at its prompt with both clients connected to it (on ALSA's
    // `jack` PCM with `alsaPlugin`: the clients first, as the plugin connects
    // to them).
    bool StartAll(int period, int captureLatency = 0, int playbackLatency = 0, bool alsaPlugin = false) {
        if (StartJackServer(&server, PrivateJackServerName(), kRate, period, 2, project.dir()) != 0) {
            ADD_FAILURE() << server.error;
            return false;
        }
        std::vector<std::string> feedArgs = {"--server", server.name, "--name", "feed", "--feed", "2", "--tap", "0",
                                             "--out", project.Path("feed.bin")};
        std::vector<std::string> tapArgs = {"--server", server.name, "--name", "tap", "--feed", "0", "--tap", "2",
                                            "--out", project.Path("tap.bin")};
        if (alsaPlugin) {
            MakeAlsaPluginProject(period);
            for (auto* args : {&feedArgs, &tapArgs}) args->insert(args->end(), {"--target", ""});
            if (!feed.Start(feedArgs, project.Path("feed.err")) || !tap.Start(tapArgs, project.Path("tap.err"))) {
                ADD_FAILURE() << feed.Errors() << tap.Errors();
                return false;
            }
            const std::string name = server.name;
            deck = std::make_unique<TerminalDeck>(project, [name] { setenv("JACK_DEFAULT_SERVER", name.c_str(), 1); });
            if (!deck->WaitForPrompt(1)) {
                ADD_FAILURE() << deck->screen();
                return false;
            }
            return true;
        }
        MakeProject(period);
        deck = std::make_unique<TerminalDeck>(project);
        if (!deck->WaitForPrompt(1)) {
            ADD_FAILURE() << deck->screen();
            return false;
        }
        if (captureLatency) feedArgs.insert(feedArgs.end(), {"--capture-latency", std::to_string(captureLatency)});
        if (playbackLatency) tapArgs.insert(tapArgs.end(), {"--playback-latency", std::to_string(playbackLatency)});
        if (!feed.Start(feedArgs, project.Path("feed.err")) || !tap.Start(tapArgs, project.Path("tap.err"))) {
            ADD_FAILURE() << feed.Errors() << tap.Errors();
            return false;
        }
        return true;
    }

    // Records from the play start `in` with the record start `punch` to `out`
    // (seconds), keeps the takes as t1_x.wav and t2_x.wav and waits for the prompt.
    bool Record(const std::string& points, const std::function<void()>& during = {}) {
        const int runs = deck->Count("Enter a take handling command");
        deck->Type(points + " r\n");
        if (during) during();
        if (!deck->WaitFor("Enter a take handling command", runs + 1)) return false;
        deck->Type("app x\n");
        return deck->WaitFor("-> t2_x.wav", runs + 1);
    }

    // Two seconds into a run, tapedeck's whole process stops for 300 ms.
    void StopTheProcess() {
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        kill(deck->pid(), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(deck->pid(), SIGCONT);
    }

    // What the feed carried, from its log.
    FeedLog Fed() const {
        FeedLog log;
        std::string error;
        if (!ReadFeedLog(project.Path("feed.bin"), &log, &error)) ADD_FAILURE() << error;
        return log;
    }

    // Samples of take `k` left unjudged because the feed missed their cycle
    // are allowed only in server xruns, and only a few.
    void ExpectJudged(const TakeCheck& c, int k) {
        std::string why;
        EXPECT_TRUE(FeedMissesExplained(c.unknown, c.frames, tap.Xruns(), &why)) << "take " << k << ": " << why;
    }

    // What the tap saw of out_1. Cycles it may have stamped late are
    // allowed only in server xruns, or where the test changed the server's
    // cycle (its frame times start afresh).
    Played TapPlayed(bool cycleChanged = false) {
        const Played p = ReadPlayed(project.Path("tap.bin"));
        if (p.doubtful > 0) {
            if (!cycleChanged) {
                EXPECT_GT(tap.Xruns(), 0) << p.doubtful << " frames tapped at doubtful times with no server xrun";
            }
            std::printf("[ note     ] %ld tapped frames at doubtful times are not judged\n", p.doubtful);
            std::fflush(stdout);
        }
        return p;
    }

    std::vector<int32_t> Take(int input) const {
        const std::string bytes = project.Read("t" + std::to_string(input) + "_x.wav");
        return bytes.size() < 44 ? std::vector<int32_t>{} : Unpack24(bytes.substr(44));
    }

    ScratchProject project;
    JackServer server;
    RampClient feed, tap;
    std::unique_ptr<TerminalDeck> deck;
};

struct AlignRow {
    const char* name;
    int period;
    const char* points;
    int64_t punch;          // the record start as the points round it, in samples
    int captureLatency, playbackLatency;
};

class JackDeckAlign : public JackDeck, public ::testing::WithParamInterface<AlignRow> {};

// Every take sample is the frame heard with its place on the time line and
// every played sample leaves at its place: takes from the play start and
// punch-ins, small and large periods, with and without reported latencies.
TEST_P(JackDeckAlign, EveryTakeSampleIsWhereItWasHeard) {
    const AlignRow& r = GetParam();
    ASSERT_TRUE(StartAll(r.period, r.captureLatency, r.playbackLatency));
    const int64_t latency = r.captureLatency + r.playbackLatency;
    // A server xrun the test did not make may cost a cycle of silence: the
    // takes are checked all the same, and the run is tried again.
    for (int attempt = 1; attempt <= kRealtimeTries; ++attempt) {
        const size_t from = deck->screen().size();   // what this attempt prints
        ASSERT_TRUE(Record(r.points)) << deck->screen();
        const std::string printed = deck->screen().substr(from);
        tap.Stop();
        const Played played = TapPlayed();
        long silent = 0;
        for (int k = 1; k <= 2; ++k) {
            const TakeCheck c = CheckTake(Take(k), r.punch, played, latency, Fed());
            ExpectJudged(c, k);
            ASSERT_GT(c.frames, 0u) << "take " << k;
            EXPECT_EQ(c.wrong, -1) << "take " << k << " sample " << c.wrong << "; take:" << DescribeTake(Take(k), r.punch)
                                   << "; played:" << DescribePlayed(played) << "\n" << printed;
            silent += c.silent;
        }
        if (silent == 0 && played.contiguous && played.offsets.size() == 1) {
            EXPECT_EQ(printed.find("Capture: "), std::string::npos) << printed;
            return;
        }
        // Silence in the takes, or playback that left its place, only where
        // the server ran late: then the run is tried again.
        const long xruns = tap.Xruns();
        ASSERT_GT(xruns, 0) << "silence in a take or playback out of place without a server xrun";
        if (silent > 0) {
            EXPECT_EQ(ReportedFrames(printed, "Capture") * 2, silent) << "the report counts the silence";
        }
        if (attempt == kRealtimeTries) FAIL() << "server xruns in every attempt";
        std::printf("[ retry    ] %ld server xruns the test did not make; recording again\n", xruns);
        std::fflush(stdout);
        for (const char* name : {"t1_x.wav", "t2_x.wav", "tap.bin"}) std::remove(project.Path(name).c_str());
        std::vector<std::string> tapArgs = {"--server", server.name, "--name", "tap", "--feed", "0", "--tap", "2",
                                            "--out", project.Path("tap.bin")};
        if (r.playbackLatency) tapArgs.insert(tapArgs.end(), {"--playback-latency", std::to_string(r.playbackLatency)});
        ASSERT_TRUE(tap.Start(tapArgs, project.Path("tap.err")));
    }
}

INSTANTIATE_TEST_SUITE_P(Periods, JackDeckAlign,
                         ::testing::Values(AlignRow{"FromPlayStart64", 64, "i0 e0 o2", 0, 0, 0},
                                           AlignRow{"PunchIn64", 64, "i0 e1 o3", 48000, 0, 0},
                                           AlignRow{"FromPlayStart1024", 1024, "i0 e0 o2", 0, 0, 0},
                                           AlignRow{"PunchIn1024", 1024, "i0 e1 o3", 48128, 0, 0},
                                           AlignRow{"PunchInWithLatencies256", 256, "i0 e1 o3", 48128, 100, 300}),
                         [](const ::testing::TestParamInfo<AlignRow>& i) { return std::string(i.param.name); });

// A process stopped for 300 ms: silence in its place in every take, the
// tracks skip as much, everything after it where it belongs, and the report
// counts exactly the silence in the takes.
TEST_F(JackDeck, AStoppedProcessCostsSilenceInPlace) {
    ASSERT_TRUE(StartAll(256));
    ASSERT_TRUE(Record("i0 e1 o5", [this] { StopTheProcess(); })) << deck->screen();
    tap.Stop();
    const Played played = TapPlayed();
    EXPECT_EQ(played.offsets.size(), 1u) << "the tracks skip what went by and stay on the time line";
    for (int k = 1; k <= 2; ++k) {
        const TakeCheck c = CheckTake(Take(k), 48128, played, 0, Fed());
        ExpectJudged(c, k);
        EXPECT_EQ(c.frames, static_cast<size_t>(938 * 256 - 48128)) << "the take keeps its planned length";
        EXPECT_EQ(c.wrong, -1) << "take " << k << " sample " << c.wrong;
        // As much as the server's clock went on meanwhile: a loaded dummy
        // server runs a little behind the wall clock.
        EXPECT_GE(c.silent, 150 * kRate / 1000) << "take " << k;
        EXPECT_LE(c.silent, 400 * kRate / 1000) << "take " << k;
        EXPECT_EQ(ReportedFrames(deck->screen(), "Capture"), c.silent) << deck->screen();
    }
    EXPECT_GT(ReportedFrames(deck->screen(), "Playback"), 0) << deck->screen();
}

// The same stop on ALSA's `jack` PCM, whose position stops with the process
// (the plugin's thread is stopped with it) and never says that the server
// went on: tapedeck finds the lost time by the system clock, whole server
// cycles of it, and the takes and tracks keep their places as they do on its
// own client.
TEST_F(JackDeck, AStoppedProcessOnTheAlsaPluginCostsSilenceInPlace) {
    if (access("/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_jack.so", R_OK) != 0 &&
        access("/usr/lib/alsa-lib/libasound_module_pcm_jack.so", R_OK) != 0)
        GTEST_SKIP() << "ALSA's jack plugin is not installed";
    ASSERT_TRUE(StartAll(256, 0, 0, true));
    ASSERT_TRUE(Record("i0 e1 o5", [this] { StopTheProcess(); })) << deck->screen();
    tap.Stop();
    // The tracks keep one place on the server's time line while the takes
    // are recorded; only what the device held when the process stopped (its
    // buffer, and what was written before the loss was told: within a block)
    // plays late, once. (What plays after the takes' end is no take's.)
    const int64_t takeEnd = 938 * 256;
    const Played played = TapPlayed();
    const std::vector<PlayedRun> runs = RunsOf(played, takeEnd);
    ASSERT_FALSE(runs.empty());
    size_t held = 0;   // the run that played late: the greatest step back
    int64_t deepest = 0;
    for (size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].offset - runs[i - 1].offset >= deepest) continue;
        deepest = runs[i].offset - runs[i - 1].offset;
        held = i;
    }
    ASSERT_TRUE(held > 0 && held + 1 < runs.size()) << "played:" << DescribePlayed(played);
    EXPECT_EQ(runs[held + 1].offset, runs[held - 1].offset)
        << "the tracks skip what went by and come back to their place; played:" << DescribePlayed(played);
    EXPECT_LE(runs[held].frames, 4096) << "played:" << DescribePlayed(played) << "\n" << deck->screen();
    // Anywhere else the tracks may only be late by whole server cycles that
    // both streams lost unseen (the plugin's thread missed a cycle on a
    // loaded machine): the takes below are checked against where they went.
    for (size_t i = 1; i < runs.size(); ++i) {
        if (i == held || i == held + 1) continue;
        const int64_t step = runs[i].offset - runs[i - 1].offset;
        ASSERT_TRUE(step < 0 && step % 256 == 0) << "the tracks moved by " << step << " at " << runs[i].from
                                                 << "; played:" << DescribePlayed(played);
        std::printf("[ note     ] the tracks went %lld frames late at %lld, a cycle the plugin missed\n",
                    static_cast<long long>(-step), static_cast<long long>(runs[i].from));
        std::fflush(stdout);
    }
    // The takes against where the tracks were heard, the late run taken as
    // where it belonged.
    Played onLine = played;
    onLine.at.erase(onLine.at.lower_bound(runs[held].from), onLine.at.lower_bound(runs[held + 1].from));
    for (int k = 1; k <= 2; ++k) {
        const TakeCheck c = CheckTake(Take(k), 48128, onLine, 0, Fed());
        ExpectJudged(c, k);
        EXPECT_EQ(c.frames, static_cast<size_t>(938 * 256 - 48128)) << "the take keeps its planned length";
        EXPECT_EQ(c.wrong, -1) << "take " << k << " sample " << c.wrong << "; take:" << DescribeTake(Take(k), 48128)
                               << "; played:" << DescribePlayed(played) << "\n" << deck->screen();
        EXPECT_GE(c.silent, 150 * kRate / 1000) << "take " << k;
        EXPECT_LE(c.silent, 400 * kRate / 1000) << "take " << k;
        EXPECT_EQ(c.silent % 256, 0) << "whole server cycles: take " << k;
        EXPECT_EQ(ReportedFrames(deck->screen(), "Capture"), c.silent) << deck->screen();
    }
    EXPECT_GT(ReportedFrames(deck->screen(), "Playback"), 0) << deck->screen();
    EXPECT_NE(deck->screen().find("the system clock found it, in whole cycles of 256 frames"), std::string::npos)
        << deck->screen();
}

// The server killed during "r": the run ends at once, the takes hold every
// frame captured up to there with headers that say so, and at the prompt the
// next run says that no server is there.
TEST_F(JackDeck, AServerThatGoesAwayEndsTheRunAndTheTakesKeepWhatCame) {
    ASSERT_TRUE(StartAll(256));
    const auto killedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(Record("i0 e0 o10", [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        KillJackServer(&server);
    })) << deck->screen();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt).count();
    EXPECT_LT(seconds, 6.0) << "the run did not end soon after the server went";
    EXPECT_NE(deck->screen().find("The device stopped at "), std::string::npos) << deck->screen();
    tap.Stop();   // gone with the server: this waits for its file and its count of xruns
    const Played played = TapPlayed();
    ASSERT_FALSE(played.offsets.empty());
    for (int k = 1; k <= 2; ++k) {
        const std::string bytes = project.Read("t" + std::to_string(k) + "_x.wav");
        ASSERT_GT(bytes.size(), 44u);
        EXPECT_EQ(Field32(bytes, 40), bytes.size() - 44) << "the header tells the frames there are";
        const TakeCheck c = CheckTake(Take(k), 0, played, 0, Fed());
        ExpectJudged(c, k);
        EXPECT_GT(c.frames, static_cast<size_t>(kRate)) << "take " << k;
        EXPECT_LT(c.frames, static_cast<size_t>(4 * kRate)) << "take " << k;
        EXPECT_EQ(c.silent, 0) << "take " << k;
        EXPECT_EQ(c.wrong, -1) << "take " << k << " sample " << c.wrong;
    }
    deck->Type("p\n");
    EXPECT_TRUE(deck->WaitFor("is there; start it and try again.")) << deck->screen();
    // The server back under its name: the next run connects again.
    const std::string name = server.name;
    ASSERT_EQ(StartJackServer(&server, name, kRate, 256, 2, project.dir()), 0) << server.error;
    deck->Type("p\n");
    EXPECT_TRUE(deck->WaitFor("is back; tapedeck is connected again.")) << deck->screen();
    EXPECT_TRUE(deck->WaitFor("Playing...")) << deck->screen();
    const int prompts = deck->Count("Play: ");
    deck->Type("\n");   // Enter ends the play run
    EXPECT_TRUE(deck->WaitFor("Play: ", prompts + 1)) << deck->screen();
    deck->Type("x\n");
    EXPECT_EQ(deck->Finish(), 0);
}

// A server at another rate than the project's is refused at start-up.
TEST_F(JackDeck, AServerAtAnotherRateIsRefused) {
    ASSERT_EQ(StartJackServer(&server, PrivateJackServerName(), 44100, 256, 2, project.dir()), 0) << server.error;
    MakeProject(256);
    const RunResult r = RunDeck(project, "x\n", 30);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("runs at 44100 Hz; this project records at 48000 Hz\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Cannot"), std::string::npos) << "libjack's own messages stay off the console: " << r.err;
}
}  // namespace

namespace {
// The server's buffer size changed at the prompt: the next run takes it,
// says so, and its takes land where they were heard as before.
TEST_F(JackDeck, ABufferSizeChangedBetweenRunsIsTaken) {
    ASSERT_TRUE(StartAll(256));
    const std::string change = "JACK_DEFAULT_SERVER=" + server.name + " jack_bufsize 1024 >/dev/null 2>&1";
    ASSERT_EQ(std::system(change.c_str()), 0);
    ASSERT_TRUE(Record("i0 e1 o3")) << deck->screen();
    tap.Stop();
    EXPECT_NE(deck->screen().find("now runs with a period of 1024 frames."), std::string::npos) << deck->screen();
    const Played played = TapPlayed(true);
    for (int k = 1; k <= 2; ++k) {
        const TakeCheck c = CheckTake(Take(k), 48128, played, 0, Fed());
        ExpectJudged(c, k);
        // The points were typed before the change: whole periods of 256.
        EXPECT_EQ(c.frames, static_cast<size_t>(563 * 256 - 48128)) << "take " << k;
        EXPECT_EQ(c.wrong, -1) << "take " << k << " sample " << c.wrong;
        if (tap.Xruns() == 0) {
            EXPECT_EQ(c.silent, 0) << "take " << k;
        }
    }
}
}  // namespace

namespace {
// "connect 1", the default: in_k from the k-th physical capture port, out_k
// to the k-th physical playback port, as soon as tapedeck is up.
TEST_F(JackDeck, ConnectOneMeetsThePhysicalPorts) {
    ASSERT_EQ(StartJackServer(&server, PrivateJackServerName(), kRate, 256, 2, project.dir()), 0) << server.error;
    MakeProject(256);
    project.WriteParams("jack:" + server.name, kRate, 2, 2, 2, 256, "int\t0\n");
    TerminalDeck up(project);
    ASSERT_TRUE(up.WaitForPrompt(1)) << up.screen();
    const std::string command = "JACK_DEFAULT_SERVER=" + server.name + " jack_lsp -c 2>/dev/null";
    std::string listing;
    if (std::FILE* f = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, f)) listing += buf;
        pclose(f);
    }
    for (const char* pair : {"tapedeck:in_1\n   system:capture_1\n", "tapedeck:in_2\n   system:capture_2\n",
                             "tapedeck:out_1\n   system:playback_1\n", "tapedeck:out_2\n   system:playback_2\n"})
        EXPECT_NE(listing.find(pair), std::string::npos) << pair << listing;
    up.Type("x\n");
    EXPECT_EQ(up.Finish(), 0);
}
}  // namespace

namespace {
// "cal" on a loop inside the server (out_1 connected to in_1, directly or
// through another client): JACK hands it back a cycle late, a cycle the
// server adds and no take from the hardware has. The line counts it among
// what the device accounts for, and lat stays 0.
TEST_F(JackDeck, CalibrationOnALoopInsideTheServerKeepsLatZero) {
    ASSERT_EQ(StartJackServer(&server, PrivateJackServerName(), kRate, 256, 2, project.dir()), 0) << server.error;
    MakeProject(256);
    TerminalDeck up(project);
    ASSERT_TRUE(up.WaitForPrompt(1)) << up.screen();
    const std::string connect = "JACK_DEFAULT_SERVER=" + server.name + " jack_connect tapedeck:out_1 tapedeck:in_1";
    ASSERT_EQ(std::system(connect.c_str()), 0);
    up.Type("cal\nd\nd\n");
    ASSERT_TRUE(up.WaitFor("lat set to")) << up.screen();
    EXPECT_NE(up.screen().find("Round trip 256.00 frames (5.333 ms); the device reports 256; lat set to 0.00 frames"),
              std::string::npos)
        << up.screen();
    up.Type("x\n");
    up.Finish();
}
}  // namespace
