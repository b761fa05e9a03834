// The JACK test harness itself: a private server, the ramp client and its
// file reader, checked against each other before any test trusts them.
#include <jack/jack.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/jack_ramp.h"
#include "support/jack_server.h"
#include "support/scratch_folder.h"
#include "support/realtime_tries.h"

namespace {

class JackHarnessTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        if (!JackdAvailable()) GTEST_SKIP() << "jackd is not installed";
        ScratchFolderTest::SetUp();
    }

    // Starts a private server; fails the test when it does not answer.
    void Start(int period, int ports = 2) {
        ASSERT_EQ(StartJackServer(&server_, PrivateJackServerName(), 48000, period, ports), 0) << server_.error;
    }
    std::vector<std::string> Args(std::vector<std::string> more) const {
        more.insert(more.begin(), {"--server", server_.name});
        return more;
    }
    // A feeding client "src" (feed_1 … feed_n, to the system playback ports)
    // and a recording client "rec" whose taps take src's feeds, recording
    // `seconds` into taps.bin. True when both got ready and rec ended by itself.
    bool RecordFeeds(int n, double seconds) {
        const std::string k = std::to_string(n);
        if (!src_.Start(Args({"--name", "src", "--feed", k, "--target", "system", "--target-in", "playback_", "--out",
                              "feed.bin"}),
                        "src.err"))
            return false;
        if (!rec_.Start(Args({"--name", "rec", "--tap", k, "--out", "taps.bin", "--target", "src", "--target-out",
                              "feed_", "--seconds", std::to_string(seconds)}),
                        "rec.err"))
            return false;
        return rec_.Wait(static_cast<int>(seconds) + 10) == 0;
    }

    JackServer server_;
    RampClient src_, rec_;
};

class JackRampPeriodTest : public JackHarnessTest, public ::testing::WithParamInterface<int> {};

// Every frame the recording client took from the feeding one is the ramp of
// its own frame time, frame after frame without a gap, on every tap: the ramp,
// the ring to the writer thread, the file and its reader agree.
TEST_P(JackRampPeriodTest, RecordedValuesAreTheFrameTimes) {
    const int period = GetParam();
    Start(period);
    // A server xrun may leave a cycle unserved: then the run is tried again.
    for (int attempt = 1; attempt <= kRealtimeTries; ++attempt) {
        ASSERT_TRUE(RecordFeeds(2, 1.0)) << src_.Errors() << rec_.Errors();
        src_.Stop();
        RampFile f;
        std::string error;
        ASSERT_TRUE(ReadRampFile("taps.bin", &f, &error)) << error;
        EXPECT_FALSE(f.torn);
        ASSERT_EQ(f.taps, 2);
        EXPECT_EQ(f.rate, 48000u);
        for (const RampCycle& c : f.cycles) ASSERT_EQ(c.frames, static_cast<uint32_t>(period));
        FeedLog fed;
        ASSERT_TRUE(ReadFeedLog("feed.bin", &fed, &error)) << error;
        bool gap = false;
        for (int port = 1; port <= 2; ++port) {
            const std::vector<TapFrame> tap = ReadTap("taps.bin", port);
            ASSERT_GE(tap.size(), 48000u * 8 / 10) << "port " << port;
            // The values judged only where both clients' times are sure.
            long doubtful = 0, unknown = 0;
            const std::vector<TapFrame> sure = ReadTap("taps.bin", port, &doubtful);
            const long off = FirstOffRamp(sure, 0, &fed, &unknown);
            EXPECT_EQ(off, -1) << "port " << port << " frame " << off << ": value " << sure[off].value << " at time "
                               << sure[off].time;
            std::string why;
            EXPECT_TRUE(FeedMissesExplained(unknown + doubtful, tap.size(), src_.Xruns(), &why))
                << "port " << port << ": " << why;
            gap = gap || FirstTimeGap(tap) != -1;
        }
        if (!gap) return;
        ASSERT_GT(rec_.Xruns(), 0) << "a gap in the frame times with no server xrun";
        if (attempt < kRealtimeTries) {
            std::printf("[ retry    ] %ld server xruns (not made by the test) left a gap; recording again\n",
                        static_cast<long>(rec_.Xruns()));
            std::fflush(stdout);
        }
        std::filesystem::remove("taps.bin");
    }
    FAIL() << "the frame times had a gap in every run (server xruns each time)";
}

