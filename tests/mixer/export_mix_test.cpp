// export_mix_test.cpp: exported files sample by sample in every mix mode, and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/deck.h"
#include "mixer/export_mix.h"
#include "mixer/gains.h"
#include "support/console_session.h"
#include "support/project.h"

namespace {
using Samples = std::vector<int32_t>;
// The rate of the deck and of every track SetUp writes; the test with a track at another rate
// rewrites one file at 44100 to differ from it.
constexpr int kRate = 48000;

// Fills a track with xorshift noise that is the same on every run for a given seed. Different
// seeds give different tracks, so a mix that swapped two channels or slipped by a sample would not
// match. The state must not start at 0, because xorshift would then stay there.
Samples Track(int length, int seed) {
    Samples s(length);
    uint32_t x = 88172645u + 977u * seed;
    for (int j = 0; j < length; ++j) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        // The remainder is 0 to 16777215, so the sample covers the whole signed 24-bit range: 0
        // gives -8388608 and 16777215 gives 8388607.
        s[j] = static_cast<int32_t>(x % 16777216u) - 8388608;
    }
    return s;
}

// Works in single precision and then cuts toward zero, and both steps matter when whole files are
// compared byte for byte. A float holds 24 significant bits, so a sum of 16777217 becomes 16777216
// before the gain is applied; doing this in double would give other samples.
int64_t Scaled(int64_t sum, float g) { return static_cast<int64_t>(static_cast<float>(sum) * g); }
// Clamps to the signed 24-bit range: 9000000 becomes 8388607 instead of wrapping to a negative
// sample.
int32_t Limited(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, -8388608), 8388607)); }

// A four-track project in a scratch directory, with the deck the export runs on.
class MixerExport : public testing::Test {
protected:
    // Runs before each test, but not between the rows of a table inside one, so a test with rows
    // must put back whatever a row changed. The defaults go in first, because the lines after them
    // override single settings.
    void SetUp() override {
        DefaultSettings(&d_.ps);
        d_.ps.ch = 4;
        d_.ps.sr = kRate;
        d_.tp.inPoint = 5000;
        d_.tp.outPoint = 15000;   // three blocks
        tracks_ = {Track(20000, 1), Track(6000, 2), Track(30000, 3), Track(20000, 4)};   // t2 ends 1,000 into the range
        p_.Write("play.txt", "t1.wav\nt2.wav\nt3.wav\nt4.wav\n");
        for (int k = 0; k < 4; ++k) p_.Write("t" + std::to_string(k + 1) + ".wav", WaveBytes(1, 24, kRate, tracks_[k]));
        // Clears all levels, so channel 2 stays at 0 while 1, 3 and 4 get their own. With unequal
        // levels and pans, a gain applied to the wrong channel or side shows in the result.
        d_.ps.v = {};
        d_.ps.v[0] = -3; d_.ps.v[2] = 6; d_.ps.v[3] = -10;
        d_.ps.p[0] = -40; d_.ps.p[1] = 100; d_.ps.p[3] = 25;
        for (float& g : d_.ps.busGain) g = BusGainForLevel(0);
    }

    // Runs one export with its console answers prepared in advance; words are separated by blanks
    // or line ends. The output is copied while the session still exists. The tests expect 1 for a
    // finished export and 0 for a refused or cancelled one.
    int Export(int kind, const std::string& words, std::string* out) {
        ConsoleSession console(words);
        const int r = ExportMix(&d_, kind);
        *out = console.Output();
        return r;
    }

    // A track is silent outside its samples: track 2 has 6000, so At(1, 5999) is its last sample
    // and At(1, 6000) is 0. The mix goes on with the other tracks.
    int32_t At(int k, int64_t pos) const {
        return pos >= 0 && pos < static_cast<int64_t>(tracks_[k].size()) ? tracks_[k][pos] : 0;
    }

