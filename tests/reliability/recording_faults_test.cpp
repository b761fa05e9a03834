// recording_faults_test.cpp: a disk that fills and a kill in the middle of a recording.
//
// The takes must keep every sample that reached them, readable by tapedeck and by
// an independent reader (Python's wave module), and sample-exact against the
// capture input of the loopback device.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deck_under_fault.h"
#include "io/wave_file.h"
#include "support/project.h"

namespace {
constexpr int kInputs = 2;

// Capture input: frame j of input k holds a value no other frame holds nearby.
int32_t Pattern(int64_t j, int k) {
    const int32_t v = int32_t((j * 7919 + k * 1000003) & 0xffffff);
    return v >= 0x800000 ? v - 0x1000000 : v;
}

std::string CaptureInput(int64_t frames) {
    std::vector<int32_t> s;
    s.reserve(size_t(frames) * kInputs);
    for (int64_t j = 0; j < frames; ++j)
        for (int k = 0; k < kInputs; ++k) s.push_back(Pattern(j, k));
    return Pack24(s);
}

// The take files of input n (1-based) in the project: automatic names begin "audio_ch_n_".
std::vector<std::string> TakesOf(const ScratchProject& p, int n) {
    std::vector<std::string> found;
    const std::string prefix = "audio_ch_" + std::to_string(n) + "_";
    DIR* d = opendir(p.dir().c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name).rfind(prefix, 0) == 0) found.push_back(p.Path(e->d_name));
    if (d) closedir(d);
    return found;
}

void RecordingProject(const ScratchProject& p, int64_t inputFrames) {
    p.WriteParams("tdloop", 48000, kInputs, 2, 2, 1024);
    p.Write("record.txt", "a.wav\nb.wav\n");
    p.Write("play.txt", "");
    p.WriteCaptureInput(CaptureInput(inputFrames));
}

// Python's wave module reads the take; returns the number of whole samples it got,
// -1 when it refused the file.
long PythonSamples(const ScratchProject& p, const std::string& take) {
    const std::string script = p.home() + "/read_take.py";
    std::ofstream(script) << "import sys, wave\n"
                             "try:\n"
                             "    w = wave.open(sys.argv[1], 'rb')\n"
                             "    assert w.getnchannels() == 1 and w.getsampwidth() == 3\n"
                             "    n = 0\n"
                             "    while True:\n"
                             "        d = w.readframes(65536)\n"
                             "        if not d: break\n"
                             "        n += len(d)\n"
                             "    print(n // 3)\n"
                             "except Exception as e:\n"
                             "    print(-1, e)\n";
    const std::string out = p.home() + "/python_out.txt";
    const std::string cmd = "python3 " + fault::Quote(script) + " " + fault::Quote(take) + " >" + fault::Quote(out);
    if (std::system(cmd.c_str()) != 0) return -2;
    return std::stol(fault::Slurp(out));
}

// Every whole sample of the take equals the capture input of its input, and
// both readers see exactly the whole samples the file holds.
void ExpectTakeHoldsInput(const ScratchProject& p, const std::string& take, int input, int64_t inputFrames) {
    SCOPED_TRACE(take);
    WaveAttributes a;
    ASSERT_EQ(GET_ATTRIBUTES(take.c_str(), &a), 1);
    const long size = fault::FileSize(take);
    EXPECT_EQ(a.length, (size - a.dataStart) / 3) << "tapedeck reads fewer samples than the file holds";
    EXPECT_EQ(PythonSamples(p, take), a.length) << "the independent reader disagrees";
    const std::string bytes = fault::Slurp(take);
    const std::vector<int32_t> got = Unpack24(bytes.substr(size_t(a.dataStart), size_t(a.length) * 3));
    const int64_t check = std::min<int64_t>(int64_t(got.size()), inputFrames);
    for (int64_t j = 0; j < check; ++j) {
        if (got[size_t(j)] != Pattern(j, input - 1)) {
            ADD_FAILURE() << "sample " << j << " differs from the capture input";
            return;
        }
    }
}

// Starts a recording with a stop far away (almost two hours at 48 kHz; the
// size limit keeps the disk safe should the kill come late), waits until the
// first take holds a few blocks, and kills it. Status -1 when the recording
// never started.
RunResult KillMidRecording(const ScratchProject& p) {
    const pid_t pid = fault::StartDeck(p, "o\n7000\nR\n", fault::FileSizeLimit(8 << 20));
    if (pid <= 0) return RunResult{};
    const bool growing = fault::WaitWhileRunning(pid, [&] {
        const std::vector<std::string> takes = TakesOf(p, 1);
        return !takes.empty() && fault::FileSize(takes[0]) > 200000;
    });
    kill(pid, SIGKILL);
    RunResult r = fault::WaitDeck(p, pid);
    if (!growing) r.status = -1;
    return r;
}
}  // namespace

