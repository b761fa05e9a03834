// take_files_test.cpp: padding, backups, the overwrite question and the renames
// of take handling, on small hand-made files.
#include "takes/take_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/progress.h"
#include "io/track_list.h"
#include "takes/file_edge.h"
#include "takes_scratch.h"

namespace {

using TakesFiles = TakesScratch;

// Turns a list such as {1, 0, 1} into the flags array, in input order. The array starts
// zero-filled, so inputs past the end of the list count as not armed. The index isn't checked: the
// list must not be longer than ArmedFlags.
ArmedFlags Armed(std::initializer_list<int32_t> flags) {
    ArmedFlags a{};
    size_t i = 0;
    for (int32_t f : flags) a[i++] = f;
    return a;
}

// Each row pads a fresh mono 24-bit file and checks the whole layout: 44 header bytes, 3 zero
// bytes for each sample of padding, then the old audio unchanged.
TEST_F(TakesFiles, PadPrependsSilenceAndSetsTheDataSize) {
    struct Row {
        int32_t pad;
        int audioSamples;
    };
    const Row rows[] = {
        {1024, 10000},   // 3,072 bytes of silence: exactly one block
        {256, 10000},    // 768 bytes: less than one block
        {1, 7},
        {70000, 3},      // silence much longer than the audio
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pad);
        const std::vector<int32_t> audio = Ramp(row.audioSamples, -4000000, 997);
        WriteMono("take.wav", audio);
        ConsoleSession console("");
        EXPECT_EQ(PAD_FILE("take.wav", row.pad), 1);
        EXPECT_EQ(console.Output(), "");
        const std::string b = Read("take.wav");
        // Three bytes per sample, one channel: the row {1, 7} gets 3 bytes of silence before 21
        // bytes of audio, so the file is 44 + 3 + 21 = 68 bytes long.
        const size_t silence = 3u * static_cast<size_t>(row.pad);
        // Fatal on a wrong size, because the substr calls below throw when their start lies past
        // the end of the string.
        ASSERT_EQ(b.size(), 44 + silence + 3u * audio.size());
        // With a plain 44-byte header the data size sits at offset 40. It counts the silence too,
        // so the row {1, 7} must read 24 here.
        EXPECT_EQ(Field32(b, 40), silence + 3u * audio.size());
        EXPECT_EQ(b.substr(44, silence), std::string(silence, '\0'));
        EXPECT_EQ(Unpack24(b.substr(44 + silence)), audio);
        EXPECT_EQ(b.substr(0, 4), "RIFF");
        // The padded copy is built under a temporary name next to the take; after a success
        // neither working name may be left in the project.
        EXPECT_FALSE(Exists("temp_pad.wav"));
        EXPECT_FALSE(Exists("temp_data.wav"));
    }
}

