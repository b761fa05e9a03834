// transport_e2e_test.cpp: playing and recording through real ALSA on the
// loopback device "tdloop": what the outputs carried and what the takes hold.
#include <gtest/gtest.h>
#include <dirent.h>

#include <regex>
#include <string>
#include <vector>

#include "support/project.h"

namespace {
constexpr int kSilentBlock = 4096;   // every run starts with one block of silence

// One channel of interleaved S24_3LE frames.
std::vector<int32_t> Channel(const std::string& raw, int channels, int channel) {
    const std::vector<int32_t> all = Unpack24(raw);
    std::vector<int32_t> out;
    for (size_t i = channel; i < all.size(); i += channels) out.push_back(all[i]);
    return out;
}

// The capture input: frame f of input k holds (k + 1) × 1,000,000 + f.
std::string CaptureInput(int channels, int frames) {
    std::vector<int32_t> v;
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < channels; ++k) v.push_back((k + 1) * 1000000 + f);
    return Pack24(v);
}

struct Take {
    int channels = 0, bits = 0;
    uint32_t dataSize = 0;
    std::vector<int32_t> samples;
};

Take ReadTake(const ScratchProject& p, const std::string& name) {
    const std::string b = p.Read(name);
    Take t;
    if (b.size() < 44) return t;
    auto u = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
        return v;
    };
    t.channels = static_cast<int>(u(22, 2));
    t.bits = static_cast<int>(u(34, 2));
    t.dataSize = u(40, 4);
    t.samples = Unpack24(b.substr(44));
    return t;
}