// A full disk cuts every take short: the run goes on to its end, the short takes
// are reported, and each keeps exactly the samples that fit, with a header that
// says so.
TEST(ReliabilityRecordingFaults, DiskFullKeepsEverySampleWritten) {
    ScratchProject p;
    const int64_t inputFrames = 100000;
    RecordingProject(p, inputFrames);
    const long limit = 100000;
    const RunResult r = fault::RunDeckUnder(p, "o\n2\nR\nstp\nx\n", fault::FileSizeLimit(limit));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (int n = 1; n <= kInputs; ++n) {
        const std::vector<std::string> takes = TakesOf(p, n);
        ASSERT_EQ(takes.size(), 1u) << "input " << n << "\n" << r.out;
        const std::string name = takes[0].substr(p.dir().size() + 1, std::string("audio_ch_1_").size());
        EXPECT_NE(r.out.find("is short by"), std::string::npos) << r.out;
        WaveAttributes a;
        ASSERT_EQ(GET_ATTRIBUTES(takes[0].c_str(), &a), 1);
        EXPECT_EQ(a.length, (fault::LimitBytes(limit) - a.dataStart) / 3) << "not every sample that fit was kept";
        // The size repair ran: the header's data size is the real one.
        const std::string bytes = fault::Slurp(takes[0]);
        const std::vector<int32_t> sizeField = Unpack24(bytes.substr(size_t(a.dataStart) - 4, 3));
        EXPECT_EQ(uint32_t(sizeField[0]) & 0xffffff, uint32_t(a.length * 3) & 0xffffff);
        ExpectTakeHoldsInput(p, takes[0], n, inputFrames);
    }
}

// A kill -9 in the middle of a long recording: what reached the take files is
// there and readable, although their headers still announce the planned length.
TEST(ReliabilityRecordingFaults, KillMidRecordingLeavesReadableTakes) {
    ScratchProject p;
    const int64_t inputFrames = 400000;
    RecordingProject(p, inputFrames);
    const RunResult r = KillMidRecording(p);
    ASSERT_NE(r.status, -1) << "the recording never started\n" << r.out;
    EXPECT_EQ(r.status, 128 + SIGKILL);
    for (int n = 1; n <= kInputs; ++n) {
        const std::vector<std::string> takes = TakesOf(p, n);
        ASSERT_EQ(takes.size(), 1u);
        ExpectTakeHoldsInput(p, takes[0], n, inputFrames);
    }
}

// The next start after such a kill finds the recording's journal, gives every
// take a header that matches the samples it holds, says so, and removes the journal.
TEST(ReliabilityRecordingFaults, StartAfterAKillMendsTheTakes) {
    ScratchProject p;
    const int64_t inputFrames = 400000;
    RecordingProject(p, inputFrames);
    const RunResult killed = KillMidRecording(p);
    ASSERT_NE(killed.status, -1) << "the recording never started\n" << killed.out;
    ASSERT_TRUE(p.Exists(".tapedeck-journal")) << "no journal while the recording ran";

    const RunResult r = RunDeck(p, "x\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(p.Exists(".tapedeck-journal"));
    for (int n = 1; n <= kInputs; ++n) {
        const std::vector<std::string> takes = TakesOf(p, n);
        ASSERT_EQ(takes.size(), 1u);
        const std::string name = takes[0].substr(p.dir().size() + 1);
        const std::string bytes = fault::Slurp(takes[0]);
        ASSERT_GE(bytes.size(), 44u);
        const long long samples = static_cast<long long>(bytes.size() - 44) / 3;
        char line[512];
        std::snprintf(line, sizeof line, "Recovered %s: %.2f s (%lld samples)\n", name.c_str(),
                      static_cast<double>(samples) / 48000, samples);
        EXPECT_NE(r.out.find(line), std::string::npos) << "wanted: " << line << r.out;
        const std::vector<int32_t> riff = Unpack24(bytes.substr(4, 3));
        const std::vector<int32_t> data = Unpack24(bytes.substr(40, 3));
        EXPECT_EQ(uint32_t(bytes[7]) & 0xff, (uint32_t(bytes.size() - 8) >> 24) & 0xff);
        EXPECT_EQ(uint32_t(riff[0]) & 0xffffff, uint32_t(bytes.size() - 8) & 0xffffff) << "RIFF size";
        EXPECT_EQ(uint32_t(data[0]) & 0xffffff, uint32_t(bytes.size() - 44) & 0xffffff) << "data size";
        EXPECT_EQ((bytes.size() - 44) % 3, 0u);
        ExpectTakeHoldsInput(p, takes[0], n, inputFrames);
    }
}