// A copy counts its bytes per block on the progress line: the line ends at
// 100 %, and no more lines are shown than there are 64 KiB blocks.
TEST_F(TakesFiles, CopiesCountTheirBytesOnTheProgressLine) {
    // 197,608 bytes: three full 64 KiB blocks and a short fourth one, so the last step covers less
    // than a block and must still bring the line to 100 %.
    const int64_t bytes = 3 * 65536 + 1000;
    Write("from.bin", std::string(static_cast<size_t>(bytes), 'a'));
    const int from = open("from.bin", O_RDONLY);
    const int to = open("to.bin", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    ConsoleSession console("");
    Progress p;
    StartProgress(&p, "Copying", bytes, 0);
    EXPECT_EQ(CopyRange(from, 0, to, 0, bytes, &p), 1);
    // Has to come before console.Output() is read, so that the finished line, with its line end,
    // is part of the captured text.
    EndProgress(&p);
    close(from);
    close(to);
    const std::string out = console.Output();
    EXPECT_EQ(Read("to.bin"), std::string(static_cast<size_t>(bytes), 'a'));
    const std::string end = "\rCopying: 100 %\n";
    // The sizes are unsigned: without this check a shorter output would make the subtraction below
    // wrap round and substr throw.
    ASSERT_GE(out.size(), end.size()) << out;
    EXPECT_EQ(out.substr(out.size() - end.size()), end) << out;
    // Each redraw of the progress line begins with a carriage return, so counting those counts the
    // redraws. The limit is 6, for a copy of four blocks.
    int lines = 0;
    for (char c : out) lines += c == '\r';
    EXPECT_LE(lines, 5 + 1) << out;
}

TEST_F(TakesFiles, PadKeepsAHeaderWithExtraChunks) {
    // A list chunk between "fmt " and "data": the header is 44 + 12 bytes long.
    const std::string plain = WaveBytes(1, 24, 44100, {1, 2, 3});
    // The size needs the constructor with an explicit length, since a plain literal would end at
    // its first zero byte. It is 4 in little-endian order, the length of "abcd": tag, size and
    // body make the 12 extra bytes.
    const std::string list = std::string("LIST") + std::string("\x04\0\0\0", 4) + "abcd";
    // Offset 36 is where the data tag starts in a plain header, so the list lands between the
    // format and the data. The RIFF size field is still the one written for the shorter file.
    const std::string withList = plain.substr(0, 36) + list + plain.substr(36);
    Write("t.wav", withList);
    ASSERT_EQ(PAD_FILE("t.wav", 2), 1);
    const std::string b = Read("t.wav");
    // Two samples of silence are 2 * 3 = 6 bytes.
    ASSERT_EQ(b.size(), withList.size() + 6);
    // Every header byte stays, except the two size fields that follow the new length.
    EXPECT_EQ(b.substr(0, 4), withList.substr(0, 4));
    // The RIFF size leaves out the tag and the size field itself. The file is 56 + 15 = 71 bytes
    // long here, so the field must read 63.
    EXPECT_EQ(Field32(b, 4), b.size() - 8);
    // Compares offsets 8 to 51, from the form type up to and including the data tag. The data size
    // that starts at 52 has changed and is checked on its own.
    EXPECT_EQ(b.substr(8, 36 + 12 + 4 - 8), withList.substr(8, 36 + 12 + 4 - 8));
    // Two silent samples and three old ones, 5 * 3 = 15 bytes.
    EXPECT_EQ(Field32(b, 36 + 12 + 4), 15u);
    EXPECT_EQ(Unpack24(b.substr(56)), (std::vector<int32_t>{0, 0, 1, 2, 3}));
}

// A pad of 0 counts as success, and the comparison covers the header as well as the audio.
TEST_F(TakesFiles, PadWithNothingToAddLeavesTheFileAlone) {
    WriteMono("t.wav", {5, 6});
    const std::string before = Read("t.wav");
    EXPECT_EQ(PAD_FILE("t.wav", 0), 1);
    EXPECT_EQ(Read("t.wav"), before);
}

// A refusal returns 0, prints one line with the reason and leaves the take byte for byte as it
// was. The console sessions sit in separate blocks so that each output holds one refusal.
TEST_F(TakesFiles, PadRefusalsLeaveTheFileUntouched) {
    WriteMono("t.wav", {7, 8, 9});
    const std::string before = Read("t.wav");
    {
        ConsoleSession console("");
        EXPECT_EQ(PAD_FILE("missing.wav", 10), 0);
        EXPECT_EQ(console.Output(), "Can't pad missing.wav: No such file or directory\n");
    }
    {
        // temp_pad.wav can't be created while a folder holds that name.
        ASSERT_EQ(mkdir("temp_pad.wav", 0755), 0);
        ConsoleSession console("");
        EXPECT_EQ(PAD_FILE("t.wav", 10), 0);
        EXPECT_EQ(console.Output(), "Can't pad t.wav: can't create temp_pad.wav\n");
        EXPECT_EQ(Read("t.wav"), before);
        // The folder has to go before the next case, which would otherwise stop at temp_pad.wav
        // instead of at the read-only take.
        ASSERT_EQ(rmdir("temp_pad.wav"), 0);
    }
    // Root may write to a file whatever its mode bits say, so the refusal can't be brought about
    // when the tests run as root.
    if (geteuid() != 0) {
        // A file the user made read-only is not replaced.
        ASSERT_EQ(chmod("t.wav", 0444), 0);
        ConsoleSession console("");
        EXPECT_EQ(PAD_FILE("t.wav", 10), 0);
        EXPECT_EQ(console.Output(), "Can't pad t.wav: Permission denied\n");
        EXPECT_EQ(Read("t.wav"), before);
        EXPECT_FALSE(Exists("temp_pad.wav"));
    }
}

TEST_F(TakesFiles, PadOfAFileWithoutDataTagEndsTheProgramWithStatusTwo) {
    // The first 36 bytes end just before the data tag, and "junk" takes its place. The x bytes
    // after it, read as a chunk size, point far past the end of the file.
    const std::string noData = WaveBytes(1, 24, 44100, {1, 2}).substr(0, 36) + "junk" + std::string(10, 'x');
    Write("t.wav", noData);
    // The call ends the process, so it runs in a child of the test. The parent carries on and can
    // then look at the file the child worked on.
    EXPECT_EXIT(PAD_FILE("t.wav", 4), ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(Read("t.wav"), noData);
}

TEST_F(TakesFiles, CopyFileWritesAByteExactBackup) {
    struct Row {
        const char* name;
        int32_t stamp;
        const char* backup;
    };
    const Row rows[] = {
        {"bass.wav", 123, "bass_bkup_123.wav"},
        {"drums", 7, "drums_bkup_7.wav"},             // no dot: the whole name is the base
        {"vox.take.wav", 9, "vox_bkup_9.wav"},        // cut at the first dot
    };
    std::string bytes;
    // 7 is odd, so the pattern runs through all 256 byte values, zero and line ends among them,
    // before it repeats. A copy that stopped at a zero byte or translated line ends would differ.
    for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7 + 3));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Write(row.name, bytes);
        ConsoleSession console("");
        EXPECT_EQ(COPY_FILE(row.stamp, row.name), 1);
        EXPECT_EQ(console.Output(), std::string("Copied ") + row.name + " to " + row.backup + "\n");
        EXPECT_EQ(Read(row.backup), bytes);
        // The source is read again as well: a backup is a copy, and the track must stay under its
        // own name.
        EXPECT_EQ(Read(row.name), bytes);
    }
}

