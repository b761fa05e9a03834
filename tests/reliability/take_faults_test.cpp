// take_faults_test.cpp: take operations that fail or are cut off half way.
//
// When a pad, a replacement or a splice cannot finish (the disk is full), the
// track stays whole under its own name and the take stays on disk with every
// sample it recorded. (A kill in the middle of one cannot be placed from
// outside: the recording before it sets the program to see a full disk as a
// failed write, never as the end of the process.)
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_under_fault.h"
#include "io/wave_file.h"
#include "support/project.h"

namespace {
constexpr int kRate = 48000;
// "e 1 o 1.5" on a 1,024-frame period: the take starts at 48,128 and holds 24,576 samples.
constexpr int32_t kTakeSamples = 24576;
const char kRecordWords[] = "e\n1\no\n1.5\nR\n";
// Room for the take as recorded (73,772 bytes), not for it padded to the time
// line (218,156 bytes), nor for writing at the take's place in a 2-second track.
constexpr long kLimit = 128 * 1024;

std::vector<int32_t> Ramp(int n) {
    std::vector<int32_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s[size_t(i)] = (i * 37) % 8000000 - 4000000;
    return s;
}

std::vector<std::string> Takes(const ScratchProject& p) {
    std::vector<std::string> found;
    DIR* d = opendir(p.dir().c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name).rfind("audio_ch_1_", 0) == 0) found.push_back(p.Path(e->d_name));
    if (d) closedir(d);
    return found;
}

struct TakeFaultCase {
    const char* name;
    const char* words;       // after the recording, up to the exit
    int trackSamples;        // 0 = no track file, -1 = a file that is no wave file,
                             // -2 = a mono 24-bit header whose data block has another tag
    int status;              // 2: a track without a data block ends the program
};

const TakeFaultCase kCases[] = {
    {"replace: padding fails", "rep\nw\nx\n", 2 * kRate, 0},
    {"pad: padding fails", "pad\nx\n", 2 * kRate, 0},
    {"append padded: padding fails", "awp\nnew\nx\n", 2 * kRate, 0},
    {"splice in place: write fails", "ins\nx\n", 2 * kRate, 0},
    {"splice that grows the track: no room", "ins\nx\n", kRate / 2, 0},
    {"splice with backup: no room for the backup", "cin\nx\n", 2 * kRate, 0},
    {"splice into a missing track: padding fails", "ins\nx\n", 0, 0},
    {"splice into a file that is no wave file: refused as not mono 24-bit", "ins\nx\n", -1, 0},
    {"splice into a track without a data block", "ins\nx\n", -2, 2},
};
}  // namespace

TEST(ReliabilityTakeFaults, TrackWholeAndTakeKeptWhenAnOperationFails) {
    for (const TakeFaultCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchProject p;
        p.WriteParams("null", kRate, 1, 1, 1, 1024, "safe\t0\n");
        p.Write("record.txt", "track.wav\n");
        p.Write("play.txt", "-\n");
        std::string track;
        if (c.trackSamples > 0) track = WaveBytes(1, 24, kRate, Ramp(c.trackSamples));
        if (c.trackSamples == -1) track = std::string(5000, 'x');
        if (c.trackSamples == -2) track = WaveBytes(1, 24, kRate, Ramp(kRate)).replace(36, 4, "junk");
        if (c.trackSamples) p.Write("track.wav", track);
        const RunResult r = fault::RunDeckUnder(p, std::string(kRecordWords) + c.words,
                                                fault::FileSizeLimit(kLimit));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.trackSamples) EXPECT_EQ(p.Read("track.wav"), track) << "the track changed";
        else EXPECT_FALSE(p.Exists("track.wav") && fault::FileSize(p.Path("track.wav")) < 44 + 3 * kTakeSamples);
        const std::vector<std::string> takes = Takes(p);
        ASSERT_EQ(takes.size(), 1u) << "the take is gone\n" << r.out;
        WaveAttributes a;
        ASSERT_EQ(GET_ATTRIBUTES(takes[0].c_str(), &a), 1) << r.out;
        EXPECT_EQ(a.length, kTakeSamples) << r.out;
    }
}