    // The expected stereo mix of the range, frame by frame.
    void Expected(Samples* left, Samples* right) {
        // Volumes and pans are handed to SetVolume as copies, so the deck's own settings stay as
        // the export saw them.
        std::array<float, kMaxChannels> gl{}, gr{};
        std::array<float, kMaxChannels> v = d_.ps.v, p = d_.ps.p;
        std::array<int32_t, kMaxChannels> playing{};
        std::fill(playing.begin(), playing.begin() + 4, 1);
        SetVolume(p.data(), v.data(), gl.data(), gr.data(), 4, playing.data(), 256);
        const int busCount = 2;   // ch / 2
        // The out point is not included: 5000 to 14999, which is 10000 frames.
        for (int64_t pos = d_.tp.inPoint; pos < d_.tp.outPoint; ++pos) {
            int64_t L = 0, R = 0;
            // Modes 0, 1 and 2 share one expectation: all four channels are summed, whatever the
            // bus assignments say.
            if (d_.ps.mix != 3) {
                for (int k = 0; k < 4; ++k) {
                    // The channel gain loses its fraction before it multiplies, so 181.7 counts as
                    // 181. The 64-bit product and sum leave room for values far beyond 24 bits
                    // until the final clamp.
                    L += static_cast<int64_t>(static_cast<int32_t>(gl[k])) * At(k, pos);
                    R += static_cast<int64_t>(static_cast<int32_t>(gr[k])) * At(k, pos);
                }
            } else {
                for (int b = busCount - 1; b >= 0; --b) {
                    // Bus 0 is summed without a look at its active flag; a higher bus counts only
                    // when its flag is 1.
                    if (b > 0 && d_.ps.busActive[b] != 1) continue;
                    int64_t bl = 0, br = 0;
                    for (int k = 0; k < 4; ++k) {
                        // A channel is added once for each bus it is assigned to, so one on no bus
                        // is not heard at all.
                        if (d_.ps.busAssign[b][k] != 1) continue;
                        bl += static_cast<int64_t>(static_cast<int32_t>(gl[k])) * At(k, pos);
                        br += static_cast<int64_t>(static_cast<int32_t>(gr[k])) * At(k, pos);
                    }
                    if (b > 0) {
                        // The bus is cut to an integer before the factor 256, and the order shows
                        // in the samples: a sum of 1100 at gain 0.005 gives 5 and then 1280, while
                        // multiplying first would give 1408.
                        L += 256 * Scaled(bl, d_.ps.busGain[b]);
                        R += 256 * Scaled(br, d_.ps.busGain[b]);
                    } else {
                        // Bus 0 goes in without its gain, since that is applied below to the
                        // total, other buses included. Applying it here too would count it twice.
                        L += bl;
                        R += br;
                    }
                }
            }
            // The clamp comes last, after the gain of bus 0, so a sum that is too loud on the way
            // is still exact if that gain brings it back into range.
            left->push_back(Limited(Scaled(L, d_.ps.busGain[0])));
            right->push_back(Limited(Scaled(R, d_.ps.busGain[0])));
        }
    }

    // Members are built in this order and destroyed in reverse: inProject_ needs the directory of
    // p_, so p_ must be declared before it.
    ScratchProject p_;
    InDirectory inProject_{p_.dir()};
    Deck d_;
    std::vector<Samples> tracks_;
};
}  // namespace

