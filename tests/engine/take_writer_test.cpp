// take_writer_test.cpp: take files that cannot be made, fail while written, or
// would not fit; the headers after every recording.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/take_space.h"
#include "engine/transport_fixture.h"
#include "engine/transport_run.h"
#include "io/wave_file.h"
#include "support/console_session.h"

using EngineTakeFiles = TransportFixture;

TEST_F(EngineTakeFiles, ATakeThatCannotBeCreatedDropsOnlyItsInput) {
    Lists("-\n", "nodir/vox.wav\nbass.wav\n");
    d.takes.pendingName = "take";
    d.takes.hasPendingName = 1;
    Points(0, 8192, 0);
    const std::string out = Run(0, 1);
    EXPECT_NE(out.find("nodir/vox_take.wav"), std::string::npos) << out;
    EXPECT_EQ(d.takes.takeNames, "-\nbass_take.wav\n");
    EXPECT_EQ(d.takes.armed[0], 0);
    EXPECT_EQ(d.takes.armed[1], 1);
    const std::vector<int32_t> take = TakeSamples("bass_take.wav");
    ASSERT_EQ(take.size(), 8192u);
    for (size_t i = 0; i < take.size(); ++i) ASSERT_EQ(take[i], SourceSample(1, i)) << i;
}

// A file size limit stops one take part way: the run goes on, the take keeps
// every whole sample written, its header says exactly that, and a line says how
// much is missing.
TEST_F(EngineTakeFiles, AWriteErrorLeavesAShortTakeWithAnExactHeaderAndSaysSo) {
    Lists("-\n", "in1.wav\n");
    Points(0, 20480, 0);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    low.rlim_cur = 44 + 3 * 10000 + 1;   // cuts the third block inside a sample
    fflush(stdout);
    ConsoleSession console("");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    d.run = RunRequest{};
    d.run.record = 1;
    d.run.run = kRunGo;
    RunTransport(&d);
    setrlimit(RLIMIT_FSIZE, &old);
    const std::string out = console.Output();
    const std::string name = TakeName(1);
    EXPECT_NE(out.find("Take file " + name + " is short by 10480 samples"), std::string::npos) << out;
    uint32_t dataSize = 0;
    const std::vector<int32_t> take = TakeSamples(name, &dataSize);
    ASSERT_EQ(take.size(), 10000u);
    EXPECT_EQ(project.Read(name).size(), 44u + 30000u);
    EXPECT_EQ(dataSize, 30000u);
    for (size_t i = 0; i < take.size(); ++i) ASSERT_EQ(take[i], SourceSample(0, i)) << i;
}

TEST_F(EngineTakeFiles, CompleteTakesSayNothingAndCarryTheirLength) {
    Lists("-\n", "in1.wav\n-\n");
    Points(4096, 12288, 4096);
    const std::string out = Run(0, 1);
    EXPECT_EQ(out.find("is short"), std::string::npos) << out;
    uint32_t dataSize = 0;
    EXPECT_EQ(TakeSamples(TakeName(1), &dataSize).size(), 8192u);
    EXPECT_EQ(dataSize, 8192u * 3);
    EXPECT_EQ(d.takes.takeNames.substr(d.takes.takeNames.find('\n') + 1), "-\n");
}

// What a crash or kill mid-take leaves: every block handed over to the disk
// thread is in the file moments later, and the header carries the planned
// length, so a reader that takes the shorter of header and file reads exactly
// the samples written so far.
TEST_F(EngineTakeFiles, ATakeIsReadableUpToWhatWasWrittenWhileRecording) {
    Lists("-\n", "in1.wav\n");
    Points(0, 20480, 0);
    d.takes.pendingName = "live";
    d.takes.hasPendingName = 1;
    std::string midway;
    WaveAttributes seen;
    int readable = 0;
    fake.onRead = [&](int call) {
        if (call != 11) return;   // two blocks of 4,096 handed over, the third being read
        for (int waited = 0; waited < 500; ++waited) {   // up to 5 s for the disk thread
            midway = project.Read("in1_live.wav");
            if (midway.size() >= 44u + 3u * 8192u) break;
            usleep(10000);
        }
        readable = GET_ATTRIBUTES("in1_live.wav", &seen);
    };
    Run(0, 1);
    ASSERT_EQ(midway.size(), 44u + 3u * 8192u);
    const unsigned char* size = reinterpret_cast<const unsigned char*>(midway.data()) + 40;
    EXPECT_EQ(size[0] | (size[1] << 8) | (size[2] << 16) | (uint32_t(size[3]) << 24), 20480u * 3);
    ASSERT_EQ(readable, 1);
    EXPECT_EQ(seen.length, 8192);
    const std::vector<int32_t> partial = Unpack24(midway.substr(44));
    for (size_t i = 0; i < partial.size(); ++i) ASSERT_EQ(partial[i], SourceSample(0, i)) << i;
}

TEST(EngineTakeSpace, PlannedBytesAndTheWaveLimit) {
    EXPECT_EQ(PlannedTakeBytes(2, 48000), 2 * (48000 * 3 + 44));
    EXPECT_EQ(PlannedTakeBytes(0, 48000), 0);
    ConsoleSession console("");
    EXPECT_EQ(TakeFitsWaveLimit(715827882), 1);   // 2,147,483,646 bytes
    EXPECT_EQ(TakeFitsWaveLimit(715827883), 0);
    const std::string out = console.Output();
    EXPECT_EQ(out, "A take of 715827883 samples would pass the 2,147,483,647-byte wave file limit; recording refused.\n");
}

TEST(EngineTakeSpace, SecondsThatFitTheFreeSpace) {
    struct Row { uint64_t freeBytes; int takes; uint32_t sr; double seconds; };
    const Row rows[] = {
        {2 * (48000 * 3 + 44), 2, 48000, 1.0},
        {88, 2, 48000, 0.0},
        {10, 2, 48000, 0.0},
        {44 + 3 * 24000, 1, 48000, 0.5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.freeBytes);
        EXPECT_DOUBLE_EQ(SecondsThatFit(r.freeBytes, r.takes, r.sr), r.seconds);
    }
}

TEST(EngineTakeSpace, ARecordingTooBigForTheDiskPrintsOneLineAndGoesOn) {
    ConsoleSession console("");
    EXPECT_EQ(CheckTakeRoom(".", 2, int64_t(1) << 50, 48000), 0);
    EXPECT_EQ(CheckTakeRoom(".", 2, 48000, 48000), 1);
    const std::string out = console.Output();
    EXPECT_EQ(out.rfind("Disk space for ", 0), 0u) << out;
    EXPECT_NE(out.find(" seconds of this recording only; recording anyway.\n"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}
