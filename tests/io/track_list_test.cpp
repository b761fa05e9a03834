// track_list_test.cpp: list parsing and limits, the audition list, and the rules a
// run takes from the lists (arming, punch-in, playing channels, solo, loading).
#include "io/track_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/console.h"
#include "io_scratch.h"
#include "support/console_session.h"

namespace {

struct ParseRow {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

TEST(IoTrackList, ParsesLinesAsWritten) {
    const ParseRow rows[] = {
        {"empty text", "", {}},
        {"only newlines", "\n\n\n", {}},
        {"runs of newlines are one separator", "a.wav\n\nb.wav\n", {"a.wav", "b.wav"}},
        {"leading newlines do not number", "\n\nx.wav\ny.wav", {"x.wav", "y.wav"}},
        {"no final newline", "a.wav\nb.wav", {"a.wav", "b.wav"}},
        {"skip lines are lines", "-\n-drums.wav\nc.wav\n", {"-", "-drums.wav", "c.wav"}},
        {"spaces and carriage returns stay", " my take.wav \r\nb.wav\r\n", {" my take.wav \r", "b.wav\r"}},
    };
    for (const ParseRow& r : rows) {
        SCOPED_TRACE(r.name);
        TrackList list;
        list.lines = {"stale"};
        EXPECT_EQ(ParseTrackList(r.text, &list), int(r.lines.size()));
        EXPECT_EQ(list.lines, r.lines);
    }
}

TEST(IoTrackList, SkipLinesAreThoseStartingWithADash) {
    EXPECT_TRUE(IsSkipLine("-"));
    EXPECT_TRUE(IsSkipLine("-drums.wav"));
    EXPECT_FALSE(IsSkipLine("drums-2.wav"));
    EXPECT_FALSE(IsSkipLine(" -x.wav"));
    EXPECT_FALSE(IsSkipLine(""));
}

std::string NumberedLines(int count, int width) {
    std::string s;
    for (int i = 1; i <= count; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, size_t(width) - name.size(), 't');
        s += name + "\n";
    }
    return s;
}

struct LimitRow {
    const char* name;
    std::string text;
    int cut;
    size_t keptBytes;
    int keptLines;
};

// 4,095 bytes and 256 lines hold; beyond them the cut falls at the end of a whole line.
TEST(IoTrackList, LimitsCutAtWholeLines) {
    // NumberedLines(n, 15) is 16 bytes a line: 255 lines fill 4,080 bytes.
    const LimitRow rows[] = {
        {"within both limits", NumberedLines(10, 7), kListCutNone, 80, 10},
        {"exactly 4,095 bytes", NumberedLines(255, 15) + std::string(15, 'x'), kListCutNone, 4095, 256},
        {"a name across the 4,095th byte is dropped whole", NumberedLines(255, 15) + std::string(20, 'y') + "\n",
         kListCutBytes, 4080, 255},
        {"a line ending at the limit stays", NumberedLines(255, 15) + std::string(15, 'y') + "\nz\n",
         kListCutBytes, 4095, 256},
        {"trailing newlines beyond the limit are not a cut", NumberedLines(10, 7) + std::string(5000, '\n'),
         kListCutNone, 4095, 10},
        {"257 short lines", NumberedLines(257, 3), kListCutLines, 256 * 4, 256},
        {"256 lines and empty lines after", NumberedLines(256, 3) + "\n\n", kListCutNone, 256 * 4 + 2, 256},
        {"both limits", NumberedLines(1100, 4), kListCutBytes | kListCutLines, 256 * 5, 256},
        {"one line longer than the limit", std::string(5000, 'n'), kListCutBytes, 0, 0},
    };
    for (const LimitRow& r : rows) {
        SCOPED_TRACE(r.name);
        std::string text = r.text;
        EXPECT_EQ(LimitListText(&text), r.cut);
        EXPECT_EQ(text.size(), r.keptBytes);
        EXPECT_EQ(text, r.text.substr(0, r.keptBytes)) << "only a tail is dropped";
        TrackList list;
        EXPECT_EQ(ParseTrackList(text, &list), r.keptLines);
    }
}

struct HybridRow {
    const char* name;
    std::string play, takes;
    std::vector<int> armed;   // channels 1, 2, … ; the rest 0
    int count;
    std::string out;
};

TEST(IoTrackList, HybridizeTakesArmedLinesFromTheTakeNames) {
    const HybridRow rows[] = {
        {"take on input 2 replaces channel 2", "a\nb\nc\n", "-\ntake.wav\n", {0, 1, 0, 0}, 4, "a\ntake.wav\nc\n-\n"},
        {"short take names list gives -", "a\nb\nc\n", "t1.wav\n", {0, 0, 1}, 3, "a\nb\n-\n"},
        {"empty lines in the play list do not number", "a\n\n\nb\n", "-\n-\n", {0, 0}, 2, "a\nb\n"},
        {"nothing armed is the play list", "a\n-\nc\n", "", {}, 3, "a\n-\nc\n"},
        {"count 0", "a\n", "t\n", {1}, 0, ""},
        {"every channel armed", "a\nb\n", "t1.wav\nt2.wav\n", {1, 1}, 2, "t1.wav\nt2.wav\n"},
    };
    for (const HybridRow& r : rows) {
        SCOPED_TRACE(r.name);
        std::array<int32_t, kMaxChannels> armed{};
        for (size_t i = 0; i < r.armed.size(); ++i) armed[i] = r.armed[i];
        std::string out = "stale\n";
        Hybridize(r.play, r.takes, armed, r.count, &out);
        EXPECT_EQ(out, r.out);
    }
}

TEST(IoTrackList, HybridizeHoldsTheCountToTheTables) {
    std::array<int32_t, kMaxChannels> armed{};
    std::string out;
    Hybridize("a\n", "", armed, 1000, &out);
    TrackList list;
    EXPECT_EQ(ParseTrackList(out, &list), kMaxChannels);
    EXPECT_EQ(out.size(), 2u + 2u * (kMaxChannels - 1));
}

ChannelFlags Flags(std::vector<int> on) {
    ChannelFlags f{};
    for (size_t i = 0; i < on.size(); ++i) f[i] = on[i];
    return f;
}

struct ArmRow {
    const char* name;
    std::string play, record;
    int32_t inputs;
    std::vector<int> armed, punchIn;
};

TEST(IoTrackList, ArmingAndPunchInFollowTheRecordList) {
    const ArmRow rows[] = {
        {"only the first `inputs` lines arm", "", "a\nb\nc\nd\n", 2, {1, 1, 0, 0}, {}},
        {"skip lines do not arm", "", "-\nb\n-x\nd\n", 8, {0, 1, 0, 1}, {}},
        {"same name on both lists is a punch-in", "x\nsong.wav\n", "y\nsong.wav\n", 2, {1, 1}, {0, 1}},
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

TEST(IoTrackList, SoloKeepsOnlySoloedChannels) {
    ChannelFlags playing = Flags({1, 1, 0, 1});
    playing[255] = 1;
    std::array<int32_t, kMaxChannels> solo{};
    solo[1] = 1;
    solo[2] = 1;
    solo[255] = 1;
    EXPECT_EQ(ApplySolo(solo, &playing), 2);
    ChannelFlags expect = Flags({0, 1, 0, 0});
    expect[255] = 1;
    EXPECT_EQ(playing, expect);
    solo.fill(0);
    EXPECT_EQ(ApplySolo(solo, &playing), 0) << "no soloed channel: silence";
}

class IoTrackListFiles : public IoScratch {};

std::string Mono24(int samples) {
    std::string data;
    for (int i = 0; i < samples; ++i) data += Le(uint32_t(i), 3);
    return Riff(Chunk("fmt ", FmtBody(1, 24, 44100)) + Chunk("data", data));
}

TEST_F(IoTrackListFiles, PlayListChecksEveryLineAndDropsRefusedFiles) {
    Write("a.wav", Mono24(10));
    Write("b.wav", Mono24(20));
    Write("st.wav", Riff(Chunk("fmt ", FmtBody(2, 24, 44100)) + Chunk("data", std::string(12, '\0'))));
    TrackList list;
    ParseTrackList("a.wav\n-\nst.wav\nmissing.wav\n\nb.wav\n", &list);
    WaveTable table{};
    ChannelFlags playing;
    playing.fill(1);
    ConsoleSession console("");
    EXPECT_EQ(CheckPlayList(list, &table, &playing), 2);
    EXPECT_EQ(console.Output(),
              "st.wav is not a mono file and will not be played\n"
              "Cannot find file in track list called missing.wav!!\n");
    EXPECT_EQ(playing, Flags({1, 0, 0, 0, 1}));
    EXPECT_EQ(table[0].length, 10);
    EXPECT_EQ(table[4].length, 20);
}

TEST_F(IoTrackListFiles, ListFilesBeyondTheLimitsAreCutWithANote) {
    Write("big.txt", NumberedLines(300, 3));
    std::string text;
    ConsoleSession console("");
    ASSERT_EQ(ReadListFile("big.txt", &text), 1);
    EXPECT_EQ(console.Output(), "List file big.txt has more than 256 lines: only the first 256 are used\n");
    EXPECT_EQ(text, NumberedLines(256, 3));

    Write("long.txt", NumberedLines(300, 15));
    console.Restart();
    ASSERT_EQ(ReadListFile("long.txt", &text), 1);
    EXPECT_EQ(console.Output(),
              "List file long.txt is longer than 4095 bytes: only the lines within its first 4095 bytes are used\n");
    EXPECT_EQ(text, NumberedLines(256, 15).substr(0, 4095)) << "line 256 ends at the limit";

    console.Restart();
    EXPECT_EQ(ReadListFile("absent.txt", &text), 0);
    EXPECT_EQ(console.Output(), "");
}

// The prompt loop: each missing list asks for a name until one opens; the
// names typed replace the settings.
TEST_F(IoTrackListFiles, RunListsAskUntilEachListOpens) {
    Write("mine.txt", "a.wav\n");
    Write("rec2.txt", "-\nin2.wav\n");
    ProjectSettings ps;
    ps.play[0] = "play.txt";
    ps.rec[0] = "record.txt";
    std::string playText, recText;
    ConsoleSession console("nope.txt mine.txt\n  rec2.txt\n");
    LoadRunLists(&ps, &playText, &recText);
    const std::string out = console.Output();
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
TEST_F(IoTrackListFiles, RunListsGiveUpOnX) {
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

TEST_F(IoTrackListFiles, RunListsOpenAtOnceWithoutAWord) {
    Write("play.txt", "");
    Write("record.txt", "x.wav");
    ProjectSettings ps;
    ps.play[0] = "play.txt";
    ps.rec[0] = "record.txt";
    std::string playText = "old", recText;
    ConsoleSession console("");
    LoadRunLists(&ps, &playText, &recText);
    EXPECT_EQ(console.Output(), "");
    EXPECT_EQ(playText, "");
    EXPECT_EQ(recText, "x.wav");
}
}  // namespace
