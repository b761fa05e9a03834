// run_lists_test.cpp: the rules a run takes from the lists (arming, punch-in,
// playing channels, solo, loading).
#include "io/run_lists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/console.h"
#include "io/track_list.h"
#include "io_scratch.h"
#include "support/console_session.h"

namespace {

// Value-initialising the array leaves the flags past the end of `on` at zero, so comparing against
// the result also checks the channels a row doesn't list. The index isn't bounds checked: `on`
// must not be longer than the array.
ChannelFlags Flags(std::vector<int> on) {
    ChannelFlags f{};
    for (size_t i = 0; i < on.size(); ++i) f[i] = on[i];
    return f;
}

// One case: the texts of both lists, the number of inputs and the flags expected. The flag lists
// also supply the expected return values, because the test adds them up, so they may hold only 0
// and 1.
struct ArmRow {
    const char* name;
    std::string play, record;
    int32_t inputs;
    std::vector<int> armed, punchIn;
};

TEST(IoRunLists, ArmingAndPunchInFollowTheRecordList) {
    // Channels are counted over non-empty lines. In the "numbering" row, play gives a=1, b=2 and
    // record gives z=1, b=2, so b meets itself on channel 2 although the raw lines differ. The
    // "-k.wav" row shows that the two results are independent: the dash keeps the input from
    // arming, yet the equal names still count as a punch-in.
    const ArmRow rows[] = {
        {"only the first `inputs` lines arm", "", "a\nb\nc\nd\n", 2, {1, 1, 0, 0}, {}},
        {"skip lines do not arm", "", "-\nb\n-x\nd\n", 8, {0, 1, 0, 1}, {}},
        {"same name on both lists is a punch-in", "x\nsong.wav\n", "y\nsong.wav\n", 2, {1, 1}, {0, 1}},
        {"one file under two spellings is a punch-in", "x\nsong.wav\n", "y\n./song.wav\n", 2, {1, 1}, {0, 1}},
        {"punch-in needs the input to exist", "x\nsong.wav\n", "y\nsong.wav\n", 1, {1, 0}, {0, 0}},
        {"two dashes are not a punch-in", "-\n", "-\n", 2, {0}, {0}},
        {"a dash name on both lists is", "-k.wav\n", "-k.wav\n", 2, {0}, {1}},
        {"numbering ignores empty lines", "a\n\nb\n", "\nz\nb\n", 4, {1, 1}, {0, 1}},
        {"carriage return makes a different text", "b\r\n", "b\n", 4, {1}, {0}},
        {"negative inputs arm nothing", "a\n", "a\n", -3, {}, {}},
    };
    for (const ArmRow& r : rows) {
        SCOPED_TRACE(r.name);
        TrackList play, record;
        ParseTrackList(r.play, &play);
        ParseTrackList(r.record, &record);
        ChannelFlags armed, punch;
        // Neither 0 nor 1, so a flag the functions fail to write shows up in the comparison. They
        // must set the whole array, even when `inputs` is negative and nothing can arm.
        armed.fill(7);
        punch.fill(7);
        int armedCount = 0, punchCount = 0;
        for (int v : r.armed) armedCount += v;
        for (int v : r.punchIn) punchCount += v;
        EXPECT_EQ(ArmInputs(record, r.inputs, &armed), armedCount);
        EXPECT_EQ(armed, Flags(r.armed));
        EXPECT_EQ(MarkPunchIns(play, record, r.inputs, &punch), punchCount);
        EXPECT_EQ(punch, Flags(r.punchIn));
    }
}

TEST(IoRunLists, SoloKeepsOnlySoloedChannels) {
    ChannelFlags playing = Flags({1, 1, 0, 1});
    playing[255] = 1;
    std::array<int32_t, kMaxChannels> solo{};
    solo[1] = 1;
    // This channel is soloed but not playing. Solo can only take channels away, so it stays silent
    // and the count is 2, not 3.
    solo[2] = 1;
    solo[255] = 1;
    EXPECT_EQ(ApplySolo(solo, &playing), 2);
    ChannelFlags expect = Flags({0, 1, 0, 0});
    expect[255] = 1;
    EXPECT_EQ(playing, expect);
    solo.fill(0);
    EXPECT_EQ(ApplySolo(solo, &playing), 0) << "no soloed channel: silence";
}

class IoRunListFiles : public IoScratch {};

// Sample i has the value i in three little-endian bytes, so Mono24(10) has a 30-byte data chunk
// and a length of 10 samples. An odd count gives an odd chunk without a pad byte, which is
// harmless only because "data" comes last.
std::string Mono24(int samples) {
    std::string data;
    for (int i = 0; i < samples; ++i) data += Le(uint32_t(i), 3);
    return Riff(Chunk("fmt ", FmtBody(1, 24, 44100)) + Chunk("data", data));
}

// A file at another rate than the project's would play at the wrong pitch: it
// is refused like a stereo one, and its table entry is left as it was.
TEST_F(IoRunListFiles, PlayListChecksEveryLineAndDropsRefusedFiles) {
    Write("a.wav", Mono24(10));
    Write("b.wav", Mono24(20));
    Write("st.wav", Riff(Chunk("fmt ", FmtBody(2, 24, 44100)) + Chunk("data", std::string(12, '\0'))));
    Write("r48.wav", Riff(Chunk("fmt ", FmtBody(1, 24, 48000)) + Chunk("data", std::string(12, '\0'))));
    TrackList list;
    // The channel indexes are a=0, the dash=1, st=2, missing=3, b=4 and r48=5. The empty line
    // takes none, which is why b.wav is looked up in table[4] below.
    ParseTrackList("a.wav\n-\nst.wav\nmissing.wav\n\nb.wav\nr48.wav\n", &list);
    WaveTable table{};
    // A marker no real file could produce: if the 48000 Hz file were entered before its rate was
    // checked, this would be overwritten.
    table[5].length = -7;
    ChannelFlags playing;
    // Starts with each flag on, so the zeros expected for the dash, the refused files and the
    // channels past the end of the list must be written by the call.
    playing.fill(1);
    ConsoleSession console("");
    EXPECT_EQ(CheckPlayList(list, 44100, &table, &playing), 2);
    EXPECT_EQ(console.Output(),
              "st.wav is not a mono file and will not be played\n"
              "Cannot find file in track list called missing.wav!!\n"
              "r48.wav is a 48000 Hz file in a 44100 Hz project and will not be played\n");
    EXPECT_EQ(playing, Flags({1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(table[0].length, 10);
    EXPECT_EQ(table[4].length, 20);
    EXPECT_EQ(table[5].length, -7);
}

// The prompt loop: each missing list asks for a name until one opens; the
// names typed replace the settings.
TEST_F(IoRunListFiles, RunListsAskUntilEachListOpens) {
    Write("mine.txt", "a.wav\n");
    Write("rec2.txt", "-\nin2.wav\n");
    ProjectSettings ps;
    ps.play[0] = "play.txt";
    ps.rec[0] = "record.txt";
    std::string playText, recText;
    // Answers are read word by word, not line by line: the second play list name is on the same
    // line as the first, and the record list name follows leading blanks.
    ConsoleSession console("nope.txt mine.txt\n  rec2.txt\n");
    LoadRunLists(&ps, &playText, &recText);
    const std::string out = console.Output();
    // The second message names nope.txt, not play.txt: a typed name takes the setting's place
    // before it is tried.
    EXPECT_EQ(out,
              "Cannot find playlist file called play.txt\nCreate the file or enter a different name\n"
              "Cannot find playlist file called nope.txt\nCreate the file or enter a different name\n"
              "Cannot find recordlist file called record.txt\nCreate the file or enter a different name\n");
    EXPECT_EQ(ps.play[0], "mine.txt");
    EXPECT_EQ(ps.rec[0], "rec2.txt");
    EXPECT_EQ(playText, "a.wav\n");
    EXPECT_EQ(recText, "-\nin2.wav\n");
}

// "x" at either prompt gives up: the run is cancelled and the names stay; a
// list that is really called x is still taken.
TEST_F(IoRunListFiles, RunListsGiveUpOnX) {
    // `loaded` is the expected return value, and `next` is the word that must still be waiting in
    // the input afterwards, which shows that giving up reads nothing beyond the "x". In the third
    // row the play name ends as nope.txt: cancelling keeps the last name tried, not the one from
    // before the first prompt.
    struct Row {
        const char* what;
        bool playExists, xExists;
        const char* answers;
        int loaded;
        const char *play, *rec, *next;
    } rows[] = {
        {"x at the play list prompt", false, false, "x after", 0, "play.txt", "record.txt", "after"},
        {"x at the record list prompt", true, false, "x after", 0, "play.txt", "record.txt", "after"},
        {"a wrong name, then x", false, false, "nope.txt x after", 0, "nope.txt", "record.txt", "after"},
        {"a list called x", true, true, "x after", 1, "play.txt", "x", "after"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The rows share one folder. Without this, the play.txt written for the second row would
        // open at once in the third, and its "nope.txt" would go to the record list prompt.
        std::remove("play.txt");
        std::remove("x");
        if (r.playExists) Write("play.txt", "a.wav\n");
        if (r.xExists) Write("x", "b.wav\n");
        ConsoleSession console(r.answers);
        ProjectSettings ps;
        ps.play[0] = "play.txt";
        ps.rec[0] = "record.txt";
        std::string playText, recText;
        EXPECT_EQ(LoadRunLists(&ps, &playText, &recText), r.loaded);
        const std::string out = console.Output();
        const std::string next = console.NextWord();
        EXPECT_EQ(ps.play[0], r.play);
        EXPECT_EQ(ps.rec[0], r.rec);
        EXPECT_EQ(next, r.next);
        if (!r.loaded) {
            EXPECT_NE(out.find("Cancelled; the list name stays as it was\n"), std::string::npos) << out;
        }
    }
}

// An empty list file counts as found: only a file that can't be opened leads to a prompt. The
// console has no input here, and the empty output shows that nothing was asked.
TEST_F(IoRunListFiles, RunListsOpenAtOnceWithoutAWord) {
    Write("play.txt", "");
    Write("record.txt", "x.wav");
    ProjectSettings ps;
    ps.play[0] = "play.txt";
    ps.rec[0] = "record.txt";
    // Old text must be replaced even when the file has nothing to put in its place.
    std::string playText = "old", recText;
    ConsoleSession console("");
    LoadRunLists(&ps, &playText, &recText);
    EXPECT_EQ(console.Output(), "");
    EXPECT_EQ(playText, "");
    EXPECT_EQ(recText, "x.wav");
}
}  // namespace
