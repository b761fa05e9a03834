// time_commands_test.cpp: the time point words, table of word and answers -> resulting points.
#include <gtest/gtest.h>

#include <string>

#include "core/deck.h"
#include "support/console_session.h"
#include "timeline/tempo.h"
#include "timeline/time_commands.h"

namespace {
struct Points {
    int32_t in, out, punch, mem;
};
bool operator==(const Points& a, const Points& b) {
    return a.in == b.in && a.out == b.out && a.punch == b.punch && a.mem == b.mem;
}
std::ostream& operator<<(std::ostream& os, const Points& p) {
    return os << "{in " << p.in << ", out " << p.out << ", e " << p.punch << ", mem " << p.mem << "}";
}

using Handler = int (*)(Deck*);

// The timeline words as the command loop routes them.
Handler HandlerFor(const std::string& w) {
    if (w == "i" || w == "o" || w == "e") return Cmd_SetPointPrompt;
    if (w == "j" || w == "J") return Cmd_Jump;
    if (w == "nn") return Cmd_NudgeAmount;
    for (const char* n : {"n", "b", "N", "B", "no", "bo", "ne", "be"})
        if (w == n) return Cmd_Nudge;
    if (w == "ai" || w == "ao" || w == "ae") return Cmd_PointAudition;
    if (w.size() == 3 && w[1] == '.' && w[2] != 'l' && w[0] != 'l') return Cmd_TimeCopy;
    return Cmd_SetPointFromWord;
}

// A deck at 44.1 kHz with a period of 1,024 and a nudge of 0.25 s (11,264 samples).
Deck MakeDeck(const Points& p, int tmode = 0) {
    Deck d;
    d.ps.sr = 44100;
    d.dev.period = 1024;
    d.ps.tmode = tmode;
    d.tp.inPoint = p.in;
    d.tp.outPoint = p.out;
    d.tp.punchPoint = p.punch;
    d.tp.memoryPoint = p.mem;
    d.tp.nudgeSamples = 11264;
    d.tp.auditionSamples = 132300;
    return d;
}

Points PointsOf(const Deck& d) { return {d.tp.inPoint, d.tp.outPoint, d.tp.punchPoint, d.tp.memoryPoint}; }

const std::string kTooLong = std::string(kMsgTimeTooLong) + "\n";

struct Row {
    const char* word;
    const char* answers;   // what the word's prompt reads
    Points before, after;
    std::string printed;   // "" = not checked
};

void RunRows(const Row* rows, size_t n, int tmode) {
    for (size_t i = 0; i < n; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(testing::Message() << "'" << r.word << "' answered '" << r.answers << "'");
        Deck d = MakeDeck(r.before, tmode);
        d.word = r.word;
        ConsoleSession s(std::string(r.answers) + " next");
        EXPECT_EQ(HandlerFor(r.word)(&d), 1);
        const std::string out = s.Output();
        EXPECT_EQ(PointsOf(d), r.after);
        if (!r.printed.empty()) {
            EXPECT_EQ(out, r.printed);
        }
        EXPECT_EQ(s.NextWord(), "next");   // the prompt took exactly its answers
    }
}

TEST(TimelinePoints, SecondsWords) {
    const Row rows[] = {
        {"i", "1", {0, 0, 0, 0}, {45056, 0, 0, 0}, "Enter in-time in seconds.\n"},
        {"i", "0", {4096, 0, 0, 0}, {0, 0, 0, 0}, ""},
        {"i", "-3", {4096, 0, 0, 0}, {0, 0, 0, 0}, ""},
        {"i", "0.0", {4096, 0, 0, 0}, {0, 0, 0, 0}, ""},
        {"i", "abc", {4096, 0, 0, 0}, {0, 0, 0, 0}, ""},   // a word without a number reads as 0
        {"i", "100", {0, 8192, 0, 0}, {4410368, 8192, 0, 0}, ""},   // no comparison with the stop
        {"o", "5", {441344, 900000, 0, 0}, {441344, 900000, 0, 0}, "Enter out-time in seconds.\n"},
        {"o", "0", {0, 900000, 0, 0}, {0, 0, 0, 0}, ""},   // not set
        {"o", "10.007", {441344, 0, 0, 0}, {441344, 441344, 0, 0}, ""},   // equal to the play start
        {"o", "12.5", {0, 0, 0, 0}, {0, 551936, 0, 0}, ""},
        {"o12.5", "", {0, 0, 0, 0}, {0, 551936, 0, 0}, ""},
        {"e", "4", {0, 0, 0, 0}, {0, 0, 177152, 0}, "Enter recording start time in seconds.\n"},
        {"e4", "", {0, 0, 0, 0}, {0, 0, 177152, 0}, ""},
        {"i12.5", "", {0, 0, 0, 0}, {551936, 0, 0, 0}, ""},
        {"o5", "", {441344, 900000, 0, 0}, {441344, 900000, 0, 0}, ""},
        // Times past the end of the time line are refused and change nothing.
        {"i", "1e9", {4096, 8192, 0, 0}, {4096, 8192, 0, 0}, "Enter in-time in seconds.\n" + kTooLong},
        {"o48696", "", {4096, 8192, 0, 0}, {4096, 8192, 0, 0}, kTooLong},
        {"e1e300", "", {4096, 8192, 0, 0}, {4096, 8192, 0, 0}, kTooLong},
        {"i48695.75", "", {0, 0, 0, 0}, {2147482624, 0, 0, 0}, ""},   // the last period that fits
    };
    RunRows(rows, sizeof rows / sizeof rows[0], 0);
}

TEST(TimelinePoints, JumpsNudgesCopies) {
    const int32_t M = kMaxPosition;
    const Row rows[] = {
        {"j", "", {10240, 20480, 0, 0}, {20480, 30720, 0, 0}, ""},
        {"J", "", {20480, 30720, 0, 0}, {10240, 20480, 0, 0}, ""},
        {"J", "", {1024, 20480, 0, 0}, {0, 1024, 0, 0}, ""},
        {"j", "", {0, 1500000000, 0, 0}, {0, 1500000000, 0, 0}, kTooLong},   // 3e9 does not fit
        {"n", "", {0, 1024, 0, 0}, {11264, 1024, 0, 0}, ""},   // may pass the stop
        {"b", "", {5000, 90000, 5000, 0}, {0, 90000, 5000, 0}, ""},
        {"no", "", {0, 1024, 0, 0}, {0, 12288, 0, 0}, ""},
        {"bo", "", {0, 1024, 0, 0}, {0, 0, 0, 0}, ""},
        {"ne", "", {0, 0, 2048, 0}, {0, 0, 13312, 0}, ""},
        {"be", "", {0, 0, 20000, 0}, {0, 0, 8736, 0}, ""},
        {"N", "", {1, 2, 3, 4}, {11265, 11266, 11267, 4}, ""},
        {"B", "", {20000, 5000, 11264, 4}, {8736, 0, 0, 4}, ""},
        {"n", "", {M - 100, 0, 0, 0}, {M - 100, 0, 0, 0}, kTooLong},
        {"N", "", {0, M - 100, 0, 0}, {0, M - 100, 0, 0}, kTooLong},   // one overflow stops all three
        {"i.e", "", {1, 2, 3, 4}, {1, 2, 1, 4}, ""},
        {"e.i", "", {1, 2, 3, 4}, {3, 2, 3, 4}, ""},
        {"o.e", "", {1, 2, 3, 4}, {1, 2, 2, 4}, ""},
        {"e.o", "", {1, 2, 3, 4}, {1, 3, 3, 4}, ""},
        {"o.i", "", {1, 2, 3, 4}, {2, 2, 3, 4}, ""},
        {"i.o", "", {1, 2, 3, 4}, {1, 1, 3, 4}, ""},
        {"i.m", "", {1, 2, 3, 4}, {1, 2, 3, 1}, ""},
        {"o.m", "", {1, 2, 3, 4}, {1, 2, 3, 2}, ""},
        {"e.m", "", {1, 2, 3, 4}, {1, 2, 3, 3}, ""},
        {"m.i", "", {1, 2, 3, 4}, {4, 2, 3, 4}, ""},
        {"m.o", "", {1, 2, 3, 4}, {1, 4, 3, 4}, ""},
        {"m.e", "", {1, 2, 3, 4}, {1, 2, 4, 4}, ""},
    };
    RunRows(rows, sizeof rows / sizeof rows[0], 0);
}

// Tempo mode at 120 bpm, 4/4, 44.1 kHz, period 1,024: one beat is 22,050 samples.
TEST(TimelinePoints, MeasureBeatWords) {
    const Row rows[] = {
        {"i", "3 1", {0, 0, 0, 0}, {177152, 0, 0, 0},
         "Enter measure for playback start time.\nEnter beat for playback start time.\n"},
        {"i", "-2 0.5", {4096, 0, 0, 0}, {0, 0, 0, 0}, ""},   // measure 1, beat 1
        {"i", "x y", {4096, 0, 0, 0}, {0, 0, 0, 0}, ""},
        {"o", "3 1", {0, 0, 0, 0}, {0, 177152, 0, 0},
         "Enter measure for stop time.\nEnter beat for stop time.\n"},
        {"e", "2 3", {0, 0, 0, 0}, {0, 0, 133120, 0},
         "Enter measure for recording start time.\nEnter beat for recording start time.\n"},
        {"i5", "", {0, 0, 0, 0}, {353280, 0, 0, 0}, ""},
        {"i0.9", "", {0, 0, 0, 0}, {89088, 0, 0, 0}, ""},   // 4 beats after the start: 2.1
        {"o9.3", "", {0, 0, 0, 0}, {0, 750592, 0, 0}, ""},
        {"e2.2.5", "", {0, 0, 0, 0}, {0, 0, 121856, 0}, ""},
        {"o2", "", {89088, 0, 0, 0}, {89088, 0, 0, 0}, ""},   // not later than the play start
        {"o3", "", {89088, 0, 0, 0}, {89088, 177152, 0, 0}, ""},
        {"o1", "", {0, 8192, 0, 0}, {0, 8192, 0, 0}, ""},     // 0 is not after a play start of 0
        {"i-4", "", {4096, 0, 0, 0}, {0, 0, 0, 0}, ""},       // before the piece: 0
        {"i99999999", "", {4096, 0, 0, 0}, {4096, 0, 0, 0}, kTooLong},
        {"i", "24350 1", {4096, 0, 0, 0}, {4096, 0, 0, 0},   // 48,698 s: past the end
         "Enter measure for playback start time.\nEnter beat for playback start time.\n" + kTooLong},
        {"i", "24346 1", {0, 0, 0, 0}, {2147229696, 0, 0, 0}, ""},   // 48,690 s still fits
        {"e1.1e30", "", {4096, 0, 0, 0}, {4096, 0, 0, 0}, kTooLong},
    };
    RunRows(rows, sizeof rows / sizeof rows[0], 1);
}
}  // namespace

