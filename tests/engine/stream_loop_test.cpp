// stream_loop_test.cpp: the pass through the PCM seam: what reaches the outputs,
// what lands in the takes, xruns, and periods that do not divide a block.
#include <dirent.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/stream_loop.h"
#include "engine/transport_fixture.h"
#include "engine/transport_run.h"
#include "support/console_session.h"

using EngineStreamLoop = TransportFixture;

TEST(EngineCaptureThreshold, BufferInPeriodsPlusCompensationPlusOneBlock) {
    struct Row { int32_t period; snd_pcm_uframes_t buffer; int32_t odcomp; bool atPlayStart; int64_t threshold; };
    const Row rows[] = {
        {1024, 4096, 4, true, 4096 + 4096},
        {1024, 4096, 4, false, 1024 * 8 + 4096},
        {1000, 4000, 2, false, 1000 * 6 + 4096},
        {1000, 4999, 0, false, 1000 * 4 + 4096},   // whole periods of the buffer only
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.period);
        EXPECT_EQ(CaptureThreshold(r.period, r.buffer, r.odcomp, r.atPlayStart), r.threshold);
    }
}

TEST(EngineCaptureThreshold, ClockIntervalKeepsTheMeterPaceWhileTheClockIsHidden) {
    EXPECT_EQ(ClockInterval(0, 48000), 4000);
    EXPECT_EQ(ClockInterval(1, 48000), 4000);
    EXPECT_EQ(ClockInterval(2, 48000), 1000);
}

// Play from 0 to 10,240 with a period of 1,024: a silent block, then samples
// 0 … 9,215; the pass that reads the block at 12,288 is the last.
TEST_F(EngineStreamLoop, PlaybackStartsWithASilentBlockAndEndsByTheStopRule) {
    project.Write("t1.wav", WaveBytes(1, 24, 48000, Ramp(20000, 1)));
    Lists("t1.wav\nt2.wav\n", "-\n");
    project.Write("t2.wav", WaveBytes(1, 16, 48000, Ramp(100, 1)));
    Points(0, 10240, 0);
    const std::string out = Run(1, 0);
    EXPECT_NE(out.find("t2.wav is not a 24 bit file and will not be played"), std::string::npos) << out;
    EXPECT_NE(out.find("Playing..."), std::string::npos);
    ASSERT_EQ(fake.played[0].size(), 13u * 1024u);
    for (size_t i = 0; i < fake.played[0].size(); ++i) {
        const int32_t want = i < 4096 ? 0 : static_cast<int32_t>(i - 4096 + 1);
        ASSERT_EQ(fake.played[0][i], want) << "frame " << i;
        ASSERT_EQ(fake.played[1][i], 0) << "frame " << i;
    }
}

TEST_F(EngineStreamLoop, TracksEndInSilenceAndStartMidFileAtThePlayStart) {
    struct Row { const char* name; int trackLength; int32_t in, out; };
    const Row rows[] = {
        {"ends inside a block", 5000, 0, 16384},
        {"starts at the play start", 30000, 8192, 20480},
        {"ends before the play start", 3000, 8192, 16384},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fake = FakePcm{};
        project.Write("t1.wav", WaveBytes(1, 24, 48000, Ramp(r.trackLength, 1)));
        Lists("t1.wav\n-\n", "-\n");
        Points(r.in, r.out, 0);
        Run(1, 0);
        ASSERT_GT(fake.played[0].size(), 4096u);
        for (size_t i = 0; i < fake.played[0].size(); ++i) {
            const int64_t pos = static_cast<int64_t>(i) - 4096 + r.in;   // time line position of this frame
            const int32_t want = i < 4096 || pos >= r.trackLength ? 0 : static_cast<int32_t>(pos + 1);
            ASSERT_EQ(fake.played[0][i], want) << "frame " << i;
        }
    }
}

