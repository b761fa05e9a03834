// take_dialogue_test.cpp: the take handling dialogue in-process: its menus, the
// order its words are tried in, and the files each word leaves on disk.
#include "takes/take_dialogue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/deck.h"
#include "engine/transport_run.h"
#include "support/golden.h"
#include "takes_scratch.h"

namespace {

// A fresh take of two inputs: audio_ch_1_10.wav and audio_ch_2_10.wav recorded
// for the record list lines vocal.wav and bass.wav, input 3 not armed.
class TakesDialogue : public TakesScratch {
protected:
    // Every test starts with an unstamped take at record start 0. The fields set after
    // DefaultSettings override its values, so they have to follow it.
    void SetUp() override {
        TakesScratch::SetUp();
        DefaultSettings(&d_.ps);
        d_.ps.inputs = 3;
        d_.ps.ch = 4;
        d_.ps.intf = 2;   // no menu: most tests look at what the words print
        d_.ps.rec[0] = "record.txt";
        d_.ps.play[0] = "play.txt";
        // The record list names tracks that don't exist yet: vocal.wav and bass.wav are made by
        // the tests that need them. The play list has a third track and no closing "-", which the
        // audition test relies on.
        Write("record.txt", "vocal.wav\nbass.wav\n-\n");
        Write("play.txt", "drums.wav\nbass.wav\nkeys.wav\n");
        SetTake(0);
    }
    // A new take recorded at record start s, stop s + 1,000.
    void SetTake(int32_t s) {
        // A start above zero goes into the file name, so 4096 gives audio_ch_1_10_stp_4096.wav,
        // while 0 gives plain audio_ch_1_10.wav. The words treat the two kinds of name
        // differently.
        const std::string stamp = s > 0 ? "_stp_" + std::to_string(s) : "";
        take1_ = "audio_ch_1_10" + stamp + ".wav";
        take2_ = "audio_ch_2_10" + stamp + ".wav";
        // The files are written over if they exist, but takes of an earlier SetTake with another
        // start stay on disk. Tests that loop over rows clear them first.
        WriteMono(take1_, kTake1);
        WriteMono(take2_, kTake2);
        d_.takes.takeNames = take1_ + "\n" + take2_ + "\n-\n";
        // The whole array is cleared before inputs 1 and 2 are armed, so nothing is left from an
        // earlier round of the same test.
        d_.takes.armed = {};
        d_.takes.armed[0] = d_.takes.armed[1] = 1;
        d_.takes.takeStart = s;
        // This matches the 10 in the take names, and the backup names expected from "cin" end in
        // the same number.
        d_.takes.lastStamp = 10;
        // Punch and play start coincide here; the audition test moves the play start away
        // afterwards. Other state, such as replaceWithoutAsking and xfadeFull, is not reset and
        // carries over between dialogues of one test.
        d_.tp.punchPoint = s;
        d_.tp.inPoint = s;
        d_.tp.outPoint = s + 1000;
    }
    // Runs the dialogue with the typed words; returns what it printed.
    std::string Dialogue(const std::string& words) {
        ConsoleSession console(words);
        TakeDialogue(&d_, RunTransport);
        // The words the dialogue did not read are kept, so a test can check that it consumed its
        // whole input and did not stop early.
        unread_ = console.Unread();
        return console.Output();
    }
    // Builds what a take looks like once it is moved to the time line: s zeros, then the take.
    // Padded(kTake2, 8) has 208 samples, the first eight of them zero.
    std::vector<int32_t> Padded(const std::vector<int32_t>& take, int32_t s) {
        std::vector<int32_t> v(static_cast<size_t>(s), 0);
        v.insert(v.end(), take.begin(), take.end());
        return v;
    }