namespace {
// Words that begin with a point letter but carry no number are no point words:
// the handler refuses them and every point stays where it was.
TEST(TimelinePoints, WordsWithoutANumberAreIgnored) {
    const char* const words[] = {"exit", "info", "end", "open", "ix", "inan", "einf", "o.5x", "i12a",
                                 "e-", "i+", "o.", "e 1", "i0x"};
    for (int tmode = 0; tmode <= 1; ++tmode) {
        for (const char* w : words) {
            SCOPED_TRACE(testing::Message() << "'" << w << "' tempo mode " << tmode);
            Deck d = MakeDeck({4096, 8192, 2048, 1024}, tmode);
            d.word = w;
            ConsoleSession s("next");
            EXPECT_EQ(Cmd_SetPointFromWord(&d), 0);
            EXPECT_EQ(PointsOf(d), (Points{4096, 8192, 2048, 1024}));
            EXPECT_EQ(s.Output(), "");
            EXPECT_EQ(s.NextWord(), "next");
        }
    }
    // Numbers in either mode's form are still taken.
    for (const char* w : {"i.5", "o-2", "e+3", "i1e1"}) {
        Deck d = MakeDeck({0, 0, 0, 0}, 0);
        d.word = w;
        testing::internal::CaptureStdout();
        EXPECT_EQ(Cmd_SetPointFromWord(&d), 1) << w;
        testing::internal::GetCapturedStdout();
    }
}
}  // namespace