// Every take holds exactly the captured frames from the first one, with the
// planned length, whatever period the driver granted.
TEST_F(EngineStreamLoop, TakesAreExactAtAnyPeriod) {
    struct Row { int32_t period; int32_t play; };
    const Row rows[] = {{1024, 0}, {1000, 0}, {1000, 1}, {96, 1}, {4096, 1}};
    project.Write("t1.wav", WaveBytes(1, 24, 48000, Ramp(200000, 1)));
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "period " << r.period << " play " << r.play);
        fake = FakePcm{};
        d.dev.period = r.period;
        d.dev.playBufferFrames = 4 * r.period;
        Lists("t1.wav\n", "in1.wav\nin2.wav\n");
        Points(0, 149504, 49152);
        Run(r.play, 1);
        for (snd_pcm_uframes_t n : fake.readSizes) ASSERT_LE(n, static_cast<snd_pcm_uframes_t>(r.period));
        for (int k = 0; k < 2; ++k) {
            uint32_t dataSize = 0;
            const std::vector<int32_t> take = TakeSamples(TakeName(k + 1), &dataSize);
            ASSERT_EQ(take.size(), 100352u) << TakeName(k + 1);
            EXPECT_EQ(dataSize, 100352u * 3);
            for (size_t i = 0; i < take.size(); ++i) ASSERT_EQ(take[i], SourceSample(k, i)) << "sample " << i;
        }
        EXPECT_EQ(d.takes.takeStart, 49152);
    }
}

// Capture reads never run past the end of a block, and a pass still reads a
// whole period: with a period of 1,000 the read that reaches a block's end
// asks for what is left of it, and the next one for the rest of the period.
TEST_F(EngineStreamLoop, CaptureReadsStopAtTheBlockEnd) {
    d.dev.period = 1000;
    Lists("-\n", "in1.wav\n");
    Points(0, 8192, 0);
    Run(0, 1);
    const std::vector<snd_pcm_uframes_t> want = {1000, 1000, 1000, 1000, 96, 904, 1000, 1000, 1000, 192,
                                                 808, 1000, 1000, 1000, 288};
    EXPECT_EQ(fake.readSizes, want);
}

TEST_F(EngineStreamLoop, PunchInChannelIsSilentFromTheRecordStart) {
    project.Write("t1.wav", WaveBytes(1, 24, 48000, Ramp(40000, 1)));
    project.Write("t2.wav", WaveBytes(1, 24, 48000, Ramp(40000, 100001)));
    Lists("t1.wav\nt2.wav\n", "t1.wav\n-\n");
    Points(0, 20480, 8192);
    Run(1, 1);
    ASSERT_GT(fake.played[0].size(), 4096u + 20480u);
    for (size_t i = 4096; i < fake.played[0].size(); ++i) {
        const int64_t pos = static_cast<int64_t>(i) - 4096;
        ASSERT_EQ(fake.played[0][i], pos < 8192 ? pos + 1 : 0) << "frame " << i;
        ASSERT_EQ(fake.played[1][i], pos < 40000 ? pos + 100001 : 0) << "frame " << i;
    }
    EXPECT_EQ(TakeName(1).find("_stp_8192.wav") != std::string::npos, true) << d.takes.takeNames;
    EXPECT_EQ(TakeSamples(TakeName(1)).size(), 12288u);
}

