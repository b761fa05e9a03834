// mixer_end_to_end_test.cpp: the mixer through the program: view words saved by "s", playback mixes on the loopback device.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/project.h"

namespace {
using Samples = std::vector<int32_t>;

// Repeatable noise from a 32-bit xorshift: the same length and seed give the same track, so the
// written file and the expected mix can share it. The remainder of 4,000,001 less 2,000,000 keeps
// each sample within ±2,000,000. Four such tracks at 181/256 reach at most 5,656,250, below the
// 24-bit limit of 8,388,607, so the expected mix needs no limiting.
Samples Track(int length, int seed) {
    Samples s(length);
    uint32_t x = 2654435761u + 131u * seed;
    for (int j = 0; j < length; ++j) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        s[j] = static_cast<int32_t>(x % 4000001u) - 2000000;
    }
    return s;
}

// Channel `c` of `channels` interleaved output frames.
Samples Channel(const Samples& frames, int channels, int c) {
    // `c` counts from 0. With 4 channels and c = 2 it takes samples 2, 6, 10 and so on. If the
    // last frame is cut short, the later channels come out one sample shorter than the earlier
    // ones.
    Samples out;
    for (size_t f = c; f < frames.size(); f += channels) out.push_back(frames[f]);
    return out;
}

// Matches a whole line. The newline put before the text lets the first line match too, and the one
// after `line` keeps "p\t2\t100" from matching a longer value that starts the same way. A last
// line without its newline is not found.
bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}
}  // namespace

TEST(MixerEndToEnd, ViewWordsAsSaved) {
    struct Row {
        const char* words;
        std::vector<std::string> present, absent;
    } rows[] = {
        {"mix 2v-6 d s x\n", {"v\t2\t-6.00"}, {}},
        {"mix 3p-50 2p100 s d x\n", {"p\t3\t-50", "p\t2\t100"}, {}},
        {"mix 1b-4 64b2.5 d s x\n", {"busvl\t1\t-4.00", "busvl\t64\t2.50"}, {}},
        {"mix 1b20 d s x\n", {"busvl\t1\t15.00"}, {}},
        {"mix 2b-300 d s x\n", {"busvl\t2\t-144.00"}, {}},
        {"mix 65b0 0b3 9v-6 v-6 p pre d s x\n", {"v\t1\t0.00", "p\t1\t0"}, {"busvl"}},
        {"mix 2v-6 mix 3v-9 s x\n", {"v\t2\t-6.00", "v\t3\t0.00"}, {}},   // 'mix' left the view
        {"mix mod 3 d s x\n", {"mix\t3"}, {}},
        {"bus a 2 1,3 c s x\n", {"bus\t2\t1,3,"}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.words);
        ScratchProject p;
        p.WriteParams("null", 48000, 2, 4, 4, 1024);
        p.Write("play.txt", "a.wav\nb.wav\n");
        p.Write("record.txt", "-\n");
        const RunResult run = RunDeck(p, r.words);
        EXPECT_EQ(run.status, 0) << run.out;
        const std::string params = p.Read("param.txt");
        for (const std::string& line : r.present) EXPECT_TRUE(HasLine(params, line)) << line << "\n" << params;
        // Unlike the entries in `present`, these are looked for anywhere in the file. "busvl"
        // therefore rules out a saved level for any bus, which shows that "65b0" and "0b3" stored
        // nothing at all.
        for (const std::string& text : r.absent) EXPECT_EQ(params.find(text), std::string::npos) << params;
    }
}

// A value out of range is limited as it is typed, with its message once: the
// next run finds nothing left to repair.
TEST(MixerEndToEnd, OutOfRangeValuesAreLimitedAsTyped) {
    ScratchProject p;
    p.WriteParams("null", 48000, 2, 2, 2, 1024, "mix\t1\no\t2048\n");
    p.Write("play.txt", "-\n-\n");
    p.Write("record.txt", "-\n");
    // "p" plays between leaving the view and saving, so a message repeated at the start of
    // playback would also be in the output searched below.
    const RunResult run = RunDeck(p, "mix 2v20 1p-300 3v0 d p s x\n");
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string high = "Volume of channel 2 is too high.\nIt has been reset to 12 dB, the maximum.\n";
    const std::string left = "Pan of channel 1 is too extreme.\nIt has been reset to -100, fully left\n";
    const std::string none = "There is no channel 3: the channels are 1 to 2.\n";
    // The first search has to succeed before its position can serve as the start of the next ones.
    // Searching again from at + 1 shows that the message came once, and the last check that it
    // came before the view was drawn again.
    for (const std::string& said : {high, left, none}) {
        const size_t at = run.out.find(said);
        ASSERT_NE(at, std::string::npos) << said << run.out;
        EXPECT_EQ(run.out.find(said, at + 1), std::string::npos) << said << run.out;
        EXPECT_LT(at, run.out.find("Mix commands are active", at)) << "before the next view";
    }
    const std::string params = p.Read("param.txt");
    // Channels 1 and 2 exist, so their values are pulled to the nearest limit and saved. The word
    // for channel 3 is refused instead and has no value to check.
    EXPECT_TRUE(HasLine(params, "v\t2\t12.00")) << params;
    EXPECT_TRUE(HasLine(params, "p\t1\t-100")) << params;
}