namespace {
// Any word the loop may hand over keeps the points on the period grid, inside the
// range, or leaves them alone (the sanitizer build catches overflow on the way).
TEST(TimelinePoints, ArbitraryWordsKeepPointsOnTheGrid) {
    const char alphabet[] = "0123456789.-+eExXnaif ";
    unsigned seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    ConsoleSession console("");   // the refusals
    for (int tmode = 0; tmode <= 1; ++tmode) {
        for (int n = 0; n < 3000; ++n) {
            std::string word(1, "ioe"[next() % 3]);
            const int len = 1 + next() % 14;
            for (int k = 0; k < len; ++k) {
                const char c = alphabet[next() % (sizeof alphabet - 2)];
                word.push_back(c);
            }
            SCOPED_TRACE(word);
            Deck d = MakeDeck({4096, 8192, 2048, 0}, tmode);
            d.word = word;
            Cmd_SetPointFromWord(&d);
            for (int32_t p : {d.tp.inPoint, d.tp.outPoint, d.tp.punchPoint}) {
                EXPECT_GE(p, 0);
                EXPECT_EQ(p % 1024, 0);
            }
            if (d.tp.outPoint != 8192) {
                EXPECT_GE(d.tp.outPoint, d.tp.inPoint);
            }
        }
    }
    console.Output();
}
}  // namespace