// Compares whole files, header included, with the mix Expected works out from the same deck
// settings. All eight rows share one deck and one directory.
TEST_F(MixerExport, EveryModeBothKindsSampleExact) {
    struct Row { int mode; int kind; } rows[] = {
        {0, kExportInterleaved}, {1, kExportInterleaved}, {2, kExportInterleaved}, {3, kExportInterleaved},
        {0, kExportSplit}, {1, kExportSplit}, {2, kExportSplit}, {3, kExportSplit},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("mode " + std::to_string(r.mode) + (r.kind == kExportSplit ? " exp-s" : " exp-i"));
        d_.ps.mix = r.mode;
        // A level other than 0 on bus 0, so an export that left this gain out would not match.
        d_.ps.busGain[0] = BusGainForLevel(-2);
        // mode 3: channels 1 and 2 on bus 1, channel 4 on bus 2 at -6 dB, channel 3 on no bus
        d_.ps.busAssign = {};
        // Indexes count from 0 while the names above count from 1: busAssign[1][3] is channel 4 on
        // bus 2.
        d_.ps.busActive = {};
        d_.ps.busAssign[0][0] = d_.ps.busAssign[0][1] = 1;
        d_.ps.busAssign[1][3] = 1;
        d_.ps.busActive[0] = d_.ps.busActive[1] = 1;
        d_.ps.busGain[1] = BusGainForLevel(-6);

        // The row before left its export: a name already there would be
        // another question, and the words would run out.
        for (const char* name : {"mixdown.wav", "mixdown_L.wav", "mixdown_R.wav"}) std::remove(p_.Path(name).c_str());
        std::string out;
        // The first word is the file name, the second answers the prompt at the end.
        EXPECT_EQ(Export(r.kind, "mixdown c\n", &out), 1);
        Samples left, right;
        Expected(&left, &right);
        if (r.kind == kExportInterleaved) {
            Samples frames;
            // One file holds both sides, left before right in each frame, so 10000 frames make
            // 20000 samples.
            for (size_t j = 0; j < left.size(); ++j) { frames.push_back(left[j]); frames.push_back(right[j]); }
            EXPECT_TRUE(p_.Read("mixdown.wav") == WaveBytes(2, 24, kRate, frames));
        } else {
            EXPECT_TRUE(p_.Read("mixdown_L.wav") == WaveBytes(1, 24, kRate, left));
            EXPECT_TRUE(p_.Read("mixdown_R.wav") == WaveBytes(1, 24, kRate, right));
        }
        // Only channels that are heard are listed; in mode 3 channel 3 is on no bus and must be
        // missing.
        const std::string listed = r.mode == 3 ? "Mixing channels  1 2 4\n" : "Mixing channels  1 2 3 4\n";
        // The percentages fit blocks of 4096 frames: 4096 of 10000 is 41 % and 8192 is 82 %, both
        // rounded.
        EXPECT_NE(out.find("Enter mix filename\n" + listed +
                           "\rExport Progress: 0 %\rExport Progress: 41 %\rExport Progress: 82 %"),
                  std::string::npos)
            << out;
        const std::string peaks = r.mode == 3 ? "\n\nBus Peaks:\nBus 2 L: " : "\n\nOutput Peaks:\nchannel 1: ";
        EXPECT_NE(out.find(peaks), std::string::npos) << out;
        const std::string tail = "\nEnter 'c' to continue\n";
        // The prompt must be the very last output, with nothing printed after it is answered.
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    }
}

TEST_F(MixerExport, OverloadIsLimitedInTheFileAndReported) {
    d_.ps.mix = 1;
    d_.ps.v = {};
    d_.ps.p = {};
    // Every track keeps its length but sits at the highest 24-bit value, so four of them add up
    // far beyond the range. The files must be written again, since SetUp stored the noise.
    for (auto& t : tracks_) t.assign(t.size(), 8388607);
    for (int k = 0; k < 4; ++k) p_.Write("t" + std::to_string(k + 1) + ".wav", WaveBytes(1, 24, kRate, tracks_[k]));
    d_.tp.inPoint = 0;
    d_.tp.outPoint = 100;
    std::string out;
    EXPECT_EQ(Export(kExportSplit, "loud c\n", &out), 1);
    EXPECT_TRUE(p_.Read("loud_L.wav") == WaveBytes(1, 24, kRate, Samples(100, 8388607)));
    EXPECT_NE(out.find(" OVER!! \n"), std::string::npos) << out;
}

