// take_naming_test.cpp: take file names, the record-start stamp, and the name
// conflict dialogue of a pre-emptive take name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/deck.h"
#include "io/track_list.h"
#include "support/console_session.h"
#include "support/project.h"
#include "takes/take_naming.h"

// A zero last argument leaves out the "_stp_" part, while 96256 or 88064 is appended to the name
// as it stands. TakeStampAt turns 1349885350 into 10, the stamp the second row passes directly.
// BaseName cuts at the first dot, so "lead.vox.wav" gives "lead", and a name without a dot stays
// whole.
TEST(TakesNaming, NamesFollowTheirPatterns) {
    struct Row { std::string got, want; };
    const Row rows[] = {
        {AutomaticTakeName(3, TakeStampAt(1349885350), 0), "audio_ch_3_10.wav"},
        {AutomaticTakeName(3, 10, 96256), "audio_ch_3_10_stp_96256.wav"},
        {NamedTakeName(BaseName("bass.wav"), "take4", 0), "bass_take4.wav"},
        {NamedTakeName(BaseName("bass.wav"), "take4", 88064), "bass_take4_stp_88064.wav"},
        {NamedTakeName(BaseName("vocal"), "take_2", 0), "vocal_take_2.wav"},
        {BaseName("lead.vox.wav"), "lead"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.want);
        EXPECT_EQ(r.got, r.want);
    }
    const int32_t now = NewTime();
    EXPECT_GT(now, 0);
}

// Sets up three inputs with the middle one unarmed and "-" in the record list, so a correct run
// yields two takes and a "-" line between them. `project` must be declared before `inProject`,
// whose initialiser reads its folder.
class TakesNamingFiles : public ::testing::Test {
protected:
    void SetUp() override {
        DefaultSettings(&d.ps);
        d.ps.inputs = 3;
        d.ps.sr = 48000;
        ParseTrackList("vox.wav\n-\ngtr.wav\n", &recordList);
        armed.fill(0);
        // Indexes count from 0 and input numbers in file names from 1: armed[2] is the input
        // recorded as audio_ch_3.
        armed[0] = armed[2] = 1;
    }
    ScratchProject project;
    InDirectory inProject{project.dir()};
    Deck d;
    TrackList recordList;
    std::array<int32_t, kMaxChannels> armed{};
    std::array<std::string, kMaxChannels> paths{};
};

TEST_F(TakesNamingFiles, AutomaticNamesAreCreatedWithThePlannedHeader) {
    NameTakeFiles(&d, recordList, 0, 1000, &armed, &paths);
    const std::string stamp = std::to_string(d.takes.lastStamp);
    // Inputs of one take may differ by a second.
    EXPECT_EQ(d.takes.takeNames.substr(0, 11), "audio_ch_1_") << d.takes.takeNames;
    // Only input 3 is matched against lastStamp. Input 1 may carry the second before, so its check
    // stops after the 11 characters of "audio_ch_1_".
    EXPECT_NE(d.takes.takeNames.find("\n-\naudio_ch_3_" + stamp + ".wav\n"), std::string::npos) << d.takes.takeNames;
    const std::string header = project.Read(paths[2]);
    ASSERT_EQ(header.size(), 44u);
    // The data size is stored low byte first at byte 40: 1000 planned samples of 3 bytes are 3000,
    // or 0xB8 0x0B. The casts matter because a plain char may be signed, and 0xB8 would then
    // spread its sign bits over the high byte.
    EXPECT_EQ(static_cast<unsigned char>(header[40]) | static_cast<unsigned char>(header[41]) << 8, 3000);
}

