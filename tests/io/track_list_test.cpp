// track_list_test.cpp: list parsing and limits, and the audition list.
#include "io/track_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io_scratch.h"
#include "support/console_session.h"

namespace {

// Checks how list text is split into numbered lines, cut at its size limits and merged with take
// names. The tests rely on one numbering rule: a run of newlines is a single separator, while a
// line starting with a dash keeps its number. LimitListText shortens the raw text first and
// ParseTrackList then counts what is left; ReadListFile is tested for the same cuts on real files,
// together with the note it prints. Several outputs start with stale content to show that results
// replace it.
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
        // The old entry must vanish even when the text holds no lines, so parsing has to clear the
        // list before it adds to it.
        list.lines = {"stale"};
        EXPECT_EQ(ParseTrackList(r.text, &list), int(r.lines.size()));
        EXPECT_EQ(list.lines, r.lines);
    }
}

TEST(IoTrackList, SkipLinesAreThoseStartingWithADash) {
    EXPECT_TRUE(IsSkipLine("-"));
    EXPECT_TRUE(IsSkipLine("-drums.wav"));
    EXPECT_FALSE(IsSkipLine("drums-2.wav"));
    // Only the very first character counts, so a space before the dash makes an ordinary name.
    EXPECT_FALSE(IsSkipLine(" -x.wav"));
    EXPECT_FALSE(IsSkipLine(""));
}

// Pads each number on the left with t, so (2, 3) gives "tt1" and "tt2" and every line takes width
// + 1 bytes. The width must not be smaller than the digits of count: the unsigned subtraction
// would wrap and insert would throw.
std::string NumberedLines(int count, int width) {
    std::string s;
    for (int i = 1; i <= count; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, size_t(width) - name.size(), 't');
        s += name + "\n";
    }
    return s;
}

// cut may combine both flags. 1,100 lines of 5 bytes make 5,500 bytes; the byte limit leaves 819
// lines, still more than 256, so the line limit cuts again and 1,280 bytes remain.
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
        // The limit works in place, so the row's own text stays whole for the prefix comparison
        // below.
        std::string text = r.text;
        EXPECT_EQ(LimitListText(&text), r.cut);
        EXPECT_EQ(text.size(), r.keptBytes);
        EXPECT_EQ(text, r.text.substr(0, r.keptBytes)) << "only a tail is dropped";
        TrackList list;
        EXPECT_EQ(ParseTrackList(text, &list), r.keptLines);
    }
}

// armed starts at channel 1, and count is the number of lines to be written, whatever the length
// of either list.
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
        // Each channel takes its line from the take names if armed and from the play list if not,
        // and a line that does not exist becomes "-". In the first row channel 4 is past the end
        // of the play list, hence the closing dash.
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
    // The one real line "a" and each of the filler dashes take two bytes with their newline.
    EXPECT_EQ(out.size(), 2u + 2u * (kMaxChannels - 1));
}

class IoTrackListFiles : public IoScratch {};

TEST_F(IoTrackListFiles, ListFilesBeyondTheLimitsAreCutWithANote) {
    // 300 lines of 4 bytes are 1,200 bytes, so only the line limit applies here.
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
    // A missing file gives 0 and no message, so a caller that wants one has to print it.
    EXPECT_EQ(ReadListFile("absent.txt", &text), 0);
    EXPECT_EQ(console.Output(), "");
}

}  // namespace
