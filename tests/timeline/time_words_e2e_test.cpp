// time_words_e2e_test.cpp: the time words end to end through the program: points rounded at
// start, entered, copied, auditioned, stored in ranges and locate points, saved and read back.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/project.h"

namespace {
// One run of the program: the words typed, texts its output must and must not
// hold, and texts the saved param.txt must hold afterwards.
struct DeckRun {
    const char* words;
    std::vector<std::string> outHas;
    std::vector<std::string> outLacks;
    std::vector<std::string> paramsHave;
};

// A project at 44.1 kHz, period 1,024 on the null device, with `extra` param
// lines and files written over the empty lists, then its runs in turn.
struct Row {
    const char* name;
    std::string extra;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<DeckRun> runs;
};

TEST(TimelineEndToEnd, TimeWordsThroughTheProgram) {
    const Row rows[] = {
        {"stored points round up to the period at start",
         "i\t1\no\t100000\ne\t-5\nmem\t1024\n",
         {},
         {{"s\nx\n", {}, {}, {"\ni\t1024\n", "\no\t100352\n", "\ne\t0\n", "\nmem\t1024\n"}}}},
        // i12.5 and "o" answered 30 in one line; e4; the play start copied to memory;
        // an entry past the end of the time line changes nothing.
        {"entered and copied points are saved",
         "",
         {},
         {{"i12.5 o 30\ne4\ni.m\ni1e9\ns\nx\n",
           {"That time is past the end of the time line (2147483647 samples); nothing changed.\n"},
           {},
           {"\ni\t551936\n", "\no\t1323008\n", "\ne\t177152\n", "\nmem\t551936\n"}}}},
        // Measure 3 for the play start; measure 2 is before it, so the stop stays 0.
        {"tempo mode entry",
         "",
         {},
         {{"tempo 1 4 i3 o2 e2.2.5 s x\n", {}, {}, {"\ntmode\t1\n", "\ni\t177152\n", "\no\t0\n", "\ne\t121856\n"}}}},
        {"stop checks refuse a recording",
         "",
         {},
         {{"r\nq c\nc\nx\n",
           {">> Stop time is not set!\nEnter 'c' to continue and fix\n"
            "\n>> Stop time is the same as record start!\nEnter 'c' to continue and fix\n"},
           {"Playing and Recording..."},
           {}}}},
        {"audition puts the points back",
         "",
         {},
         {{"i3 o60 ai s x\n", {"Playing..."}, {}, {"\ni\t133120\n", "\no\t2646016\n"}}}},
        // The stop goes to the longest file: not rounded, not compared with the play start.
        {"stop at the longest file",
         "",
         {{"a.wav", WaveBytes(1, 24, 44100, std::vector<int32_t>(5000, 7))},
          {"b.wav", WaveBytes(1, 24, 44100, std::vector<int32_t>(3000, 7))},
          {"play.txt", "b.wav\na.wav\n"}},
         {{"i1 f s x\n", {}, {}, {"\no\t5000\n"}}}},
        // Delete range 2 and locate point 1, store the play start into locate slot 9;
        // after a restart both lists read back compacted.
        {"ranges and locates compact after save and restart",
         "range\t4096\t8192\tverse\nrange\t10240\t20480\tchorus\nrange\t30720\t40960\tbridge\n"
         "loc\t2048\tintro\nloc\t3072\tdrop\n",
         {},
         {{"lio k 2 c\nll k 1 c\ni1 i.l 9\ns\nx\n",
           {},
           {},
           {"\nTime Ranges:\nrange\t4096\t8192\tverse\nrange\t30720\t40960\tbridge\n",
            "\nLocate Points:\nloc\t3072\tdrop\nloc\t45056\t(name)\n"}},
          {"lio c\nll c\n.io 2\ns\nx\n",
           {"Loc\tIn\tOut\tName\n1\t0.09\t0.19\tverse\n2\t0.70\t0.93\tbridge\nEnter 'n' to change region name\n",
            "Locate Points:\n1\t0.07\tdrop\n2\t1.02\t(name)\nEnter 'n' to change name\n"},
           {},
           {"\ni\t30720\n", "\no\t40960\n"}}}},
        // "io" alone is no entry; the memory point goes to locate slot 3 and back
        // into the record start; the play start is 89,088 + the nudge of 11,264,
        // and "N" leaves the memory alone.
        {"memory and locate words through the loop",
         "",
         {},
         {{"i2 o10 io i.m m.l 3 l.e 3 N s x\n",
           {"Stored locate point\n"},
           {},
           {"\ni\t100352\n", "\no\t452608\n", "\ne\t100352\n", "\nmem\t89088\n",
            "\nLocate Points:\nloc\t89088\t(name)\n"}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchProject p;
        p.WriteParams("null", 44100, 2, 2, 2, 1024, row.extra);
        p.Write("play.txt", "");
        p.Write("record.txt", "");
        for (const auto& file : row.files) p.Write(file.first, file.second);
        for (const DeckRun& run : row.runs) {
            SCOPED_TRACE(run.words);
            const RunResult r = RunDeck(p, run.words);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            for (const std::string& part : run.outHas) EXPECT_NE(r.out.find(part), std::string::npos) << r.out;
            for (const std::string& part : run.outLacks) EXPECT_EQ(r.out.find(part), std::string::npos) << r.out;
            const std::string params = p.Read("param.txt");
            for (const std::string& part : run.paramsHave)
                EXPECT_NE(params.find(part), std::string::npos) << part << " in\n" << params;
        }
    }
}
}  // namespace
