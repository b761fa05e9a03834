// take_handling_e2e_test.cpp: a recording through the loopback device, then each
// take handling word, checked by the files it leaves in the project.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/project.h"

namespace {

// Fits in 24 bits and lies far above the old track's highest sample, 20,099, so take and track can
// be told apart sample by sample.
constexpr int32_t kIn = 777777;          // every captured sample: the take is kIn wherever it was cut
constexpr int kRecordStart = 4096;       // whole periods of 1,024
constexpr int kStop = 8192;
// 8,192 - 4,096 = 4,096 samples, the length of an unpadded take.
constexpr int kTakeLength = kStop - kRecordStart;

// A rising track from 100 to 20,099. It holds no zero, so it can't be mistaken for silence, and it
// runs on past kStop, so the audio after a splice is checked too.
std::vector<int32_t> OldVocal() {
    std::vector<int32_t> v(20000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = 100 + static_cast<int32_t>(i);
    return v;
}

// Names in the project that begin with `prefix`.
std::vector<std::string> Named(const ScratchProject& p, const std::string& prefix) {
    // readdir gives no particular order, so callers should compare names only where one match is
    // expected. A folder that can't be opened yields an empty list.
    std::vector<std::string> names;
    if (DIR* dir = opendir(p.dir().c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string n = e->d_name;
            if (n.compare(0, prefix.size(), prefix) == 0) names.push_back(n);
        }
        closedir(dir);
    }
    return names;
}

// Takes the audio to start at offset 44, so it suits files with a plain header only. A shorter or
// unreadable file gives no samples instead of an exception from substr.
std::vector<int32_t> SamplesOf(const ScratchProject& p, const std::string& name) {
    const std::string b = p.Read(name);
    return b.size() < 44 ? std::vector<int32_t>{} : Unpack24(b.substr(44));
}

std::vector<int32_t> PaddedTake() {
    std::vector<int32_t> v(kRecordStart, 0);
    // resize fills only the added places: 4,096 zeros stay in front and 4,096 samples of kIn
    // follow, 8,192 in all.
    v.resize(kStop, kIn);
    return v;
}

// One input, one output, the track vocal.wav both played and armed.
class TakesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    // A new project with the settings in extra_.
    void Fresh() {
        p_ = std::make_unique<ScratchProject>();
        // Sets the record start and stop that the expected lengths rest on, then adds extra_ at
        // the end.
        p_->WriteParams("tdloop", 48000, 1, 1, 1, 1024,
                       "i\t0\ne\t" + std::to_string(kRecordStart) + "\no\t" + std::to_string(kStop) + "\n" + extra_);
        p_->Write("record.txt", "vocal.wav\n");
        p_->Write("play.txt", "vocal.wav\n");
        p_->Write("vocal.wav", WaveBytes(1, 24, 48000, OldVocal()));
        // 100,000 samples reach well past kStop, so the input doesn't run dry during the take.
        p_->WriteCaptureInput(Pack24(std::vector<int32_t>(100000, kIn)));
    }
    // Records, answers the dialogue with `words`, leaves with x.
    RunResult Record(const std::string& words) {
        // The whole session is scripted in advance: r records, the words answer the take handling
        // dialogue, x leaves.
        RunResult r = RunDeck(*p_, "r\n" + words + "\nx\n");
        // Not fatal, because the ASSERT macros can't be used in a function that returns a value.
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Recording finished.  Enter a take handling command."), std::string::npos) << r.out;
        return r;
    }
    std::unique_ptr<ScratchProject> p_;
    // SetUp has already built a project by the time a test body runs, so a test that changes this
    // must call Fresh() again for it to take effect.
    std::string extra_ = "int\t0\n";
};

TEST_F(TakesEndToEnd, EachWordLeavesItsFiles) {
    struct Row {
        const char* words;
        // The star isn't expanded. The start of the name selects the check below, and "_stp_" in
        // it says whether the take must still carry its stamp.
        const char* file;                 // the file the take ends up in; "" when it is gone
        bool padded;                      // silence before the take up to the record start
        bool vocalSpliced;                // vocal.wav holds the take from the record start
        bool vocalReplaced;               // vocal.wav is the padded take
        std::vector<std::string> said;    // what the word says it did (the take's name ends in its time)
    };
    // 4,096 / 48,000 = 0.0853 s, shown as 0.09.
    const std::string padded = "_stp_4096.wav padded to start at 0.09 s\n";
    const Row rows[] = {
        {"del", "", false, false, false, {"_stp_4096.wav deleted\n"}},
        {"stp", "audio_ch_1_*_stp_4096.wav", false, false, false,
         {"_stp_4096.wav keeps its name, which holds its start already\n"}},
        {"pad", "audio_ch_1_*.wav", true, false, false, {padded, "_stp_4096.wav renamed to audio_ch_1_"}},
        {"app mix", "vocal_mix.wav", false, false, false, {"_stp_4096.wav -> vocal_mix.wav\n"}},
        {"aws mix", "vocal_mix_stp_4096.wav", false, false, false,
         {"_stp_4096.wav -> vocal_mix_stp_4096.wav\n"}},
        {"awp mix", "vocal_mix.wav", true, false, false, {padded, "_stp_4096.wav -> vocal_mix.wav\n"}},
        {"ins", "", false, true, false,
         {"_stp_4096.wav spliced into vocal.wav at 0.09 s, hard cuts\n", "_stp_4096.wav deleted\n"}},
        {"rep w", "", false, false, true,
         {"1 file exists! (vocal.wav)\n", padded,
          "vocal.wav replaced by audio_ch_1_", "(the old vocal.wav is not kept)\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words);
        // Several words delete the take or change vocal.wav, so each row needs a project of its
        // own.
        Fresh();
        const RunResult r = Record(row.words);
        for (const std::string& line : row.said) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
        const std::vector<std::string> takes = Named(*p_, "audio_ch_1_");
        std::vector<std::string> mixes = Named(*p_, "vocal_mix");
        const std::string file = row.file;
        if (file.empty()) {
            EXPECT_TRUE(takes.empty());
        } else if (file.compare(0, 9, "audio_ch_") == 0) {
            ASSERT_EQ(takes.size(), 1u);
            const bool stamped = takes[0].find("_stp_4096.wav") != std::string::npos;
            // Compares two yes/no answers: stp must leave the stamp in the name, and pad must drop
            // it, since the silence now brings the take to its place.
            EXPECT_EQ(stamped, file.find("_stp_") != std::string::npos) << takes[0];
            EXPECT_EQ(SamplesOf(*p_, takes[0]),
                      row.padded ? PaddedTake() : std::vector<int32_t>(kTakeLength, kIn));
        } else {
            EXPECT_TRUE(takes.empty());
            // Comparing the whole list also rules out a second file, such as one left under the
            // stamped name by awp.
            ASSERT_EQ(mixes, std::vector<std::string>{file});
            EXPECT_EQ(SamplesOf(*p_, file), row.padded ? PaddedTake() : std::vector<int32_t>(kTakeLength, kIn));
        }
        // The expected track starts as the old one, so words that don't touch vocal.wav are held
        // to leaving it unchanged. A splice alters samples 4,096 to 8,191 and keeps the length of
        // 20,000; a replacement is only 8,192 long.
        std::vector<int32_t> vocal = OldVocal();
        if (row.vocalSpliced) {
            for (int i = kRecordStart; i < kStop; ++i) vocal[static_cast<size_t>(i)] = kIn;
        }
        if (row.vocalReplaced) vocal = PaddedTake();
        EXPECT_EQ(SamplesOf(*p_, "vocal.wav"), vocal);
    }
}

TEST_F(TakesEndToEnd, InsertWithBackupCrossfadesAndKeepsTheOldTrack) {
    // 10 ms of 48,000 samples a second are 480, the L of the fades below.
    extra_ = "int\t0\nxfade\t10.0\n";   // 480 samples at 48 kHz
    Fresh();
    const RunResult r = Record("cin");
    const std::vector<std::string> backups = Named(*p_, "vocal_bkup_");
    ASSERT_EQ(backups.size(), 1u);
    for (const std::string& line : {"Copied vocal.wav to " + backups[0] + "\n",
                                    std::string("_stp_4096.wav spliced into vocal.wav at 0.09 s, crossfades 10.0 ms\n"),
                                    std::string("_stp_4096.wav deleted\n")}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
    // The backup must hold the track from before the splice, so the copy has to come first.
    EXPECT_EQ(SamplesOf(*p_, backups[0]), OldVocal());
    EXPECT_TRUE(Named(*p_, "audio_ch_1_").empty());
    EXPECT_TRUE(Named(*p_, "xfade_temp").empty());
    const std::vector<int32_t> old = OldVocal(), track = SamplesOf(*p_, "vocal.wav");
    ASSERT_EQ(track.size(), old.size());
    const int L = 480;
    // Both fades lie inside the recorded range: samples 4,096 to 4,575 go from old to take, 7,712
    // to 8,191 back again. They are tested before the plain middle, whose condition they would
    // meet as well.
    for (int i = 0; i < static_cast<int>(track.size()); ++i) {
        double want = old[static_cast<size_t>(i)];
        if (i >= kRecordStart && i < kRecordStart + L) {
            // The angle runs from 0 to just under a quarter turn, so the old track's weight falls
            // as a cosine while the take's rises as a sine. Halfway, at sample 4,336, both weigh
            // 0.7071: 4,436 and 777,777 give about 553,108.
            const double a = static_cast<double>(i - kRecordStart) / L * 1.570796327;
            want = std::trunc(old[static_cast<size_t>(i)] * std::cos(a) + kIn * std::sin(a));
        } else if (i >= kStop - L && i < kStop) {
            const double a = static_cast<double>(i - (kStop - L)) / L * 1.570796327;
            want = std::trunc(kIn * std::cos(a) + old[static_cast<size_t>(i)] * std::sin(a));
        } else if (i >= kRecordStart && i < kStop) {
            want = kIn;
        }
        // One step of difference is allowed for rounding. Fatal, so that a wrong fade reports its
        // first bad sample and not thousands.
        ASSERT_LE(std::fabs(track[static_cast<size_t>(i)] - want), 1.0) << "sample " << i;
    }
}

TEST_F(TakesEndToEnd, SafetySwitchAnsweredNoChangesNothing) {
    extra_ = "int\t0\nsafe\t1\n";
    Fresh();
    // The n turns down the replacement and leads back to the dialogue, where stp then keeps the
    // take.
    const RunResult r = Record("rep n stp");
    EXPECT_NE(r.out.find("The file safety switch is on.\n"
                         "Do you really want to replace a whole file rather than insert? (y,n)\n"),
              std::string::npos);
    EXPECT_EQ(SamplesOf(*p_, "vocal.wav"), OldVocal());
    EXPECT_EQ(Named(*p_, "audio_ch_1_").size(), 1u);
}

TEST_F(TakesEndToEnd, AuditionStartsAtTheChosenQuarterOfTheTake) {
    struct Row {
        const char* words;
        int firstHeard;   // the take sample the audition starts with
    };
    const int q = kTakeLength / 4;
    // A quarter is 1,024 samples, so 2 starts at sample 1,024 and 4 at 3,072. 7 isn't among the
    // choices offered and plays from the start, like 0.
    const Row rows[] = {{"aud 0 stp", 0}, {"aud 2 stp", q}, {"aud 4 stp", 3 * q}, {"aud 7 stp", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words);
        Fresh();
        // A rising input: every take sample is told apart from the old track's.
        std::vector<int32_t> ramp(100000);
        // The highest value is 877,776, still inside the 24-bit range, so the ramp never wraps
        // round.
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = kIn + static_cast<int32_t>(i);
        p_->WriteCaptureInput(Pack24(ramp));
        const RunResult r = Record(row.words);
        EXPECT_NE(r.out.find("0 = hear whole take   1 = 1st 1/4   2 = 2nd 1/4   3 = 3rd 1/4   4 = 4th 1/4\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find("Auditioning..."), std::string::npos) << r.out;
        const std::vector<std::string> takes = Named(*p_, "audio_ch_1_");
        ASSERT_EQ(takes.size(), 1u);
        const std::vector<int32_t> take = SamplesOf(*p_, takes[0]);
        ASSERT_EQ(take.size(), static_cast<size_t>(kTakeLength));
        // The recording run played the old track, which stays below kIn: the
        // first sample at or above it is the audition's first.
        const std::vector<int32_t> out = Unpack24(p_->PlaybackOutput());
        size_t first = 0;
        while (first < out.size() && out[first] < kIn) ++first;
        // Must hold before out[first] is read: if no take sample was played, first is one past the
        // end.
        ASSERT_LT(first, out.size());
        EXPECT_EQ(out[first], take[static_cast<size_t>(row.firstHeard)]);
        EXPECT_EQ(SamplesOf(*p_, "vocal.wav"), OldVocal());
    }
}

TEST_F(TakesEndToEnd, ATrackWithoutDataTagEndsTheProgramWithTheTakeKept) {
    const std::string noData = WaveBytes(1, 24, 48000, OldVocal()).substr(0, 36) + "junk" + std::string(8, 'x');
    p_->Write("vocal.wav", noData);
    // Calls RunDeck directly, since Record() expects status 0 and here the program ends inside
    // ins, before it gets to x.
    const RunResult r = RunDeck(*p_, "r\nins\nx\n");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("Can't find data block in wave file! (vocal.wav)\n"), std::string::npos) << r.out;
    EXPECT_EQ(p_->Read("vocal.wav"), noData);
    const std::vector<std::string> takes = Named(*p_, "audio_ch_1_");
    ASSERT_EQ(takes.size(), 1u);
    // A take of full length shows that the recording was complete before the program ended, and
    // that the failed splice didn't delete it.
    EXPECT_EQ(SamplesOf(*p_, takes[0]), std::vector<int32_t>(kTakeLength, kIn));
}

}  // namespace
