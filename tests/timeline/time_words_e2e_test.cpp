// time_words_e2e_test.cpp: the time words end to end through the program: points rounded at
// start, entered, copied, auditioned, stored in ranges and locate points, saved and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/project.h"

namespace {
// 44.1 kHz, period 1,024 on the null device.
void MakeProject(const ScratchProject& p, const std::string& extra = "") {
    p.WriteParams("null", 44100, 2, 2, 2, 1024, extra);
    p.Write("play.txt", "");
    p.Write("record.txt", "");
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(TimelineEndToEnd, StoredPointsRoundUpToThePeriodAtStart) {
    ScratchProject p;
    MakeProject(p, "i\t1\no\t100000\ne\t-5\nmem\t1024\n");
    const RunResult r = RunDeck(p, "s\nx\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string params = p.Read("param.txt");
    EXPECT_TRUE(Has(params, "\ni\t1024\n")) << params;
    EXPECT_TRUE(Has(params, "\no\t100352\n")) << params;
    EXPECT_TRUE(Has(params, "\ne\t0\n")) << params;
    EXPECT_TRUE(Has(params, "\nmem\t1024\n")) << params;
}

TEST(TimelineEndToEnd, EnteredAndCopiedPointsAreSaved) {
    ScratchProject p;
    MakeProject(p);
    // i12.5 and "o" answered 30 in one line; e4; the play start copied to memory;
    // an entry past the end of the time line changes nothing.
    const RunResult r = RunDeck(p, "i12.5 o 30\ne4\ni.m\ni1e9\ns\nx\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "That time is past the end of the time line (2147483647 samples); nothing changed.\n"));
    const std::string params = p.Read("param.txt");
    EXPECT_TRUE(Has(params, "\ni\t551936\n")) << params;
    EXPECT_TRUE(Has(params, "\no\t1323008\n")) << params;
    EXPECT_TRUE(Has(params, "\ne\t177152\n")) << params;
    EXPECT_TRUE(Has(params, "\nmem\t551936\n")) << params;
}

TEST(TimelineEndToEnd, TempoModeEntry) {
    ScratchProject p;
    MakeProject(p);
    const RunResult r = RunDeck(p, "tempo 1 4 i3 o2 e2.2.5 s x\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string params = p.Read("param.txt");
    EXPECT_TRUE(Has(params, "\ntmode\t1\n")) << params;
    EXPECT_TRUE(Has(params, "\ni\t177152\n")) << params;   // measure 3
    EXPECT_TRUE(Has(params, "\no\t0\n")) << params;        // measure 2 is before the play start
    EXPECT_TRUE(Has(params, "\ne\t121856\n")) << params;
}

TEST(TimelineEndToEnd, StopChecksRefuseARecording) {
    ScratchProject p;
    MakeProject(p);
    const RunResult r = RunDeck(p, "r\nq c\nc\nx\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, ">> Stop time is not set!\nEnter 'c' to continue and fix\n"
                           "\n>> Stop time is the same as record start!\nEnter 'c' to continue and fix\n"))
        << r.out;
    EXPECT_FALSE(Has(r.out, "Playing and Recording...")) << r.out;
}

TEST(TimelineEndToEnd, AuditionPutsThePointsBack) {
    ScratchProject p;
    MakeProject(p);
    const RunResult r = RunDeck(p, "i3 o60 ai s x\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Playing...")) << r.out;
    const std::string params = p.Read("param.txt");
    EXPECT_TRUE(Has(params, "\ni\t133120\n")) << params;
    EXPECT_TRUE(Has(params, "\no\t2646016\n")) << params;
}

TEST(TimelineEndToEnd, StopAtTheLongestFile) {
    ScratchProject p;
    MakeProject(p);
    p.Write("a.wav", WaveBytes(1, 24, 44100, std::vector<int32_t>(5000, 7)));
    p.Write("b.wav", WaveBytes(1, 24, 44100, std::vector<int32_t>(3000, 7)));
    p.Write("play.txt", "b.wav\na.wav\n");
    const RunResult r = RunDeck(p, "i1 f s x\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string params = p.Read("param.txt");
    EXPECT_TRUE(Has(params, "\no\t5000\n")) << params;   // not rounded, not compared with the play start
}

TEST(TimelineEndToEnd, RangesAndLocatesCompactAfterSaveAndRestart) {
    ScratchProject p;
    MakeProject(p, "range\t4096\t8192\tverse\nrange\t10240\t20480\tchorus\nrange\t30720\t40960\tbridge\n"
             "loc\t2048\tintro\nloc\t3072\tdrop\n");
    // Delete range 2 and locate point 1, store the play start into locate slot 9.
    RunResult r = RunDeck(p, "lio k 2 c\nll k 1 c\ni1 i.l 9\ns\nx\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string params = p.Read("param.txt");
    EXPECT_TRUE(Has(params, "\nTime Ranges:\nrange\t4096\t8192\tverse\nrange\t30720\t40960\tbridge\n"))
        << params;
    EXPECT_TRUE(Has(params, "\nLocate Points:\nloc\t3072\tdrop\nloc\t45056\t(name)\n")) << params;

    r = RunDeck(p, "lio c\nll c\n.io 2\ns\nx\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Loc\tIn\tOut\tName\n1\t0.09\t0.19\tverse\n2\t0.70\t0.93\tbridge\n"
                           "Enter 'n' to change region name\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "Locate Points:\n1\t0.07\tdrop\n2\t1.02\t(name)\nEnter 'n' to change name\n"))
        << r.out;
    const std::string after = p.Read("param.txt");
    EXPECT_TRUE(Has(after, "\ni\t30720\n")) << after;
    EXPECT_TRUE(Has(after, "\no\t40960\n")) << after;
}
TEST(TimelineEndToEnd, MemoryAndLocateWordsThroughTheLoop) {
    ScratchProject p;
    MakeProject(p);
    // "io" alone is no entry; the memory point goes to locate slot 3 and back into the record start.
    const RunResult r = RunDeck(p, "i2 o10 io i.m m.l 3 l.e 3 N s x\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Stored locate point\n")) << r.out;
    const std::string params = p.Read("param.txt");
    EXPECT_TRUE(Has(params, "\ni\t100352\n")) << params;   // 89,088 + the nudge of 11,264
    EXPECT_TRUE(Has(params, "\no\t452608\n")) << params;
    EXPECT_TRUE(Has(params, "\ne\t100352\n")) << params;
    EXPECT_TRUE(Has(params, "\nmem\t89088\n")) << params;   // "N" leaves the memory alone
    EXPECT_TRUE(Has(params, "\nLocate Points:\nloc\t89088\t(name)\n")) << params;
}
}  // namespace