TEST_F(TakesFiles, CopyFileRefusals) {
    {
        ConsoleSession console("");
        EXPECT_EQ(COPY_FILE(5, "none.wav"), 0);
        EXPECT_EQ(console.Output(), "File none.wav does not exist\n");
        // The missing source has to be noticed before the backup is created, or an empty backup
        // file would be left behind.
        EXPECT_FALSE(Exists("none_bkup_5.wav"));
    }
    {
        // An earlier backup of the same name is the user's audio too.
        Write("a.wav", "new");
        Write("a_bkup_5.wav", "older backup");
        ConsoleSession console("");
        EXPECT_EQ(COPY_FILE(5, "a.wav"), 0);
        EXPECT_EQ(console.Output(), "Cannot create backup file a_bkup_5.wav: a file of that name exists\n");
        EXPECT_EQ(Read("a_bkup_5.wav"), "older backup");
    }
}

// Printed after the question and once more for each word that isn't one of the three choices.
const char* const kCheckChoices =
    "Enter 'w' to overwrite\nEnter 'W' to overwrite and don't ask again.\nEnter 'r' to return to previous menu.\n";

TEST_F(TakesFiles, FileCheckCountsExistingTracksAndAsks) {
    struct Row {
        const char* name;
        std::vector<const char*> files;
        // How many lines of the track list are looked at. The list used below has three: "-",
        // a.wav and b.wav.
        int count;
        const char* words;
        int result;
        // The flag after the call: 'W' sets it to 1, while a plain 'w' leaves it 0.
        int32_t flag;
        std::string out;
    };
    const std::string rule = "-------------------------\n";
    // Whole words count here: with "x ww W" both x and ww bring the choices up again, so they are
    // printed three times before W is taken. A count of 2 stops after a.wav, so an existing b.wav
    // raises no question.
    const Row rows[] = {
        {"one of three exists", {"b.wav"}, 3, "w", 1, 0, rule + "1 file exists! (b.wav)\n" + kCheckChoices},
        {"two exist", {"a.wav", "b.wav"}, 3, "r", 0, 0, rule + "2 files exists! (a.wav, b.wav)\n" + kCheckChoices},
        {"other words repeat the choices", {"a.wav"}, 3, "x ww W", 1, 1,
         rule + "1 file exists! (a.wav)\n" + kCheckChoices + kCheckChoices + kCheckChoices},
        {"count leaves the third line out", {"b.wav"}, 2, "", 1, 0, ""},
        {"nothing exists", {}, 3, "", 1, 0, ""},
        {"count 0", {"a.wav", "b.wav"}, 0, "", 1, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one folder, so files written for an earlier row would be counted in this
        // one.
        std::remove("a.wav");
        std::remove("b.wav");
        for (const char* f : row.files) Write(f, "x");
        int32_t flag = 0;
        ConsoleSession console(row.words);
        EXPECT_EQ(FILE_CHECK(row.count, "-\na.wav\nb.wav\n", &flag), row.result);
        EXPECT_EQ(console.Output(), row.out);
        EXPECT_EQ(flag, row.flag);
        // No answer may be left over: that would mean a question was asked less often than the row
        // expects.
        EXPECT_EQ(console.Unread(), "");
    }
}

// Follows the line naming the file in use, and is repeated after an answer that starts with none
// of the three letters.
const char* const kAppendChoices =
    "\n'o' to overwrite one file\n'O' (shift-o) to overwrite all conflicts,\n'n' to try a new append name\n";

// Take line and track line of the same number belong together. The new name is the track's name
// cut at its first dot, then the append text: gtr.v2.wav and "mix" give gtr_mix.wav. The unarmed
// second input is passed over.
TEST_F(TakesFiles, AppendNamesRenamesArmedTakesAfterTheirTracks) {
    Write("t1.wav", "one");
    Write("t3.wav", "three");
    std::string text = "mix";
    ConsoleSession console("");
    APPEND_NAMES(3, "t1.wav\n-\nt3.wav\n", "vocal.wav\nbass.wav\ngtr.v2.wav\n", &text, Armed({1, 0, 1}));
    EXPECT_EQ(console.Output(), "t1.wav -> vocal_mix.wav\nt3.wav -> gtr_mix.wav\n");
    EXPECT_EQ(Read("vocal_mix.wav"), "one");
    EXPECT_EQ(Read("gtr_mix.wav"), "three");
    EXPECT_FALSE(Exists("bass_mix.wav"));
    // The text is passed by pointer because an 'n' answer can replace it; with no question asked
    // it must come back unchanged.
    EXPECT_EQ(text, "mix");
}

TEST_F(TakesFiles, AppendNamesAsksAboutNamesInUse) {
    struct Row {
        const char* name;
        const char* words;
        std::string out;
        const char* text;                 // the append text afterwards
        std::vector<std::pair<const char*, const char*>> files;   // name, content afterwards
    };
    // Each file holds a known word, so its content tells which take ended up under which name.
    // After "no mix2" both old files must survive, and b gets the new text without a question of
    // its own.
    const Row rows[] = {
        {"'ok' overwrites: only the first character counts", "ok ok",
         "\nFile a_mix.wav exists!\n" + std::string(kAppendChoices) + "t1.wav -> a_mix.wav\n"
             "\nFile b_mix.wav exists!\n" + kAppendChoices + "t2.wav -> b_mix.wav\n",
         "mix", {{"a_mix.wav", "one"}, {"b_mix.wav", "two"}}},
        {"'O' overwrites this and every later conflict", "O",
         "\nFile a_mix.wav exists!\n" + std::string(kAppendChoices) +
             "t1.wav -> a_mix.wav\n"
             "t2.wav -> b_mix.wav\n",
         "mix", {{"a_mix.wav", "one"}, {"b_mix.wav", "two"}}},
        {"'n' asks for a new name used for this and later inputs", "no mix2",
         "\nFile a_mix.wav exists!\n" + std::string(kAppendChoices) +
             "Enter new append name\nt1.wav -> a_mix2.wav\nt2.wav -> b_mix2.wav\n",
         "mix2", {{"a_mix.wav", "old a"}, {"b_mix.wav", "old b"}, {"a_mix2.wav", "one"}, {"b_mix2.wav", "two"}}},
        {"other answers repeat the three lines", "x ? o",
         "\nFile a_mix.wav exists!\n" + std::string(kAppendChoices) + kAppendChoices + kAppendChoices +
             "t1.wav -> a_mix.wav\n",
         "mix", {{"a_mix.wav", "one"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Renamed takes of the row before would otherwise be conflicts in this one.
        RemoveMatching("*.wav");
        Write("t1.wav", "one");
        Write("t2.wav", "two");
        Write("a_mix.wav", "old a");
        // In the last row only one input is armed, so b's conflict never comes up.
        const bool onlyFirst = std::string(row.name).find("repeat") != std::string::npos;
        // The word "repeat" in a row's name chooses this setup, so rewording a name can change
        // what the row tests.
        if (!onlyFirst) Write("b_mix.wav", "old b");
        std::string text = "mix";
        ConsoleSession console(row.words);
        APPEND_NAMES(2, "t1.wav\nt2.wav\n", "a.wav\nb.wav\n", &text, Armed({1, onlyFirst ? 0 : 1}));
        EXPECT_EQ(console.Output(), row.out);
        EXPECT_EQ(console.Unread(), "");
        EXPECT_EQ(text, row.text);
        for (const auto& f : row.files) EXPECT_EQ(Read(f.first), f.second) << f.first;
    }
}

// gtr.L.wav and gtr.R.wav share the base gtr: the second take never lands on
// the first (nor on a take of this recording that keeps its name), whatever
// is answered; a file from before is still asked about.
TEST_F(TakesFiles, AppendNamesNeverOverwriteATakeOfThisRecording) {
    struct Row {
        const char* name;
        const char* takes;
        const char* words;
        std::vector<std::pair<const char*, const char*>> files;   // name, content afterwards
    };
    // In the last row the first input gives way: gtr_x.wav is already the name of the second take,
    // so t1.wav becomes gtr_x_2.wav and gtr_x.wav keeps "two". Leftover answers aren't checked
    // here, so a row may offer more than are asked for.
    const Row rows[] = {
        {"second input numbered", "t1.wav\nt2.wav\n", "O o",
         {{"gtr_x.wav", "one"}, {"gtr_x_2.wav", "two"}}},
        {"an old gtr_x.wav is asked about, the first take's name is not", "t1.wav\nt2.wav\n", "O",
         {{"gtr_x.wav", "one"}, {"gtr_x_2.wav", "two"}}},
        {"a take already called gtr_x.wav stays", "gtr_x.wav\nt2.wav\n", "O",
         {{"gtr_x.wav", "one"}, {"gtr_x_2.wav", "two"}}},
        {"a later take already called gtr_x.wav is not overwritten", "t1.wav\ngtr_x.wav\n", "O",
         {{"gtr_x.wav", "two"}, {"gtr_x_2.wav", "one"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (void)!std::system("rm -f *.wav");
        // The takes are named differently from row to row, so the list is parsed to find them.
        // Content "one" marks the first input's take and "two" the second's, whatever they are
        // called.
        TrackList takes;
        ParseTrackList(row.takes, &takes);
        Write(takes.lines[0], "one");
        Write(takes.lines[1], "two");
        // Picked by the word "old" in the row's name, which the second row alone contains.
        if (std::string(row.name).find("old") != std::string::npos) Write("gtr_x.wav", "old");
        std::string text = "x";
        ConsoleSession console(row.words);
        APPEND_NAMES(2, row.takes, "gtr.L.wav\ngtr.R.wav\n", &text, Armed({1, 1}));
        const std::string out = console.Output();
        for (const auto& f : row.files) EXPECT_EQ(Read(f.first), f.second) << f.first << "\n" << out;
        // Holds for each row, since both tracks shorten to gtr and one of the two takes has to be
        // numbered.
        EXPECT_NE(out.find("gtr_x.wav is another take of this recording; this one becomes gtr_x_2.wav\n"),
                  std::string::npos)
            << out;
    }
}

// sub/gtr.wav and sub//gtr.wav are one track: their append names are one
// file, so the second take is numbered as for one base, never asked about as if
// the first take were a file from before.
TEST_F(TakesFiles, AppendNamesKnowOneFileUnderTwoSpellings) {
    ASSERT_EQ(mkdir("sub", 0755), 0);
    Write("t1.wav", "one");
    Write("t2.wav", "two");
    std::string text = "x";
    // The answer is there to catch a wrong question: if the second name were asked about, "O"
    // would let it overwrite the first take, and the exact output below would differ.
    ConsoleSession console("O");
    APPEND_NAMES(2, "t1.wav\nt2.wav\n", "sub/gtr.wav\nsub//gtr.wav\n", &text, Armed({1, 1}));
    EXPECT_EQ(console.Output(), "t1.wav -> sub/gtr_x.wav\n"
                                "sub//gtr_x.wav is another take of this recording; this one becomes sub//gtr_x_2.wav\n"
                                "t2.wav -> sub//gtr_x_2.wav\n");
    // The messages keep the spelling of the track list, but both spellings lead to the same
    // folder, so the files are read back with a single slash.
    EXPECT_EQ(Read("sub/gtr_x.wav"), "one");
    EXPECT_EQ(Read("sub/gtr_x_2.wav"), "two");
}

TEST_F(TakesFiles, StampFilesAddsTheRecordStartToArmedTakes) {
    Write("audio_ch_1_10.wav", "a");
    Write("audio_ch_2_10.wav", "b");
    Write("audio_ch_3_11.wav", "c");
    Write("audio_ch_3_11_stp_0.wav", "someone else's");
    ConsoleSession console("");
    // A start of 0 is still written out as _stp_0. The second take isn't armed and keeps its name;
    // the third finds its new name in use and must stay where it is, with the other file intact.
    STAMP_FILES(3, "audio_ch_1_10.wav\naudio_ch_2_10.wav\naudio_ch_3_11.wav\n", 0, Armed({1, 0, 1}));
    EXPECT_EQ(console.Output(),
              "audio_ch_1_10.wav renamed to audio_ch_1_10_stp_0.wav\n"
              "Can't rename audio_ch_3_11.wav to audio_ch_3_11_stp_0.wav: a file of that name exists\n");
    EXPECT_EQ(Read("audio_ch_1_10_stp_0.wav"), "a");
    EXPECT_EQ(Read("audio_ch_2_10.wav"), "b");
    EXPECT_EQ(Read("audio_ch_3_11.wav"), "c");
    EXPECT_EQ(Read("audio_ch_3_11_stp_0.wav"), "someone else's");
}

TEST_F(TakesFiles, RemoveStampDropsTheStampFromTheName) {
    struct Row {
        const char* name;
        const char* after;
    };
    const Row rows[] = {
        {"take_stp_1024.wav", "take.wav"},
        {"audio_ch_1_10_stp_96256.wav", "audio_ch_1_10.wav"},
        {"plain.wav", "plain.wav"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file's content is its own first name, so reading it under the new name proves it is
        // the same file.
        Write(row.name, row.name);
        // A name without a stamp counts as success too, and plain.wav stays as it is.
        EXPECT_EQ(REMOVE_STAMP(row.name), 1);
        EXPECT_EQ(Read(row.after), row.name);
    }
    // Here dropping the stamp would land on an existing x.wav. The call returns 0 and the existing
    // file keeps its content.
    Write("x_stp_5.wav", "new");
    Write("x.wav", "kept");
    ConsoleSession console("");
    EXPECT_EQ(REMOVE_STAMP("x_stp_5.wav"), 0);
    EXPECT_EQ(console.Output(), "Can't rename x_stp_5.wav to x.wav: a file of that name exists\n");
    EXPECT_EQ(Read("x.wav"), "kept");
}

// No question is asked here: an existing track is replaced outright, and the message says that the
// old one is gone. The "-" line has no take, so bass.wav on the same line must stay untouched.
TEST_F(TakesFiles, RenameFilesReplacesTracksLineByLine) {
    Write("t1.wav", "take one");
    Write("t3.wav", "take three");
    Write("vocal.wav", "old vocal");
    Write("bass.wav", "old bass");
    ConsoleSession console("");
    RENAME_FILES(3, "t1.wav\n-\nt3.wav\n", "vocal.wav\nbass.wav\ngtr.wav\n");
    EXPECT_EQ(console.Output(),
              "vocal.wav replaced by t1.wav (the old vocal.wav is not kept)\nt3.wav renamed to gtr.wav\n");
    EXPECT_EQ(Read("vocal.wav"), "take one");
    EXPECT_EQ(Read("bass.wav"), "old bass");
    EXPECT_EQ(Read("gtr.wav"), "take three");
    EXPECT_FALSE(Exists("t1.wav"));
    EXPECT_FALSE(Exists("t3.wav"));
}

TEST_F(TakesFiles, RemoveFilesRemovesListedFilesAndReportsFailures) {
    Write("a.wav", "a");
    Write("c.wav", "c");
    Write("d.wav", "d");
    ConsoleSession console("");
    // The count of 3 covers a.wav, "-" and b.wav, so d.wav on the fourth line must survive. The
    // missing b.wav is reported, yet the call still returns 1.
    EXPECT_EQ(REMOVE_FILES(3, "a.wav\n-\nb.wav\nd.wav\n"), 1);
    EXPECT_EQ(console.Output(), "a.wav deleted\nCan't remove b.wav: No such file or directory\n");
    EXPECT_FALSE(Exists("a.wav"));
    EXPECT_TRUE(Exists("d.wav"));
}

}  // namespace