TEST_F(EngineStreamLoop, XrunsAreCountedReportedAndLeaveFullSilentGappedTakes) {
    struct Row {
        const char* name;
        std::map<int, snd_pcm_sframes_t> writes, reads;
        int underruns, overruns;
    };
    const Row rows[] = {
        {"underrun", {{7, -EPIPE}}, {}, 1, 0},
        {"overrun", {}, {{3, -EPIPE}}, 0, 1},
        {"overrun at a block end", {}, {{4, -EPIPE}, {9, -EPIPE}}, 0, 2},
        {"short read", {}, {{5, 100}}, 0, 0},
        {"other read error", {}, {{2, -EIO}}, 0, 0},
    };
    project.Write("t1.wav", WaveBytes(1, 24, 48000, Ramp(40000, 1)));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fake = FakePcm{};
        fake.writeScript = r.writes;
        fake.readScript = r.reads;
        Lists("t1.wav\n", "in1.wav\nin2.wav\n");
        Points(0, 20480, 0);
        const std::string out = Run(1, 1);
        EXPECT_EQ(d.engine.underruns, r.underruns);
        EXPECT_EQ(d.engine.overruns, r.overruns);
        EXPECT_EQ(Count(out, "\nPX\n"), r.underruns) << out;
        EXPECT_EQ(Count(out, "\nRX\n"), r.overruns) << out;
        EXPECT_EQ(out.find("Play Underruns = ") != std::string::npos, r.underruns > 0);
        if (r.underruns) {
            EXPECT_NE(out.find("\nPlay Underruns = 1\n"), std::string::npos);
        }
        if (r.overruns) {
            EXPECT_NE(out.find("\nRecord Overruns = " + std::to_string(r.overruns) + "\n"), std::string::npos);
        }
        EXPECT_EQ(fake.prepares, 2 + r.underruns + r.overruns);   // both streams before the pass, then one per xrun
        for (int k = 0; k < 2; ++k) {
            const std::vector<int32_t> take = TakeSamples(TakeName(k + 1));
            ASSERT_EQ(take.size(), 20480u);
            for (size_t i = 0; i < take.size(); ++i) ASSERT_EQ(take[i], ExpectedTakeSample(fake, k, i)) << "sample " << i;
        }
        if (!r.reads.empty()) {
            EXPECT_FALSE(fake.lost.empty());
        }
    }
}

// Ctrl-C or SIGTERM may cut a device call short before it moved a frame; the
// call is made again, so neither the outputs nor the takes lose or shift a frame.
TEST_F(EngineStreamLoop, ASignalDuringADeviceCallCostsNoFrame) {
    struct Row {
        const char* name;
        std::map<int, snd_pcm_sframes_t> writes, reads;
    };
    const Row rows[] = {
        {"read", {}, {{3, -EINTR}, {4, -EINTR}}},
        {"write", {{7, -EINTR}}, {}},
    };
    project.Write("t1.wav", WaveBytes(1, 24, 48000, Ramp(40000, 1)));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fake = FakePcm{};
        fake.writeScript = r.writes;
        fake.readScript = r.reads;
        Lists("t1.wav\n", "in1.wav\nin2.wav\n");
        Points(0, 20480, 0);
        Run(1, 1);
        ASSERT_GE(fake.played[0].size(), 4096u + 20480u);
        for (size_t i = 4096; i < 4096u + 20480u; ++i) ASSERT_EQ(fake.played[0][i], static_cast<int32_t>(i - 4096 + 1)) << "frame " << i;
        for (int k = 0; k < 2; ++k) {
            const std::vector<int32_t> take = TakeSamples(TakeName(k + 1));
            ASSERT_EQ(take.size(), 20480u);
            for (size_t i = 0; i < take.size(); ++i) ASSERT_EQ(take[i], SourceSample(k, i)) << "sample " << i;
        }
    }
}

