// stopped_run_test.cpp: a recording stopped by Ctrl-C part way, through the PCM
// seam: every frame the device delivered up to the stop is in the takes, in
// order, and nothing after it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/interrupt.h"
#include "engine/transport_fixture.h"

namespace {
class StoppedRun : public TransportFixture {
protected:
    void SetUp() override {
        TransportFixture::SetUp();
        InstallInterruptHandlers();
        while (TakeInterrupt()) {}
    }
    void TearDown() override {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        std::signal(SIGPIPE, SIG_DFL);
        while (TakeInterrupt()) {}
        TransportFixture::TearDown();
    }
    // A long recording with Ctrl-C during the capture read `call`.
    std::string RecordUntilInterrupted(int call, int32_t period, int32_t play) {
        fake = FakePcm{};
        d.dev.period = period;
        d.dev.playBufferFrames = 4 * period;
        fake.onRead = [call](int n) {
            if (n == call) std::raise(SIGINT);
        };
        Lists("-\n", "in1.wav\nin2.wav\n");
        Points(0, 48000 * 60, 0);
        return Run(play, 1);
    }
    void ExpectTakesHoldEveryDeliveredFrame(const std::string& out) {
        EXPECT_EQ(out.find("is short by"), std::string::npos) << out;
        EXPECT_EQ(d.takes.recordedLength, fake.captureFrame);
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(TakeName(k + 1));
            uint32_t dataSize = 0;
            const std::vector<int32_t> take = TakeSamples(TakeName(k + 1), &dataSize);
            ASSERT_EQ(static_cast<int64_t>(take.size()), fake.captureFrame) << "frames lost or added at the stop";
            EXPECT_EQ(dataSize, 3u * take.size());
            for (size_t i = 0; i < take.size(); ++i) ASSERT_EQ(take[i], SourceSample(k, i)) << "sample " << i;
        }
    }
};
}  // namespace

// The stop is seen at the next status check, every 4,000 frames: at the end
// of a block (reads of 1,024) or inside one (reads of 1,365: the check comes
// after 4,095 frames of a block), with or without a finished block held for
// the next write, with or without playback.
TEST_F(StoppedRun, TakesEndWithTheLastFrameRead) {
    struct Row {
        const char* name;
        int call;
        int32_t period, play;
    };
    const Row rows[] = {
        {"end of the first block", 1, 1024, 0},
        {"end of the second block, the first held", 5, 1024, 0},
        {"inside the first block", 1, 1365, 0},
        {"inside the second block, the first held", 5, 1365, 0},
        {"inside the third block, two written", 9, 1365, 0},
        {"later, with playback", 22, 1365, 1},
        {"later, with playback, other period", 31, 1000, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string out = RecordUntilInterrupted(r.call, r.period, r.play);
        ASSERT_LT(fake.captureFrame, 48000 * 60) << "the run was not stopped";
        ExpectTakesHoldEveryDeliveredFrame(out);
        EXPECT_EQ(PendingInterrupts(), 0) << "the stop did not take the interrupt";
    }
}

// Two Ctrl-C at once: the first stops the run, the second ends the program as
// soon as the takes are closed, with exact headers.
TEST_F(StoppedRun, SecondInterruptEndsOnceTheTakesAreClosed) {
    EXPECT_EXIT(
        {
            fake = FakePcm{};
            fake.onRead = [](int n) {
                if (n == 6) {
                    std::raise(SIGINT);
                    std::raise(SIGINT);
                }
            };
            Lists("-\n", "in1.wav\nin2.wav\n");
            Points(0, 48000 * 60, 0);
            Run(0, 1);
            std::fputs("went on after the wrap-up", stderr);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "^$");
    // The child's takes, as it left them.
    int takes = 0;
    if (DIR* dir = opendir(project.dir().c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind("audio_ch_", 0) != 0) continue;
            ++takes;
            SCOPED_TRACE(name);
            uint32_t dataSize = 0;
            const std::vector<int32_t> take = TakeSamples(name, &dataSize);
            EXPECT_GT(take.size(), 0u);
            EXPECT_LT(take.size(), 48000u * 60);
            EXPECT_EQ(dataSize, 3u * take.size());
            EXPECT_EQ((project.Read(name).size() - 44) % 3, 0u);
        }
        closedir(dir);
    }
    EXPECT_EQ(takes, 2);
    EXPECT_FALSE(project.Exists(".tapedeck-journal")) << "the recording journal was left behind";
}
