// command_loop_test.cpp: the command loop end to end: status, function list, save, exit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/project.h"

namespace {

// The text expected with every time at 0 and no "int 0" line in param.txt; that setting selects
// the one-line form used by other tests.
const char* const kFullStatus =
    "Time functions:  (memory = 0.00)\n\n"
    "   'i' to set play start (0.00)\n"
    "   'o' to set play/record stop (0.00)\n"
    "   'e' to set record enter (0.00)\n"
    "\nTransport:\n\n"
    "   'p' to play from 0.00 to 0.00.\n"
    "   'r' to play from 0.00 and record from 0.00 to 0.00.\n"
    "   'R' to record without playback from 0.00 to 0.00.\n"
    "\n"
    "   '+' for all functions\n"
    "   's' to save all settings to param.txt file\n"
    "   'x' to exit program\n";

// A project with both lists present, so start-up prints no list messages.
void Ready(ScratchProject& p, const std::string& extra = "") {
    // The extra lines are handed over with the basic settings, so each test states only what
    // differs from them.
    p.WriteParams("null", 48000, 2, 2, 2, 1024, extra);
    p.Write("play.txt", "-\n");
    p.Write("record.txt", "-\n");
}

// What follows the configuration block.
std::string AfterStartup(const std::string& out) {
    // This line closes the configuration block. If it is missing the whole output is returned, so
    // the failing comparison shows everything that was printed.
    const std::string marker = "Tracks (maximum)  = ";
    size_t at = out.find(marker);
    if (at == std::string::npos) return out;
    at = out.find('\n', at) + 1;
    // The device set-up's report of the driver's parameters ends with a rule.
    const std::string rule = "-----------------------------------------\n\n";
    // The search starts after the marker line, and the report is optional: without a rule the text
    // simply begins below the configuration block.
    const size_t report = out.find(rule, at);
    if (report != std::string::npos) at = report + rule.size();
    return out.substr(at);
}

// In measure.beat form time 0 reads 1.1.00, since measures and beats both count from 1.
TEST(AppLoop, StatusForms) {
    struct Row {
        const char* what;
        const char* extra;
        std::string status;
    } rows[] = {
        {"full, seconds", "", kFullStatus},
        {"minimal, seconds", "int\t0\n", "Play: 0.00   Rec: 0.00   Stop: 0.00   Mem: 0.00\n"},
        {"minimal, measure.beat", "int\t0\ntmode\t1\n",
         "Play: 1.1.00   Rec: 1.1.00   Stop: 1.1.00   Mem: 1.1.00\n"},
        {"full, measure.beat", "tmode\t1\n",
         "Time functions:  (memory = 1.1.00)\n\n"
         "   'i' to set play start  (1.1.00)\n"
         "   'o' to set play/record stop (1.1.00)\n"
         "   'e' to set record enter (1.1.00)\n"
         "\nTransport:\n\n"
         "   'p' to play from 1.1.00 to 1.1.00\n"
         "   'r' to play from 1.1.00 and record from 1.1.00 to 1.1.00\n"
         "   'R' to record without playback from 1.1.00 to 1.1.00\n"
         "\n"
         "   '+' for all functions\n"
         "   's' to save all settings to param.txt file\n"
         "   'x' to exit program\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchProject p;
        Ready(p, r.extra);
        RunResult res = RunDeck(p, "nonsense x\n");
        EXPECT_EQ(res.status, 0) << res.err;
        const std::string after = AfterStartup(res.out);
        // An unknown word changes nothing: the status twice, then the exit's blank line.
        EXPECT_NE(after.find(r.status + r.status + "\n"), std::string::npos) << after;
        // The search above accepts the pair anywhere; this pins the last status and the blank line
        // to the very end of the output.
        EXPECT_EQ(after.substr(after.size() - r.status.size() - 1), r.status + "\n") << after;
    }
}

TEST(AppLoop, FunctionListWaitsForC) {
    ScratchProject p;
    Ready(p, "int\t0\n");
    const std::string status = "Play: 0.00   Rec: 0.00   Stop: 0.00   Mem: 0.00\n";
    // The first "c" ends the pause opened by "+", after it has swallowed x, s and d. Then "h"
    // opens the same list, the next "c" closes it, and only the last "x" exits.
    RunResult r = RunDeck(p, "+ x s d c h c x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string after = AfterStartup(r.out);
    // "x" and "s" after the list are only answers to its pause: no save, no exit.
    EXPECT_FALSE(p.Read("param.txt").find("Volume Settings") != std::string::npos);
    // rfind with position 0 matches only at the start of the text, so nothing may come before the
    // first status.
    EXPECT_EQ(after.rfind(status + "\nFunctions:\n\nMonitoring:\n", 0), 0u) << after;
    const std::string tail =
        "   'l.i' 'l.o' or 'l.e' to recall times from locate point\n\nEnter 'c' continue\n";
    size_t first = after.find(tail);
    ASSERT_NE(first, std::string::npos) << after;
    // 12 is the length of "\nFunctions:\n": ten characters and two newlines. One status is printed
    // between the two lists, and none for the swallowed words.
    EXPECT_EQ(after.substr(first + tail.size(), status.size() + 12), status + "\nFunctions:\n");
    // The 1 stands for the blank line that exit prints after the final status.
    EXPECT_EQ(after.substr(after.size() - tail.size() - status.size() - 1), tail + status + "\n");
}

TEST(AppLoop, EndOfInputEndsLikeExit) {
    struct Row {
        const char* what;
        const char* words;
    } rows[] = {
        {"at the prompt", "nonsense\n"},
        {"nothing typed", ""},
        {"inside the function list pause", "+ y\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchProject p;
        Ready(p, "int\t0\n");
        RunResult res = RunDeck(p, r.words, 20);
        EXPECT_EQ(res.status, 0);
        EXPECT_LT(res.out.size(), 20000u);   // never loops on the last word
        // The last line printed ends in its own newline and the exit adds a blank one, so the same
        // ending fits all three rows, wherever the input stopped.
        EXPECT_EQ(res.out.substr(res.out.size() - 2), "\n\n") << res.out;
    }
}

TEST(AppLoop, SaveWritesTheCompleteFile) {
    ScratchProject p;
    // Values are given in short forms and with gaps, so the save has to format them and keep their
    // numbers: volume -6 for track 2 only, and a file for play slot 3 only.
    Ready(p, "clock\tsc\nv\t2\t-6\np\t2\t-50\nsolo\t1\nrange\t4096\t8192\tverse\nplay\t3\tthree.txt\nbus\t1\t1,2,\nbusvl\t1\t-3\n");
    RunResult r = RunDeck(p, "s x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n\nStored Settings\n\n"), std::string::npos) << r.out;
    // Comparing the whole file fixes the order of the sections as well as the formats: -6 comes
    // back as -6.00 while the pan stays -50, track 1 appears with its defaults, and three.txt
    // keeps slot 3 beside play.txt in slot 1.
    EXPECT_EQ(p.Read("param.txt"),
              "dv\tnull\nsr\t48000\ninputs\t2\noutputs\t2\nch\t2\nbuf\t1024\nint\t1\nclock\tsc\npeak\tcp\n"
              "i\t0\no\t0\ne\t0\nnudge\t0.2500\nproll\t0.000\naud\t3.00\nxfade\t0.0\nmem\t0\nodcomp\t4\n"
              "mix\t0\nmeter\t-30\ntmode\t0\ntempo\t120.00\nsig\t4\nsafe\t0\n"
              "\nVolume Settings:\nv\t1\t0.00\nv\t2\t-6.00\n"
              "\nPan Settings:\np\t1\t0\np\t2\t-50\n"
              "\nSolo Settings:\nsolo\t1\n"
              "\nTime Ranges:\nrange\t4096\t8192\tverse\n"
              "\nLocate Points:\n"
              "\nPlaylist Files:\nplay\t1\tplay.txt\nplay\t3\tthree.txt\n"
              "\nRecordlist Files:\nrec\t1\trecord.txt\n"
              "\nBus Assignments:\nbus\t1\t1,2,\n"
              "\nBus Volumes (dB):\nbusvl\t1\t-3.00\n"
              "dbuf\t2.00\n");
    // The temporary file of the save must be gone once param.txt is complete.
    EXPECT_FALSE(p.Exists("param.txt.saving"));
}

// A dbuf the reader refuses is named once at start-up, and the program goes on
// with the value it kept, which is what the next save writes.
TEST(AppLoop, RefusedDbufIsNamedAtStartAndTheSaveKeepsTheOldValue) {
    ScratchProject p;
    // 4 lies within 0.25 to 30 and is taken; 31 is refused. The kept value is the earlier 4, not
    // the 2.00 that a project without a dbuf line saves.
    Ready(p, "dbuf\t4\ndbuf\t31\n");
    RunResult r = RunDeck(p, "s x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.out, "param.txt: dbuf \"31\" ignored (seconds from 0.25 to 30); keeping 4\n"), 1) << r.out;
    const std::string saved = p.Read("param.txt");
    const std::string last = "\ndbuf\t4.00\n";
    // Without this check a shorter file would make the unsigned subtraction below wrap, and substr
    // would throw instead of reporting a failure.
    ASSERT_GE(saved.size(), last.size()) << saved;
    EXPECT_EQ(saved.substr(saved.size() - last.size()), last) << saved;
}

// A param.txt that cannot be replaced: one line naming it, and the program goes on.
TEST(AppLoop, SaveThatCannotWriteSaysSoAndGoesOn) {
    ScratchProject p;
    Ready(p, "int\t0\n");
    const std::string before = p.Read("param.txt");
    // The save's temporary file cannot be created (a directory holds its name).
    ASSERT_EQ(mkdir(p.Path("param.txt.saving").c_str(), 0755), 0);
    RunResult r = RunDeck(p, "s x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nCould not write param.txt"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Stored Settings"), std::string::npos) << r.out;
    // The old settings must survive a failed save byte for byte.
    EXPECT_EQ(p.Read("param.txt"), before);
}

TEST(AppLoop, ExitIsNotASave) {
    ScratchProject p;
    Ready(p);
    const std::string before = p.Read("param.txt");
    // The file holds only what Ready wrote, so any rewrite in the save's fuller layout would show
    // up as a difference.
    RunResult r = RunDeck(p, "x\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(p.Read("param.txt"), before);
}

TEST(AppLoop, OverlongWordIsCutNotOverrun) {
    ScratchProject p;
    Ready(p, "int\t0\n");
    // 5000 letters without a space form a single word. Only the exit status is checked; how much
    // of the word is kept is left open.
    RunResult r = RunDeck(p, std::string(5000, 'w') + " x\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace

namespace {

// Words typed together run one after the other: a play, then the exit, with only
// the status between them.
TEST(AppLoop, PlayThenExitOnOneLine) {
    ScratchProject p;
    std::vector<int32_t> samples(4096, 1000);
    p.Write("a.wav", WaveBytes(1, 24, 48000, samples));
    // The stop at sample 4096 matches the length of the file, and 4096 / 48000 = 0.085 is the 0.09
    // in the status below.
    p.WriteParams("null", 48000, 2, 2, 2, 1024, "int\t0\no\t4096\n");
    p.Write("play.txt", "a.wav\n");
    p.Write("record.txt", "-\n");
    RunResult r = RunDeck(p, "p x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string status = "Play: 0.00   Rec: 0.00   Stop: 0.09   Mem: 0.00\n";
    const size_t playing = r.out.find(status + "Playing...\n");
    ASSERT_NE(playing, std::string::npos) << r.out;
    // The search starts past the first status so that it cannot find the same one again. What the
    // play prints in between is not compared.
    const size_t second = r.out.find(status, playing + status.size());
    ASSERT_NE(second, std::string::npos) << r.out;
    // Taking the text to its end shows that only the exit's blank line follows the second status.
    EXPECT_EQ(r.out.substr(second), status + "\n");
}

}  // namespace