    // The two takes share no value and differ in length: this one climbs from 1000 to 1897 in 300
    // samples, the other falls from -7000 to -7995 in 200. A swap or a mix-up of inputs therefore
    // shows in the samples.
    const std::vector<int32_t> kTake1 = Ramp(300, 1000, 3);
    const std::vector<int32_t> kTake2 = Ramp(200, -7000, -5);
    Deck d_;
    std::string take1_, take2_, unread_;
};

TEST_F(TakesDialogue, MenuFollowsTheInterfaceSetting) {
    struct Row {
        int32_t intf;
        const char* golden;   // the whole transcript; nullptr when no menu is printed
    };
    // Settings 1 and 0 print a menu, each with its own golden transcript, while 2 and -1 print
    // none and leave just the lines of the final "stp".
    const Row rows[] = {{1, "take_dialogue_menu_full.txt"},
                        {0, "take_dialogue_menu_short.txt"},
                        {2, nullptr},
                        {-1, nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.intf);
        SetTake(0);
        d_.ps.intf = row.intf;
        // Unknown words, and words that are only near a command, ask again:
        // the menu is shown once for each of the three words.
        const std::string out = Dialogue("x REP stp");
        if (row.golden) {
            EXPECT_TRUE(MatchesGolden(row.golden, out));
        } else {
            EXPECT_EQ(out, "audio_ch_1_10.wav renamed to audio_ch_1_10_stp_0.wav\n"
                           "audio_ch_2_10.wav renamed to audio_ch_2_10_stp_0.wav\n");
        }
        EXPECT_EQ(unread_, "");
        EXPECT_TRUE(Exists("audio_ch_1_10_stp_0.wav"));
        EXPECT_TRUE(Exists("audio_ch_2_10_stp_0.wav"));
        // Each row's "stp" renames its takes to the same stamped names, so the files of this row
        // must be gone before the next one.
        RemoveMatching("audio_ch_*");
    }
}

TEST_F(TakesDialogue, StampAddsTheStampOnlyAtRecordStartZero) {
    SetTake(0);
    EXPECT_EQ(Dialogue("stp"),
              "audio_ch_1_10.wav renamed to audio_ch_1_10_stp_0.wav\n"
              "audio_ch_2_10.wav renamed to audio_ch_2_10_stp_0.wav\n");
    EXPECT_EQ(Samples("audio_ch_1_10_stp_0.wav"), kTake1);
    EXPECT_EQ(Samples("audio_ch_2_10_stp_0.wav"), kTake2);
    // At 4096 the name carries its stamp from the recording, so the same word must leave the file
    // as it is rather than stamp it twice.
    SetTake(4096);
    EXPECT_EQ(Dialogue("stp"),
              "audio_ch_1_10_stp_4096.wav keeps its name, which holds its start already\n"
              "audio_ch_2_10_stp_4096.wav keeps its name, which holds its start already\n");
    EXPECT_EQ(Samples(take1_), kTake1);
}

TEST_F(TakesDialogue, DeleteRemovesTheTakeOnly) {
    // vocal.wav is the track that take 1 was recorded for. It must survive, since "del" is about
    // the takes and not about the record list's files.
    WriteMono("vocal.wav", {1, 2, 3});
    EXPECT_EQ(Dialogue("del"), "audio_ch_1_10.wav deleted\naudio_ch_2_10.wav deleted\n");
    EXPECT_FALSE(Exists(take1_));
    EXPECT_FALSE(Exists(take2_));
    EXPECT_EQ(Samples("vocal.wav"), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(TakesDialogue, ReplaceUnderTheSafetySwitch) {
    // replaced says whether vocal.wav ends up holding take 1. takesLeft says whether take 1 is
    // still on disk under its plain or its stamped name, since a closing "stp" renames it.
    struct Row {
        const char* name;
        const char* words;
        bool replaced, takesLeft;
    };
    const Row rows[] = {
        {"'n' cancels and asks again", "rep n stp", false, true},
        {"an answer that is a later word is carried out", "rep del", false, false},
        {"'rep' again as the answer is not a later word", "rep rep stp", false, true},
        {"'y' goes on to the overwrite question", "rep y w", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows leave different files behind, a stamped take or a replaced track, and any of them
        // would change what the next row finds.
        RemoveMatching("*.wav");
        SetTake(0);
        // An existing track is needed for "rep y w": it makes the overwrite question appear, which
        // the "w" then answers. Its two samples can't be mistaken for a take.
        WriteMono("vocal.wav", {9, 9});
        d_.ps.safe = 1;
        const std::string out = Dialogue(row.words);
        // Position 0 means that the safety question comes before any other output, so nothing was
        // touched or announced ahead of it.
        EXPECT_EQ(out.find("The file safety switch is on.\n"
                           "Do you really want to replace a whole file rather than insert? (y,n)\n"),
                  0u);
        EXPECT_EQ(unread_, "");
        EXPECT_EQ(Exists("vocal.wav") && Samples("vocal.wav") == kTake1, row.replaced);
        EXPECT_EQ(Exists(take1_) || Exists("audio_ch_1_10_stp_0.wav"), row.takesLeft);
    }
}

// Three dialogues share one state. The first backs out with "r", the second answers "W", and the
// third shows that this answer is remembered: both tracks exist again, yet nothing is asked.
TEST_F(TakesDialogue, ReplaceAsksBeforeOverwritingAndWCanStopTheQuestion) {
    WriteMono("vocal.wav", {9, 9});
    WriteMono("bass.wav", {8, 8});
    const std::string question =
        "-------------------------\n2 files exists! (vocal.wav, bass.wav)\n"
        "Enter 'w' to overwrite\nEnter 'W' to overwrite and don't ask again.\nEnter 'r' to return to previous menu.\n";
    const std::string replaced =
        "vocal.wav replaced by audio_ch_1_10.wav (the old vocal.wav is not kept)\n"
        "bass.wav replaced by audio_ch_2_10.wav (the old bass.wav is not kept)\n";
    EXPECT_EQ(Dialogue("rep r stp"), question +
                                         "audio_ch_1_10.wav renamed to audio_ch_1_10_stp_0.wav\n"
                                         "audio_ch_2_10.wav renamed to audio_ch_2_10_stp_0.wav\n");
    // After "r" the old track is unchanged and the take goes on to be stamped by the next word, so
    // going back to the menu loses neither.
    EXPECT_EQ(Samples("vocal.wav"), (std::vector<int32_t>{9, 9}));
    EXPECT_TRUE(Exists("audio_ch_1_10_stp_0.wav"));

    // The first dialogue renamed the takes, so new ones are needed under the names the expected
    // text uses.
    SetTake(0);
    EXPECT_EQ(Dialogue("rep W"), question + replaced);
    // SetTake doesn't clear this flag, so it still holds for the "rep" below.
    EXPECT_EQ(d_.takes.replaceWithoutAsking, 1);
    EXPECT_EQ(Samples("vocal.wav"), kTake1);
    EXPECT_EQ(Samples("bass.wav"), kTake2);

    SetTake(0);
    EXPECT_EQ(Dialogue("rep"), replaced);
    EXPECT_EQ(Samples("vocal.wav"), kTake1);
    EXPECT_FALSE(Exists(take1_));
}

TEST_F(TakesDialogue, ReplacePadsEachTakeToTheTimeLine) {
    // 96256 frames at 44100 a second are 2.18 s, the time in the messages.
    SetTake(96256);
    EXPECT_EQ(Dialogue("rep"),
              "audio_ch_1_10_stp_96256.wav padded to start at 2.18 s\n"
              "audio_ch_2_10_stp_96256.wav padded to start at 2.18 s\n"
              "audio_ch_1_10_stp_96256.wav renamed to vocal.wav\n"
              "audio_ch_2_10_stp_96256.wav renamed to bass.wav\n");
    const std::string vocal = Read("vocal.wav");
    // A 44 byte header, 96256 frames of silence at 3 bytes each (288768), then the 300 samples of
    // the take: 289712 bytes in all.
    EXPECT_EQ(vocal.size(), 44u + 288768u + 3u * kTake1.size());
    EXPECT_EQ(Samples("vocal.wav"), Padded(kTake1, 96256));
    EXPECT_EQ(Samples("bass.wav"), Padded(kTake2, 96256));
    EXPECT_FALSE(Exists(take1_));
    // No temporary file may be left beside the finished tracks.
    EXPECT_FALSE(Exists("temp_pad.wav"));
}

TEST_F(TakesDialogue, AppendWordsNameTakesAfterTheirTracks) {
    // s is the record start, vocal and bass are the files the two takes must become, and padded
    // tells whether silence is put before them.
    struct Row {
        const char* name;
        int32_t s;
        const char* words;
        const char *vocal, *bass;
        bool padded;
    };
    const Row rows[] = {
        {"app", 44032, "app mix", "vocal_mix.wav", "bass_mix.wav", false},
        {"aws adds the record-start stamp", 44032, "aws mix", "vocal_mix_stp_44032.wav", "bass_mix_stp_44032.wav",
         false},
        {"aws at 0", 0, "aws mix", "vocal_mix_stp_0.wav", "bass_mix_stp_0.wav", false},
        {"awp pads", 2048, "awp mix", "vocal_mix.wav", "bass_mix.wav", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The new names repeat between rows: "app" and "awp" both end in vocal_mix.wav, so the
        // first result has to go before the later row runs.
        RemoveMatching("*.wav");
        SetTake(row.s);
        const std::string out = Dialogue(row.words);
        // 2048 frames at 44100 a second are 0.046 s, shown as 0.05. Both takes are padded before
        // either is renamed, which is why the two lines stand together.
        const std::string pads = row.padded ? take1_ + " padded to start at 0.05 s\n" + take2_ +
                                                  " padded to start at 0.05 s\n"
                                            : "";
        EXPECT_EQ(out, "Enter characters to append with.\n" + pads + take1_ + " -> " + row.vocal + "\n" + take2_ + " -> " +
                           row.bass + "\n");
        EXPECT_EQ(Samples(row.vocal), row.padded ? Padded(kTake1, row.s) : kTake1);
        EXPECT_EQ(Samples(row.bass), row.padded ? Padded(kTake2, row.s) : kTake2);
        // The remembered text includes the stamp for "aws", as in mix_stp_44032 or mix_stp_0, and
        // is plain "mix" for the other two words.
        EXPECT_EQ(d_.takes.appendText, std::string("mix") + (std::string(row.name) == "app" || row.padded
                                                                  ? ""
                                                                  : "_stp_" + std::to_string(row.s)));
    }
}

TEST_F(TakesDialogue, PadPadsAndDropsTheStamp) {
    // SetUp left takes under the unstamped names, the very names that "pad" wants to give. With
    // them in place the first half would run into the refusal tested further down.
    RemoveMatching("audio_ch_*");
    SetTake(4096);
    EXPECT_EQ(Dialogue("pad"),
              "audio_ch_1_10_stp_4096.wav padded to start at 0.09 s\n"
              "audio_ch_1_10_stp_4096.wav renamed to audio_ch_1_10.wav\n"
              "audio_ch_2_10_stp_4096.wav padded to start at 0.09 s\n"
              "audio_ch_2_10_stp_4096.wav renamed to audio_ch_2_10.wav\n");
    EXPECT_EQ(Samples("audio_ch_1_10.wav"), Padded(kTake1, 4096));
    EXPECT_EQ(Samples("audio_ch_2_10.wav"), Padded(kTake2, 4096));
    EXPECT_FALSE(Exists(take1_));

    // A padded take never takes the name of a file that is already there.
    SetTake(0);
    // The call before this one put plain unstamped takes on disk. This one makes the stamped takes
    // current and leaves those files in the way.
    SetTake(4096);
    EXPECT_EQ(Dialogue("pad"),
              "audio_ch_1_10_stp_4096.wav padded to start at 0.09 s\n"
              "Can't rename audio_ch_1_10_stp_4096.wav to audio_ch_1_10.wav: a file of that name exists\n"
              "audio_ch_2_10_stp_4096.wav padded to start at 0.09 s\n"
              "Can't rename audio_ch_2_10_stp_4096.wav to audio_ch_2_10.wav: a file of that name exists\n");
    // The file in the way still holds the unpadded samples, so it was not overwritten.
    EXPECT_EQ(Samples("audio_ch_1_10.wav"), kTake1);
    // Padding happens before the rename is tried, so the take keeps its stamped name although
    // silence now precedes it.
    EXPECT_EQ(Samples(take1_), Padded(kTake1, 4096));
}

// Input 1 has a track to splice into and its take is deleted once used. Input 2 has none, so its
// take is padded and becomes the track itself, which leaves no file to delete.
TEST_F(TakesDialogue, InsertSplicesEachTakeAndRemovesItAfterwards) {
    const std::vector<int32_t> vocal = Ramp(5000, 50, 1);
    WriteMono("vocal.wav", vocal);   // bass.wav does not exist yet
    SetTake(1024);
    EXPECT_EQ(Dialogue("ins"),
              "audio_ch_1_10_stp_1024.wav spliced into vocal.wav at 0.02 s, hard cuts\n"
              "audio_ch_2_10_stp_1024.wav padded to start at 0.02 s\n"
              "audio_ch_2_10_stp_1024.wav renamed to bass.wav\n"
              "audio_ch_1_10_stp_1024.wav deleted\n");
    std::vector<int32_t> want = vocal;
    // The take covers the old samples in place and nothing moves: frames 1024 to 1323 come from
    // the take, and frame 1324 is still 1374 from the old ramp.
    for (size_t i = 0; i < kTake1.size(); ++i) want[1024 + i] = kTake1[i];
    EXPECT_EQ(Samples("vocal.wav"), want);
    EXPECT_EQ(Samples("bass.wav"), Padded(kTake2, 1024));
    EXPECT_FALSE(Exists(take1_));
    EXPECT_FALSE(Exists(take2_));
}

TEST_F(TakesDialogue, InsertKeepsATakeItCouldNotSplice) {
    // Two channels make this track unfit for a splice. The failure concerns input 1 alone, and
    // input 2 must still be handled.
    const std::string stereo = WaveBytes(2, 24, 48000, Ramp(40, 1, 1));
    Write("vocal.wav", stereo);
    SetTake(8);
    EXPECT_EQ(Dialogue("ins"), "audio_ch_1_10_stp_8.wav is not spliced: vocal.wav is not a mono 24 bit file\n"
                               "audio_ch_1_10_stp_8.wav is kept: it was not spliced into vocal.wav\n"
                               "audio_ch_2_10_stp_8.wav padded to start at 0.00 s\n"
                               "audio_ch_2_10_stp_8.wav renamed to bass.wav\n");
    // The file is compared byte for byte, header included, so even a harmless rewrite of the
    // refused track would fail the test.
    EXPECT_EQ(Read("vocal.wav"), stereo);
    EXPECT_EQ(Samples(take1_), kTake1);
    EXPECT_EQ(Samples("bass.wav"), Padded(kTake2, 8));
}

TEST_F(TakesDialogue, InsertWithBackupCopiesEachTrackFirst) {
    const std::vector<int32_t> vocal = Ramp(2000, 50, 1);
    WriteMono("vocal.wav", vocal);
    SetTake(100);
    // 40 frames at 44100 a second are the 0.9 ms in the messages.
    d_.takes.xfadeFull = 40;
    EXPECT_EQ(Dialogue("cin"), "Copied vocal.wav to vocal_bkup_10.wav\nFile bass.wav does not exist\n"
                               "audio_ch_1_10_stp_100.wav spliced into vocal.wav at 0.00 s, crossfades 0.9 ms\n"
                               "audio_ch_2_10_stp_100.wav padded to start at 0.00 s\n"
                               "audio_ch_2_10_stp_100.wav renamed to bass.wav\n"
                               "audio_ch_1_10_stp_100.wav deleted\n");
    EXPECT_EQ(Samples("vocal_bkup_10.wav"), vocal);
    const std::vector<int32_t> track = Samples("vocal.wav");
    // Stops the test here if the length is wrong, as the lines below index into the track.
    ASSERT_EQ(track.size(), vocal.size());
    EXPECT_EQ(track[100], vocal[100]);   // the head blend starts from the old track
    // Frame 200 is 100 frames into the take, past the 40 frame blend at its head and well before
    // its end at frame 400, so the sample is the take's own 1300.
    EXPECT_EQ(track[200], kTake1[100]);
    EXPECT_EQ(Samples("bass.wav"), Padded(kTake2, 100));
    EXPECT_FALSE(Exists(take1_));

    // A backup that can't be made leaves that track and its take alone.
    SetTake(100);
    // The backup from the first dialogue is still on disk and the number in its name hasn't
    // changed, so the second copy of vocal.wav is refused. bass.wav exists by now and gets both a
    // backup and a splice.
    WriteMono("vocal.wav", vocal);
    EXPECT_EQ(Dialogue("cin"),
              "Cannot create backup file vocal_bkup_10.wav: a file of that name exists\n"
              "audio_ch_1_10_stp_100.wav is not spliced into vocal.wav without its backup; both stay as they are\n"
              "Copied bass.wav to bass_bkup_10.wav\n"
              "audio_ch_2_10_stp_100.wav spliced into bass.wav at 0.00 s, crossfades 0.9 ms\n"
              "audio_ch_2_10_stp_100.wav deleted\n");
    EXPECT_EQ(Samples("vocal.wav"), vocal);
    EXPECT_EQ(Samples(take1_), kTake1);
    // The refusal for input 1 doesn't hold back input 2: its take was spliced and removed as
    // usual.
    EXPECT_FALSE(Exists(take2_));
}

TEST_F(TakesDialogue, TwoTakesForOneTrackNeverOverwriteEachOther) {
    Write("record.txt", "vocal.wav\nvocal.wav\n-\n");
    // This line comes first in the output because the clash is reported before input 1's take is
    // renamed.
    const std::string kept = "audio_ch_2_10.wav is kept: an earlier input's take already goes into vocal.wav\n";
    struct Row {
        const char* words;
        std::string out;
    };
    const std::string renamed = "audio_ch_1_10.wav renamed to vocal.wav\n";
    // Both words print the same here: vocal.wav is cleared before each round, so "ins" has nothing
    // to splice into and renames the take, and at record start 0 no padding is needed.
    const Row rows[] = {{"rep", kept + renamed}, {"ins", kept + renamed}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words);
        RemoveMatching("*.wav");
        SetTake(0);
        EXPECT_EQ(Dialogue(row.words), row.out);
        EXPECT_EQ(Samples("vocal.wav"), kTake1);
        EXPECT_EQ(Samples(take2_), kTake2);
    }
}

// One track under two spellings is one track: input 2's take is kept as
// recorded, and input 1's take is what the track holds from the record start.
TEST_F(TakesDialogue, TwoSpellingsOfOneTrackAreOneTrack) {
    struct Row {
        const char* name;
        const char* line2;     // record list line of input 2; line 1 is vocal.wav
        bool trackThere;       // vocal.wav exists before the take handling
        const char* link;      // "sym" or "hard": line2 is made a link to vocal.wav
    };
    const Row rows[] = {
        {"./ before a track that is there", "./vocal.wav", true, ""},
        {"./ before a track not made yet", "./vocal.wav", false, ""},
        {"into a folder and back", "sub/../vocal.wav", false, ""},
        {"a symlink", "v2.wav", true, "sym"},
        {"a hard link", "v2.wav", true, "hard"},
        {"a symlink to a track not made yet", "v2.wav", false, "sym"},
    };
    const std::vector<int32_t> old = Ramp(1000, 50, 1);
    // The path sub/../vocal.wav resolves only if the folder sub exists.
    ASSERT_EQ(mkdir("sub", 0755), 0);
    for (const Row& row : rows) {
        for (const char* word : {"ins", "rep"}) {
            SCOPED_TRACE(std::string(row.name) + ", " + word);
            RemoveMatching("*.wav");
            // Some rows start with vocal.wav in place, and "rep" would then ask before overwriting
            // it.
            d_.takes.replaceWithoutAsking = 1;
            Write("record.txt", std::string("vocal.wav\n") + row.line2 + "\n-\n");
            if (row.trackThere) WriteMono("vocal.wav", old);
            const std::string how = row.link;
            // A symlink may point to a file that isn't there yet, but a hard link needs one, so
            // the hard link row has trackThere set. Rows without a link count as 0, which is
            // success.
            const int linked = how == "sym"    ? symlink("vocal.wav", "v2.wav")
                               : how == "hard" ? link("vocal.wav", "v2.wav")
                                               : 0;
            ASSERT_EQ(linked, 0);
            SetTake(0);
            const std::string out = Dialogue(word);
            // The message must appear exactly once and use the spelling from the record list, not
            // a resolved path.
            EXPECT_EQ(Count(out, take2_ + " is kept: an earlier input's take already goes into " + row.line2 + "\n"),
                      1)
                << out;
            std::vector<int32_t> vocal = Samples("vocal.wav");
            // After "ins" into the old track 1000 samples remain, of which the first 300 are the
            // take's. A track that came out too short would be filled with zeros and fail the
            // comparison.
            vocal.resize(kTake1.size());   // the track may be longer than the take
            EXPECT_EQ(vocal, kTake1) << out;
            EXPECT_EQ(Samples(take2_), kTake2) << out;
            std::remove("v2.wav");
        }
    }
}

TEST_F(TakesDialogue, AuditionBuildsTheListAndPutsThePointsBack) {
    SetTake(2048);
    // The play start lies 1024 frames before the punch point and the stop 400000 after it. All
    // three differ, so a point put back from the wrong source would show.
    d_.tp.inPoint = 1024;   // the play start the recording used
    d_.tp.outPoint = 402048;
    const std::string quarter =
        "0 = hear whole take   1 = 1st 1/4   2 = 2nd 1/4   3 = 3rd 1/4   4 = 4th 1/4\n";
    // The question appears once for each "aud". The 7 is not among the offered answers, yet it
    // isn't asked for again and the dialogue goes on to "stp".
    EXPECT_EQ(Dialogue("aud 3 aud 7 stp"), quarter + quarter +
                                                "audio_ch_1_10_stp_2048.wav keeps its name, which holds its start already\n"
                                                "audio_ch_2_10_stp_2048.wav keeps its name, which holds its start already\n");
    // The takes stand where drums.wav and bass.wav stood in play.txt, keys.wav keeps the third
    // line, and a closing "-" is added although play.txt has none.
    EXPECT_EQ(d_.takes.auditionList, take1_ + "\n" + take2_ + "\nkeys.wav\n-\n");
    EXPECT_EQ(d_.tp.inPoint, 1024);
    EXPECT_EQ(d_.tp.outPoint, 402048);
    // No run may still be marked as active once the dialogue has returned.
    EXPECT_EQ(d_.run.run, kRunNone);
}

}  // namespace