INSTANTIATE_TEST_SUITE_P(Periods, JackRampPeriodTest, ::testing::Values(64, 1024));

void Silent(const char*) {}

// The latencies the ramp client is told to report reach a client on the
// other side of its ports, as a real interface's would reach tapedeck: its
// feed ports' capture latency on the input fed from them, its tap ports'
// playback latency on the output tapped.
TEST_F(JackHarnessTest, ReportedLatenciesReachTheConnectedClient) {
    Start(256);
    jack_set_error_function(Silent);
    jack_status_t status;
    jack_client_t* probe = jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                            &status, server_.name.c_str());
    ASSERT_NE(probe, nullptr);
    jack_port_t* in = jack_port_register(probe, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_port_t* out = jack_port_register(probe, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    ASSERT_TRUE(in && out);
    ASSERT_EQ(jack_activate(probe), 0);

    struct Case {
        std::vector<std::string> options;
        jack_nframes_t capture, playback;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{"--capture-latency", "300", "--playback-latency", "500"}, 300, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no latencies" : "latencies set");
        RampClient ramp;
        std::vector<std::string> args = Args({"--feed", "1", "--tap", "1", "--out", "taps.bin", "--target", "probe"});
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(ramp.Start(args, "ramp.err")) << ramp.Errors();
        // The probe learns the totals from its own notification: wait for
        // them (a loaded machine's server may take seconds to send it).
        jack_latency_range_t cap{}, play{};
        for (int i = 0; i < 500; ++i) {
            jack_port_get_latency_range(in, JackCaptureLatency, &cap);
            jack_port_get_latency_range(out, JackPlaybackLatency, &play);
            if (cap.min == c.capture && cap.max == c.capture && play.min == c.playback && play.max == c.playback)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(cap.min, c.capture);
        EXPECT_EQ(cap.max, c.capture);
        EXPECT_EQ(play.min, c.playback);
        EXPECT_EQ(play.max, c.playback);
        EXPECT_EQ(ramp.Stop(), 0) << ramp.Errors();
    }
    jack_client_close(probe);
}

// A server killed under its clients: each ramp client ends by itself and says
// so, the recording keeps whole cycles, exact up to the loss, and the killed
// server leaves no socket or semaphore behind. A server with no clients ends
// on SIGTERM.
TEST_F(JackHarnessTest, KilledServerEndsTheClientsAndLeavesNoFiles) {
    Start(128);
    const std::string name = server_.name;
    ASSERT_TRUE(src_.Start(Args({"--name", "src", "--feed", "1", "--target", "system", "--target-in", "playback_",
                                 "--out", "feed.bin"}),
                           "src.err"))
        << src_.Errors();
    ASSERT_TRUE(rec_.Start(Args({"--name", "rec", "--tap", "1", "--out", "taps.bin", "--target", "src",
                                 "--target-out", "feed_"}),
                           "rec.err"))
        << rec_.Errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    KillJackServer(&server_);
    EXPECT_EQ(rec_.Wait(5), 5) << rec_.Errors();
    EXPECT_EQ(src_.Wait(5), 5) << src_.Errors();
    EXPECT_NE(rec_.Errors().find("server_gone"), std::string::npos) << rec_.Errors();

    RampFile f;
    std::string error;
    ASSERT_TRUE(ReadRampFile("taps.bin", &f, &error)) << error;
    EXPECT_FALSE(f.torn);
    long doubtful = 0;
    const std::vector<TapFrame> tap = ReadTap("taps.bin", 1, &doubtful);
    EXPECT_GE(tap.size(), 48000u / 4);
    FeedLog fed;
    ASSERT_TRUE(ReadFeedLog("feed.bin", &fed, &error)) << error;
    long unknown = 0;
    EXPECT_EQ(FirstOffRamp(tap, 0, &fed, &unknown), -1);
    std::string why;
    EXPECT_TRUE(FeedMissesExplained(unknown + doubtful, tap.size(), src_.Xruns(), &why)) << why;

    for (const auto& e : std::filesystem::directory_iterator("/dev/shm"))
        EXPECT_EQ(e.path().filename().string().find("_" + name + "_"), std::string::npos) << e.path();

    Start(128);
    EXPECT_EQ(StopJackServer(&server_), 0);
    EXPECT_EQ(StopJackServer(&server_), -1);
}

}  // namespace