// Each row must be turned down before any mixing starts, so no progress line may appear and no
// file may be left behind.
TEST_F(MixerExport, RefusalsLeaveNoFile) {
    struct Row {
        const char* name;
        int kind;
        std::string words;
        std::string message;
        std::vector<std::string> absent;
    } rows[] = {
        {"empty range", kExportInterleaved, "", "Cannot export until in and out points are set incorrectly.\n", {}},
        {"name too long", kExportInterleaved, std::string(250, 'n') + "\n",
         "The mix name is longer than 249 characters; nothing was exported.\n", {std::string(250, 'n') + ".wav"}},
        {"no such folder", kExportInterleaved, "nowhere/mix\n", "nowhere/mix.wav", {"nowhere/mix.wav"}},
        {"right file blocked", kExportSplit, "blocked\n", "blocked_R.wav", {"blocked_L.wav"}},
        {"output is a track", kExportInterleaved, "t2\nx\n",
         "t2.wav is a track of the play or record list and is never overwritten.\n"
         "Enter another mix name or 'x' to cancel\nNothing was exported.\n", {}},
    };
    // A directory cannot be opened for writing, so the right side fails; blocked_L.wav must then
    // be absent too, not left as half an export.
    mkdir(p_.Path("blocked_R.wav").c_str(), 0755);   // a folder where the right file would go
    const std::string t2 = p_.Read("t2.wav");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Set for every row, because the first one leaves the range empty and the others need a
        // valid one to get as far as the name.
        d_.tp.outPoint = std::string(r.name) == "empty range" ? d_.tp.inPoint : 15000;
        std::string out;
        EXPECT_EQ(Export(r.kind, r.words, &out), 0);
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
        EXPECT_EQ(out.find("Export Progress"), std::string::npos);
        for (const std::string& f : r.absent) EXPECT_FALSE(p_.Exists(f)) << f;
    }
    EXPECT_TRUE(p_.Read("t2.wav") == t2);   // the track named as output is untouched
}