// Twelve tracks and twelve takes: enough files that each block's reads and
// writes are shared between two threads, and longer than a track's read-ahead
// window. Every output still carries exactly its own track, every take exactly
// its own input, whatever the number of blocks the take spans (odd, even, a
// part block at the end).
TEST_F(EngineStreamLoop, ManyTracksAndTakesStayExactWhenTheirFilesAreShared) {
    const int kChannels = 12;
    d.ps.inputs = d.ps.outputs = d.ps.ch = kChannels;
    AllocateTransportBuffers(&d);
    std::string play, record;
    std::vector<int> lengths;
    for (int k = 0; k < kChannels; ++k) {
        lengths.push_back(3000 + 7919 * k);   // from inside the first block to past several windows
        const std::string name = "t" + std::to_string(k + 1) + ".wav";
        project.Write(name, WaveBytes(1, 24, 48000, Ramp(lengths.back(), 1000 * (k + 1))));
        play += name + "\n";
        record += "in" + std::to_string(k + 1) + ".wav\n";
    }
    struct Row { const char* name; int32_t play, record, in, out, punch; int64_t takeLength; };
    const Row rows[] = {
        {"play only", 1, 0, 4000, 94000, 0, 0},
        {"record with playback, a part block at the end", 1, 1, 0, 30720 + 1000, 8192, 22528 + 1000},
        {"record only, an even number of whole blocks", 0, 1, 0, 24576, 8192, 16384},
        {"record only, one block", 0, 1, 0, 8192 + 4096, 8192, 4096},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fake = FakePcm{};
        fake.outChannels = fake.inChannels = kChannels;
        Lists(play, r.record ? record : "-\n");
        Points(r.in, r.out, r.punch);
        Run(r.play, r.record);
        if (!r.record) {
            for (int k = 0; k < kChannels; ++k) {
                ASSERT_GT(fake.played[k].size(), size_t(r.out - r.in));
                for (size_t i = 0; i < fake.played[k].size(); ++i) {
                    const int64_t pos = static_cast<int64_t>(i) - 4096 + r.in;
                    const int32_t want = i < 4096 || pos >= lengths[k] ? 0 : static_cast<int32_t>(1000 * (k + 1) + pos);
                    ASSERT_EQ(fake.played[k][i], want) << "output " << k + 1 << " frame " << i;
                }
            }
            continue;
        }
        for (int k = 0; k < kChannels; ++k) {
            uint32_t dataSize = 0;
            const std::vector<int32_t> take = TakeSamples(TakeName(k + 1), &dataSize);
            ASSERT_EQ(take.size(), static_cast<size_t>(r.takeLength)) << TakeName(k + 1);
            EXPECT_EQ(dataSize, r.takeLength * 3);
            for (size_t i = 0; i < take.size(); ++i) {
                // The capture signal of inputs past the eighth wraps at 24 bits.
                const int32_t want = static_cast<int32_t>(static_cast<uint32_t>(SourceSample(k, i)) << 8) >> 8;
                ASSERT_EQ(take[i], want) << "input " << k + 1 << " sample " << i;
            }
        }
    }
}

namespace {
struct LeftTheRun {};
int g_writesBeforeLeaving = 0;

snd_pcm_sframes_t WriteThenLeave(snd_pcm_t*, void**, snd_pcm_uframes_t frames) {
    if (--g_writesBeforeLeaving < 0) throw LeftTheRun{};
    return static_cast<snd_pcm_sframes_t>(frames);
}

int ThreadsOfThisProcess() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}
}  // namespace

// A run left part way by an exception from the device calls (as the in-process
// fuzz check leaves a session) must not leave the file thread behind, waiting on
// a loop that is gone.
TEST_F(EngineStreamLoop, ARunLeftPartWayEndsItsFileThread) {
    const int kChannels = 12;
    d.ps.inputs = d.ps.outputs = d.ps.ch = kChannels;
    AllocateTransportBuffers(&d);
    fake.outChannels = fake.inChannels = kChannels;
    std::string play;
    for (int k = 0; k < kChannels; ++k) {
        const std::string name = "t" + std::to_string(k + 1) + ".wav";
        project.Write(name, WaveBytes(1, 24, 48000, Ramp(50000, 1)));
        play += name + "\n";
    }
    Lists(play, "-\n");
    Points(0, 40960, 0);
    Pcm().writen = WriteThenLeave;
    const int before = ThreadsOfThisProcess();
    ASSERT_GT(before, 0);
    g_writesBeforeLeaving = 10;   // well inside the run: several blocks read
    d.run = RunRequest{};
    d.run.play = 1;
    d.run.run = kRunGo;
    ConsoleSession console("");
    bool left = false;
    try {
        RunTransport(&d);
    } catch (const LeftTheRun&) {
        left = true;
    }
    console.Output();
    ASSERT_TRUE(left);
    EXPECT_EQ(ThreadsOfThisProcess(), before);
}