TEST_F(TakesNamingFiles, AnExistingFileAsksForAnotherNameOrAnOverwrite) {
    struct Row {
        const char* name;
        const char* typed;
        const char* takeNames;
        int questions;
    };
    // The last row asks three times: vox_take4 is taken and gets "take6", vox_take6 is taken too
    // and gets "w", then input 3 inherits take6, finds gtr_take6 taken and gets "take7".
    const Row rows[] = {
        {"new name serves the later inputs", "take5\n", "vox_take5.wav\n-\ngtr_take5.wav\n", 1},
        {"W overwrites every conflict", "W\n", "vox_take4.wav\n-\ngtr_take4.wav\n", 1},
        {"w overwrites this one only", "w w\n", "vox_take4.wav\n-\ngtr_take4.wav\n", 2},
        {"a taken new name asks again", "take6 w take7\n", "vox_take6.wav\n-\ngtr_take7.wav\n", 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Written again for each row, because the row before may have replaced some of these files
        // with headers.
        project.Write("vox_take4.wav", "old");
        project.Write("gtr_take4.wav", "old");
        project.Write("vox_take6.wav", "old");
        project.Write("gtr_take6.wav", "old");
        d.takes.pendingName = "take4";
        d.takes.hasPendingName = 1;
        d.takes.overwriteAll = 1;   // left from an earlier recording: each recording starts afresh
        std::string out;
        {
            // "end" marks where the answers stop. One question too many would swallow it, and one
            // too few would leave an answer in front of it; either way the NextWord check fails.
            ConsoleSession typed(std::string(r.typed) + "end\n");
            NameTakeFiles(&d, recordList, 0, 10, &armed, &paths);
            out = typed.Output();
            EXPECT_EQ(typed.NextWord(), "end");   // every answer read, nothing more
        }
        EXPECT_EQ(d.takes.takeNames, r.takeNames);
        int questions = 0;
        for (size_t at = out.find("already exists!"); at != std::string::npos; at = out.find("already exists!", at + 1))
            ++questions;
        EXPECT_EQ(questions, r.questions) << out;
        EXPECT_NE(out.find("The file named vox_take4.wav already exists!\n"
                           "Enter a different take name or 'w' to overwrite this file\n"
                           "or 'W' to overwrite all similar conflicts\n"),
                  std::string::npos)
            << out;
        // An overwritten file holds just the 44-byte header, while one that was passed over still
        // holds the 3 bytes of "old".
        EXPECT_EQ(project.Read("gtr_take4.wav").size(), std::string(r.takeNames).find("gtr_take4.wav") != std::string::npos ? 44u : 3u);
    }
}

// Two record-list lines with one base (gtr.L.wav, gtr.R.wav) want one take name:
// the second input never shares the first one's file, whatever is answered.
// Two spellings of one name (sub/gtr_x.wav, sub//gtr_x.wav) are one file too.
TEST_F(TakesNamingFiles, InputsWithOneBaseGetDistinctTakes) {
    struct Row {
        const char* name;
        bool oldFile;          // gtr_x.wav exists before the recording
        const char* typed;
        const char* takeNames;
        // The last two fields have defaults, so only the row with two spellings has to give them.
        const char* records = "gtr.L.wav\ngtr.R.wav\n";
        const char* wanted = "gtr_x.wav";   // the name input 2 would have had
    };
    const Row rows[] = {
        {"new name", false, "", "gtr_x.wav\ngtr_x_2.wav\n"},
        {"W over an old file", true, "W\n", "gtr_x.wav\ngtr_x_2.wav\n"},
        {"w over an old file", true, "w\n", "gtr_x.wav\ngtr_x_2.wav\n"},
        {"numbered names taken too", true, "w\n", "gtr_x.wav\ngtr_x_4.wav\n"},
        {"one name under two spellings", false, "", "sub/gtr_x.wav\nsub//gtr_x_2.wav\n", "sub/gtr.wav\nsub//gtr.wav\n",
         "sub//gtr_x.wav"},
    };
    ASSERT_EQ(mkdir("sub", 0755), 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Leftovers of the row before would shift the numbering: with gtr_x_2.wav still there,
        // input 2 would get gtr_x_3.wav.
        for (const char* f : {"gtr_x.wav", "gtr_x_2.wav", "gtr_x_3.wav"}) std::remove(f);
        if (r.oldFile) project.Write("gtr_x.wav", "old");
        // The row that expects "_4" needs _2 and _3 occupied first, since numbering starts at 2
        // and takes the first free name.
        if (std::string(r.takeNames).find("_4") != std::string::npos) {
            project.Write("gtr_x_2.wav", "keep");
            project.Write("gtr_x_3.wav", "keep");
        }
        TrackList twoInputs;
        ParseTrackList(r.records, &twoInputs);
        d.ps.inputs = 2;
        armed.fill(0);
        armed[0] = armed[1] = 1;
        d.takes.pendingName = "x";
        d.takes.hasPendingName = 1;
        std::string out;
        {
            ConsoleSession typed(std::string(r.typed) + "end\n");
            // The result counts the armed inputs that got a file, here both.
            EXPECT_EQ(NameTakeFiles(&d, twoInputs, 0, 10, &armed, &paths), 2);
            out = typed.Output();
            EXPECT_EQ(typed.NextWord(), "end");   // input 2 was not asked
        }
        EXPECT_EQ(d.takes.takeNames, r.takeNames);
        // For the row with two spellings this proves little, as sub/gtr_x.wav and sub//gtr_x.wav
        // differ as strings yet are one file. There the comparison of takeNames above does the
        // work.
        EXPECT_NE(paths[0], paths[1]);
        EXPECT_EQ(project.Read(paths[0]).size(), 44u);
        EXPECT_EQ(project.Read(paths[1]).size(), 44u);
        EXPECT_NE(out.find(std::string(r.wanted) + " is in use; input 2 records to " + paths[1] + "\n"), std::string::npos)
            << out;
        if (std::string(r.takeNames).find("_4") != std::string::npos) {
            EXPECT_EQ(project.Read("gtr_x_2.wav"), "keep");
            EXPECT_EQ(project.Read("gtr_x_3.wav"), "keep");
        }
    }
}

// Two recordings within one second give the same automatic name: the later take
// gets a numbered name and the earlier file keeps every byte.
TEST_F(TakesNamingFiles, AnAutomaticNameInUseNeverTruncatesTheFile) {
    const int32_t now = NewTime();
    // The clock may move on between NewTime and the naming, so the names of three seconds in a row
    // are occupied. Only input 1 is blocked; input 3 finds its name free.
    for (int32_t s = now; s <= now + 2; ++s) project.Write(AutomaticTakeName(1, s, 0), "earlier take");
    // Output is captured without a console session because no answer is needed: a clash of
    // automatic names is settled by numbering, not by a question.
    testing::internal::CaptureStdout();
    EXPECT_EQ(NameTakeFiles(&d, recordList, 0, 10, &armed, &paths), 2);
    const std::string out = testing::internal::GetCapturedStdout();
    for (int32_t s = now; s <= now + 2; ++s) EXPECT_EQ(project.Read(AutomaticTakeName(1, s, 0)), "earlier take");
    EXPECT_EQ(paths[0].substr(0, 11), "audio_ch_1_");
    EXPECT_EQ(paths[0].substr(paths[0].size() - 6), "_2.wav") << paths[0];
    EXPECT_EQ(project.Read(paths[0]).size(), 44u);
    EXPECT_NE(out.find(" is in use; input 1 records to " + paths[0] + "\n"), std::string::npos) << out;
}