// What an export may write over: never a track of either list (another name
// is asked for), an existing file only after "w"; "x" cancels. A name typed
// with ".wav" is not given a second one.
TEST_F(MixerExport, ExistingFilesAreAskedAboutAndListTracksRefused) {
    // Each row gives the answers, the result and, per file, whether it must now hold the mix or
    // still its former bytes.
    struct Row {
        const char* name;
        int kind, mix;
        std::string words;
        int result;
        std::vector<std::pair<std::string, bool>> files;   // name, holds the mix (else untouched)
        std::string message;
    } rows[] = {
        {"record-list track", kExportInterleaved, 0, "rec x\n", 0, {{"rec.wav", false}},
         "rec.wav is a track of the play or record list and is never overwritten.\n"},
        {"a track on no bus in mode 3", kExportInterleaved, 3, "t4 x\n", 0, {{"t4.wav", false}},
         "t4.wav is a track of the play or record list"},
        {"the same track by another name", kExportInterleaved, 0, "./t1 x\n", 0, {{"t1.wav", false}},
         "./t1.wav is a track of the play or record list"},
        {"a refused name, then a new one", kExportInterleaved, 0, "rec fresh c\n", 1,
         {{"rec.wav", false}, {"fresh.wav", true}}, "Enter another mix name or 'x' to cancel\n"},
        {"an earlier export, overwritten", kExportInterleaved, 0, "old w c\n", 1, {{"old.wav", true}},
         "The file named old.wav already exists!\nEnter a different mix name or 'w' to overwrite this file\n"
         "or 'x' to cancel the export\n"},
        {"an earlier export, cancelled", kExportInterleaved, 0, "old x\n", 0, {{"old.wav", false}},
         "Nothing was exported.\n"},
        {"an earlier export, another name", kExportInterleaved, 0, "old other c\n", 1,
         {{"old.wav", false}, {"other.wav", true}}, "The file named old.wav already exists!\n"},
        {"split over one side", kExportSplit, 0, "m x\n", 0, {{"m_L.wav", false}},
         "The file named m_L.wav already exists!\n"},
        {"split, both sides overwritten", kExportSplit, 0, "m w c\n", 1, {{"m_L.wav", true}, {"m_R.wav", true}},
         "The file named m_L.wav already exists!\n"},
        {"the name typed with .wav", kExportInterleaved, 0, "song.wav c\n", 1, {{"song.wav", true}}, "Mixing"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Puts the same files back for every row. The planted contents are plain text, so an
        // overwritten file is easy to tell from an untouched one.
        p_.Write("record.txt", "rec.wav\n");
        p_.Write("rec.wav", "recorded");
        p_.Write("old.wav", "old export");
        p_.Write("m_L.wav", "old left");
        // An earlier row may have created these; one left over would raise another question and
        // use up a word meant for a later prompt.
        for (const char* f : {"fresh.wav", "other.wav", "m_R.wav", "song.wav", "song.wav.wav"})
            std::remove(p_.Path(f).c_str());
        std::map<std::string, std::string> before;
        // Taken after the files are planted and before the export, as the reference for those that
        // must not change.
        for (const auto& f : r.files) before[f.first] = p_.Read(f.first);
        d_.ps.mix = r.mix;
        d_.ps.busAssign = {};
        d_.ps.busActive = {};
        // Matters only to the row in mode 3: t4 is not part of that mix, yet its file must still
        // be refused as an output.
        d_.ps.busAssign[0][0] = d_.ps.busAssign[0][1] = d_.ps.busAssign[0][2] = 1;   // t4 on no bus
        std::string out;
        EXPECT_EQ(Export(r.kind, r.words, &out), r.result);
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
        for (const auto& f : r.files) {
            const std::string now = p_.Read(f.first);
            if (f.second) {
                EXPECT_EQ(now.substr(0, 4), "RIFF") << f.first;
                // A plain PCM wave header takes 44 bytes, so a longer file holds samples as well.
                EXPECT_GT(now.size(), 44u) << f.first;
            } else {
                EXPECT_EQ(now, before[f.first]) << f.first;
            }
        }
        EXPECT_FALSE(p_.Exists("song.wav.wav"));
    }
}

// A missing track and one at another rate (it would be mixed at the wrong
// pitch) are left out of the mix.
TEST_F(MixerExport, MissingPlayListMissingTrackAndTrackAtAnotherRate) {
    std::remove(p_.Path("t4.wav").c_str());
    // The same samples under a header of 44100 Hz, so the rate alone is what shuts the track out.
    p_.Write("t3.wav", WaveBytes(1, 24, 44100, tracks_[2]));
    std::string out;
    d_.ps.mix = 1;
    EXPECT_EQ(Export(kExportInterleaved, "partial c\n", &out), 1);
    EXPECT_NE(out.find("t3.wav is a 44100 Hz file in a 48000 Hz project and will not be played\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Mixing channels  1 2\n"), std::string::npos) << out;
    EXPECT_TRUE(p_.Exists("partial.wav"));

    std::remove(p_.Path("play.txt").c_str());
    EXPECT_EQ(Export(kExportInterleaved, "none c\n", &out), 0);
    // The whole output is this one line: without a play list the export ends before it asks for a
    // name, and the words stay unused.
    EXPECT_EQ(out, "Playlist file called play.txt was not found!\n");
    EXPECT_FALSE(p_.Exists("none.wav"));
}

// Holds its own session instead of calling Export, since it must see which word comes next
// afterwards. Here "song" is the name, "x" does not answer the final prompt and is passed over,
// and "continue" ends it.
TEST_F(MixerExport, AnyWordBeginningWithCContinues) {
    d_.ps.mix = 1;
    ConsoleSession session("song x continue after\n");
    EXPECT_EQ(ExportMix(&d_, kExportInterleaved), 1);
    EXPECT_EQ(session.NextWord(), "after");   // the words after "continue" are left unread
    const std::string out = session.Output();
    const std::string tail = "\nEnter 'c' to continue\n";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // An "x" at the final prompt comes too late to cancel: the file is there.
    EXPECT_TRUE(p_.Exists("song.wav"));
}