std::vector<std::string> Files(const ScratchProject& p, const std::string& pattern) {
    std::vector<std::string> names;
    const std::regex re(pattern);
    if (DIR* dir = opendir(p.dir().c_str())) {
        while (dirent* e = readdir(dir))
            if (std::regex_match(e->d_name, re)) names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

void ExpectTake(const ScratchProject& p, const std::string& name, int input, size_t length) {
    SCOPED_TRACE(name);
    const Take t = ReadTake(p, name);
    EXPECT_EQ(t.channels, 1);
    EXPECT_EQ(t.bits, 24);
    EXPECT_EQ(t.dataSize, length * 3);
    ASSERT_EQ(t.samples.size(), length);
    for (size_t i = 0; i < length; ++i)
        ASSERT_EQ(t.samples[i], (input + 1) * 1000000 + static_cast<int32_t>(i)) << "sample " << i;
}
}  // namespace

// The stop rule example: from 0 to 10,240 with a period of 1,024 the outputs
// carry a silent block, then samples 0 … 9,215 of each track.
TEST(EngineEndToEnd, PlaybackIsExactAndUnusableFilesAreSilent) {
    ScratchProject p;
    p.WriteParams("tdloop", 48000, 2, 4, 4, 1024, "o\t10240\n");
    p.Write("t1.wav", WaveBytes(1, 24, 48000, Ramp(30000, 1)));
    p.Write("t2.wav", WaveBytes(1, 16, 48000, Ramp(30000, 1)));
    p.Write("t3.wav", WaveBytes(2, 24, 48000, Ramp(30000, 1)));
    p.Write("t4.wav", WaveBytes(1, 24, 48000, Ramp(5000, -1000000)));
    p.Write("play.txt", "t1.wav\nt2.wav\nt3.wav\nt4.wav\n");
    p.Write("record.txt", "-\n");
    const RunResult r = RunDeck(p, "p\nx\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("t2.wav is not a 24 bit file and will not be played\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("t3.wav is not a mono file and will not be played\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Playing...\n"), std::string::npos);
    const std::string raw = p.PlaybackOutput();
    ASSERT_EQ(raw.size(), size_t(13 * 1024) * 4 * 3) << r.out;
    const std::vector<int32_t> o1 = Channel(raw, 4, 0), o2 = Channel(raw, 4, 1), o3 = Channel(raw, 4, 2),
                               o4 = Channel(raw, 4, 3);
    for (size_t i = 0; i < o1.size(); ++i) {
        const int64_t pos = static_cast<int64_t>(i) - kSilentBlock;
        ASSERT_EQ(o1[i], pos < 0 ? 0 : pos + 1) << i;
        ASSERT_EQ(o2[i], 0) << i;
        ASSERT_EQ(o3[i], 0) << i;
        ASSERT_EQ(o4[i], pos < 0 || pos >= 5000 ? 0 : pos - 1000000) << i;   // a short track ends in silence
    }
}

// The device plays every sample at the project rate: a 44.1 kHz track in a
// 48 kHz project would come out 9 % sharp and fast, so it is refused by name
// with both rates and its output stays silent; the other track plays.
TEST(EngineEndToEnd, TrackAtAnotherRateIsRefusedAndSilent) {
    ScratchProject p;
    p.WriteParams("tdloop", 48000, 1, 2, 2, 1024, "o\t10240\n");
    p.Write("t1.wav", WaveBytes(1, 24, 48000, Ramp(30000, 1)));
    p.Write("t2.wav", WaveBytes(1, 24, 44100, Ramp(30000, 1)));
    p.Write("play.txt", "t1.wav\nt2.wav\n");
    p.Write("record.txt", "-\n");
    const RunResult r = RunDeck(p, "p\nx\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Count(r.out, "t2.wav is a 44100 Hz file in a 48000 Hz project and will not be played\n"), 1) << r.out;
    EXPECT_EQ(Count(r.out, "t1.wav"), 0) << r.out;
    const std::string raw = p.PlaybackOutput();
    ASSERT_EQ(raw.size(), size_t(13 * 1024) * 2 * 3) << r.out;
    const std::vector<int32_t> o1 = Channel(raw, 2, 0), o2 = Channel(raw, 2, 1);
    for (size_t i = 0; i < o1.size(); ++i) {
        const int64_t pos = static_cast<int64_t>(i) - kSilentBlock;
        ASSERT_EQ(o1[i], pos < 0 ? 0 : pos + 1) << i;
        ASSERT_EQ(o2[i], 0) << i;
    }
}

// "R_name": no playback, every armed input's take is exactly its capture from
// the first frame, with the planned length, under the pre-emptive name.
TEST(EngineEndToEnd, RecordOnlyTakesAreExactAtAnyPeriod) {
    for (int buf : {1024, 1000}) {
        SCOPED_TRACE(buf);
        ScratchProject p;
        p.WriteParams("tdloop", 48000, 3, 2, 3, buf, "o\t149504\ne\t49152\n");
        p.Write("play.txt", "-\n");
        p.Write("record.txt", "vox.wav\n-\nbass.wav\n");
        p.WriteCaptureInput(CaptureInput(3, 120000));
        const RunResult r = RunDeck(p, "R_take1\nx\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Recording...\n"), std::string::npos) << r.out;
        const std::vector<std::string> vox = Files(p, "vox_take1_stp_[0-9]+\\.wav");
        ASSERT_EQ(vox.size(), 1u) << r.out;
        const std::vector<std::string> bass = Files(p, "bass_take1_stp_[0-9]+\\.wav");
        ASSERT_EQ(bass.size(), 1u);
        const size_t length = ReadTake(p, vox[0]).dataSize / 3;
        EXPECT_GT(length, 0u);
        ExpectTake(p, vox[0], 0, length);
        ExpectTake(p, bass[0], 2, length);
        // The points are rounded up to whole periods when the program starts.
        if (buf == 1024) {
            EXPECT_EQ(vox[0], "vox_take1_stp_49152.wav");
            EXPECT_EQ(length, 100352u);
        } else if (vox[0] == "vox_take1_stp_50000.wav") {
            EXPECT_EQ(length, 100000u);   // the driver granted 1,000 frames
        }
        EXPECT_TRUE(Files(p, "audio_ch_.*").empty());
    }
}

// "r_name" with a punch-in: the track on the recorded input is silent from the
// record start on, the other output plays on, and the takes hold the capture.
TEST(EngineEndToEnd, RecordWithPlaybackPunchesInAndTakesAreExact) {
    ScratchProject p;
    p.WriteParams("tdloop", 48000, 2, 2, 2, 1024, "o\t20480\ne\t8192\n");
    p.Write("t1.wav", WaveBytes(1, 24, 48000, Ramp(40000, 1)));
    p.Write("t2.wav", WaveBytes(1, 24, 48000, Ramp(40000, 500001)));
    p.Write("play.txt", "t1.wav\nt2.wav\n");
    p.Write("record.txt", "t1.wav\nbass.wav\n");
    p.WriteCaptureInput(CaptureInput(2, 60000));
    const RunResult r = RunDeck(p, "r_over\nx\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Playing and Recording...\n"), std::string::npos) << r.out;
    ExpectTake(p, "t1_over_stp_8192.wav", 0, 12288);
    ExpectTake(p, "bass_over_stp_8192.wav", 1, 12288);
    const std::string raw = p.PlaybackOutput();
    const std::vector<int32_t> o1 = Channel(raw, 2, 0), o2 = Channel(raw, 2, 1);
    ASSERT_GE(o1.size(), size_t(kSilentBlock + 20480));
    for (size_t i = 0; i < o1.size(); ++i) {
        const int64_t pos = static_cast<int64_t>(i) - kSilentBlock;
        ASSERT_EQ(o1[i], pos < 0 || pos >= 8192 ? 0 : pos + 1) << i;
        ASSERT_EQ(o2[i], pos < 0 || pos >= 40000 ? 0 : pos + 500001) << i;
    }
}

// Without a name the takes get automatic names with the record-start stamp.
TEST(EngineEndToEnd, AutomaticTakeNamesCarryTheStamp) {
    ScratchProject p;
    p.WriteParams("tdloop", 48000, 2, 2, 2, 1024, "o\t12288\ne\t4096\n");
    p.Write("play.txt", "-\n");
    p.Write("record.txt", "-\nin2.wav\n");
    p.WriteCaptureInput(CaptureInput(2, 30000));
    const RunResult r = RunDeck(p, "R\nstp\nx\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> takes = Files(p, "audio_ch_2_[0-9]+_stp_4096\\.wav");
    ASSERT_EQ(takes.size(), 1u) << r.out;
    ExpectTake(p, takes[0], 1, 8192);
    EXPECT_TRUE(Files(p, "audio_ch_1_.*").empty());
}