TEST(MixerEndToEnd, ViewShowsTableAndHelpInsideTheLoop) {
    ScratchProject p;
    p.WriteParams("null", 48000, 2, 2, 2, 1024, "mix\t1\n");
    p.Write("play.txt", "lead_vocal.wav\n-\n");
    p.Write("record.txt", "-\n");
    const RunResult run = RunDeck(p, "mix 1v-3 h c u d x\n");
    EXPECT_EQ(run.status, 0);
    // The table is drawn again after "1v-3", so the new volume is already in it. The second
    // playlist entry is "-" and gets no row: the Master line, there because the mode is 1, follows
    // channel 1 directly.
    EXPECT_NE(run.out.find("Source:\nlead_vocal.wav\tCh 1\tVol -3.00\tPan    0\n\nMaster\t  0.00 dB\n" +
                           std::string(79, '-') + "\n\nPlay: 0.00   Rec: 0.00   Stop: 0.00   Mem: 0.00\n\n"
                           "Mix commands are active.  Enter 'h' for help.\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Or, 'mix' will toggle the mixer view on/off.\n\nEnter 'c' to continue\n"),
              std::string::npos);
}

// Modes 1 and 2 on the loopback device: the outputs carry the mix, after the
// one block of silence every run starts with.
TEST(MixerEndToEnd, PlaybackOutputsCarryTheMix) {
    // The out point of 8192 equals the track length, which makes two blocks of 4096 frames. kLead
    // is the block of silence before them.
    constexpr int kOutputs = 4, kFrames = 8192, kLead = 4096, kBlock = 4096;
    struct Row {
        const char* what;
        const char* extra;
    } rows[] = {
        {"mode 1: all channels on outputs 1 and 2", "mix\t1\n"},
        {"mode 2: channel 3 on bus 1, bus 2 without channels", "mix\t2\nbus\t1\t3,\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchProject p;
        p.WriteParams("tdloop", 48000, 2, kOutputs, 4, 1024, std::string(r.extra) + "i\t0\no\t8192\n");
        std::vector<Samples> tracks;
        std::string list;
        // A different seed for each track makes the test fail if two channels are exchanged or the
        // wrong one is sent to a bus.
        for (int k = 0; k < 4; ++k) {
            tracks.push_back(Track(kFrames, k));
            p.Write("t" + std::to_string(k) + ".wav", WaveBytes(1, 24, 48000, tracks[k]));
            list += "t" + std::to_string(k) + ".wav\n";
        }
        p.Write("play.txt", list);
        p.Write("record.txt", "-\n");
        const RunResult run = RunDeck(p, "p x\n");
        ASSERT_EQ(run.status, 0) << run.out;
        const Samples out = Unpack24(p.PlaybackOutput());
        // The run ends at the stop, wherever that falls in the last block.
        ASSERT_GE(out.size(), static_cast<size_t>(kOutputs * (kLead + kBlock))) << run.out;
        // The mode is read from the start of the row's own text, so a new row must begin with its
        // mix line.
        const bool mode1 = std::string(r.extra).find("mix\t1") == 0;
        for (int c = 0; c < kOutputs; ++c) {
            SCOPED_TRACE("output " + std::to_string(c + 1));
            const Samples got = Channel(out, kOutputs, c);
            for (int j = 0; j < kLead; ++j) ASSERT_EQ(got[j], 0) << j;
            Samples want(kFrames);
            for (int j = 0; j < kFrames; ++j) {
                // Outputs 3 and 4 keep their own tracks in both rows. Mode 1 replaces only the
                // first pair, and in mode 2 the second pair stays because bus 2 has no channels.
                if (c >= 2) {
                    want[j] = tracks[c][j];                        // own output, also in the mix
                } else {
                    // The sum is exact in 64 bits and becomes a float only once, before the
                    // scaling. A sample of 1,000,000 gives 181,000,000 and then 707,031, cut
                    // toward zero. Products above 16,777,216 may be rounded by the float, so
                    // whole-number division here could differ from the mixer in the last digit.
                    // Left and right share the value because centre pan gives both the same gain.
                    int64_t sum = 0;                               // centre pan, 0 dB: 181 / 256
                    if (mode1) for (int k = 0; k < 4; ++k) sum += 181LL * tracks[k][j];
                    else sum = 181LL * tracks[2][j];
                    want[j] = static_cast<int32_t>(static_cast<float>(sum) * 0.00390625f);
                }
            }
            // Only the frames that both sides have are compared. The size check above ensures that
            // `got` is longer than kLead, so the subtraction cannot wrap, and that at least one
            // full block is compared.
            const size_t heard = std::min(got.size() - kLead, want.size());
            EXPECT_TRUE(Samples(got.begin() + kLead, got.begin() + kLead + heard) ==
                        Samples(want.begin(), want.begin() + heard));
        }
        EXPECT_NE(run.out.find("\nOutput Channel Peaks:\nchannel 1: "), std::string::npos) << run.out;
    }
}
