// bad_input_test.cpp: files and words no careful user would give, end to end.
//
// Each is met with a clear message or quietly put within its limits; the
// program never crashes or hangs, and it changes no file it was not asked to.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/project.h"

namespace {
const char kBasics[] = "dv\tnull\nsr\t48000\ninputs\t2\noutputs\t2\nch\t2\nbuf\t1024\nint\t0\n";

// The marks of a crash or a sanitizer report in a finished run.
void ExpectCleanEnd(const RunResult& r, int status = 0) {
    EXPECT_EQ(r.status, status) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = char(seed >> 16);
    }
    return s;
}

// The value of `key` in a param.txt text, "" when it has no line.
std::string ParamValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "\t", 0) == 0) return line.substr(key.size() + 1);
    return "";
}
}  // namespace

// Binary garbage, a header cut short and an empty file as tracks: each is named
// in a message and left out; the good track still counts, and no file changes.
TEST(ReliabilityBadInput, UnusableTracksAreNamedAndLeftAlone) {
    ScratchProject p;
    p.WriteParams("null", 48000, 2, 4, 4, 1024);
    const std::string good = WaveBytes(1, 24, 48000, std::vector<int32_t>(4800, 1000));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"garbage.wav", Bytes(5000, 7)},
        {"cut.wav", good.substr(0, 30)},
        {"empty.wav", ""},
        {"good.wav", good},
    };
    for (const auto& f : files) p.Write(f.first, f.second);
    p.Write("play.txt", "garbage.wav\ncut.wav\nempty.wav\ngood.wav\n");
    p.Write("record.txt", "-\n");
    const RunResult r = RunDeck(p, "f\np\nlp\nc\nx\n");
    ExpectCleanEnd(r);
    for (const char* bad : {"garbage.wav", "cut.wav", "empty.wav"})
        EXPECT_NE(r.out.find(std::string(bad)), std::string::npos) << bad << " is not named\n" << r.out;
    EXPECT_NE(r.out.find("0.10"), std::string::npos) << "the good track's length should set the stop\n" << r.out;
    for (const auto& f : files) EXPECT_EQ(p.Read(f.first), f.second) << f.first << " changed";
}

struct ParamCase {
    const char* name;
    std::string text;
    int status;            // 1 where the device named by the file cannot be opened
    const char* message;   // part of the output, "" for none required
};

// Oversized and malformed settings files start the program without a crash;
// it never rewrites param.txt unless asked.
TEST(ReliabilityBadInput, MalformedParamFiles) {
    std::string repeated = kBasics;
    while (repeated.size() < 100 * 1024) repeated += "loc\t4096\tverse\nrange\t0\t8192\tchorus\nv\t1\t-3.00\n";
    std::string keysOnly = kBasics;
    for (const char* key : {"int", "clock", "peak", "i", "o", "e", "nudge", "proll", "aud", "xfade", "mem", "odcomp",
                            "mix", "meter", "tmode", "tempo", "sig", "safe", "v", "p", "solo", "range", "loc", "play",
                            "rec", "bus", "busvl", "dbuf"})
        keysOnly += std::string(key) + "\n";
    const ParamCase cases[] = {
        {"100 KB of settings lines", repeated, 0, ""},
        {"100 KB of binary garbage after the settings", kBasics + Bytes(100 * 1024, 3), 0, ""},
        {"every key without its value", keysOnly, 0, ""},
        {"every key without its value, the last one without a line end", keysOnly + "busvl", 0, ""},
        {"a device name of 200 characters", "dv\t" + std::string(200, 'd') + "\n" + std::string(kBasics).substr(8),
         1, "longer than 63 characters"},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchProject p;
        p.Write("param.txt", c.text);
        const RunResult r = RunDeck(p, "x\n");
        ExpectCleanEnd(r, c.status);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(p.Read("param.txt"), c.text) << "param.txt was rewritten without a save";
        if (c.status != 0) continue;
        // A save writes a file that the next start reads back.
        ExpectCleanEnd(RunDeck(p, "s\nx\n"));
        ExpectCleanEnd(RunDeck(p, "x\n"));
    }
}

// List files of 1,000 lines, with CRLF line ends and with 300-character names:
// listings, a play run and a recording all finish, over-long lists with a note.
TEST(ReliabilityBadInput, ListFilesBeyondTheirLimits) {
    std::string thousand, crlf, longNames;
    for (int i = 1; i <= 1000; ++i) thousand += "track" + std::to_string(i) + ".wav\n";
    crlf = "a.wav\r\nb.wav\r\n";
    longNames = std::string(300, 'a') + ".wav\n" + std::string(300, 'b') + ".wav\n";
    const struct {
        const char* name;
        std::string text;
        const char* note;
    } cases[] = {
        {"1,000 lines", thousand, "only the lines within its first 4095 bytes are used"},
        {"CRLF line ends", crlf, ""},
        {"300-character names", longNames, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchProject p;
        p.WriteParams("null", 48000, 2, 2, 2, 1024);
        p.Write("play.txt", c.text);
        p.Write("record.txt", c.text);
        const RunResult r = RunDeck(p, "lp\nc\nlr\nc\no\n0.2\np\nR\nstp\nx\n");
        ExpectCleanEnd(r);
        EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out;
        EXPECT_EQ(p.Read("play.txt"), c.text);
        EXPECT_EQ(p.Read("record.txt"), c.text);
    }
}

// Words of 5,000 characters as commands, as a take name and as answers.
TEST(ReliabilityBadInput, VeryLongWords) {
    const std::string longWord(5000, 'w');
    const std::string longNumber(5000, '9');
    ScratchProject p;
    p.WriteParams("null", 48000, 2, 2, 2, 1024);
    p.Write("play.txt", "-\n");
    p.Write("record.txt", "a.wav\n");
    const RunResult r = RunDeck(p, longWord + "\n" + longNumber + "\no\n" + longNumber + "\no\n0.1\nR_" + longWord +
                                       "\npf\n" + longWord + "\nx\n");
    ExpectCleanEnd(r);
}

// Numbers beyond 32 bits (and beyond any number) at every numeric prompt: the
// session goes on, and a save afterwards writes only finite, in-range points.
TEST(ReliabilityBadInput, OverflowingNumbersAtEveryPrompt) {
    const char* const prompts[] = {"i", "o", "e", "ma", "mr", "mtr", "pre", "cf", "aa", "nn", "safe", "so", "mod",
                                   "bus", "tempo", "opt", "mix", "lio", "j", "J"};
    const char* const values[] = {"99999999999999999999", "4294967296", "-2147483649", "0x100000000", "1e308",
                                  "-1e308", "nan", "inf"};
    for (const char* prompt : prompts) {
        SCOPED_TRACE(prompt);
        ScratchProject p;
        p.WriteParams("null", 48000, 2, 2, 2, 1024);
        p.Write("play.txt", "-\n");
        p.Write("record.txt", "-\n");
        std::string words;
        for (const char* v : values) {
            words += std::string(prompt) + "\n";
            for (int i = 0; i < 4; ++i) words += std::string(v) + "\n";   // enough for every question it asks
            words += "c\nc\nx\nx\n";   // leave whatever dialogue is still open
        }
        // The words above may have ended the program already; "s" only runs if not.
        const RunResult r = RunDeck(p, words + "s\nx\n", 60);
        ExpectCleanEnd(r);
        for (const char* key : {"i", "o", "e", "mem"}) {
            const std::string v = ParamValue(p.Read("param.txt"), key);
            if (v.empty()) continue;   // not saved in this session
            const double d = std::strtod(v.c_str(), nullptr);
            EXPECT_TRUE(d >= 0 && d <= 2147483647.0) << key << " = " << v;
        }
        for (const char* key : {"nudge", "proll", "aud", "xfade", "tempo"}) {
            const std::string v = ParamValue(p.Read("param.txt"), key);
            if (!v.empty()) {
                EXPECT_TRUE(std::isfinite(std::strtod(v.c_str(), nullptr))) << key << " = " << v;
            }
        }
    }
}

// The same at the questions of a new project: counts are held to the tables,
// a rate no interface has is asked again, and the file written holds what ran.
TEST(ReliabilityBadInput, OverflowingNumbersInTheFirstRunQuestions) {
    ScratchProject p;
    const RunResult r =
        RunDeck(p, "c\n99999999999999999999\n-2147483649\n1e308\nnull\n99999999999\n-1\nnan\n2\nx\n");
    ExpectCleanEnd(r);
    const std::string params = p.Read("param.txt");
    ASSERT_FALSE(params.empty()) << r.out;
    for (const char* key : {"inputs", "outputs", "ch"}) {
        const long v = std::strtol(ParamValue(params, key).c_str(), nullptr, 10);
        EXPECT_TRUE(v >= 1 && v <= 256) << key << " = " << v;
    }
    EXPECT_EQ(ParamValue(params, "sr"), "48000");
}

namespace {
// Entries of the project whose name begins with `prefix`.
int CountNamed(const ScratchProject& p, const std::string& prefix) {
    int n = 0;
    if (DIR* dir = opendir(p.dir().c_str())) {
        while (dirent* e = readdir(dir)) n += std::string(e->d_name).compare(0, prefix.size(), prefix) == 0;
        closedir(dir);
    }
    return n;
}
}  // namespace

// A FIFO or a folder named as a track, a list or the target of a take is
// named in one line and left out: nothing waits on it, nothing replaces it.
TEST(ReliabilityBadInput, FifosAndFoldersAreLeftOut) {
    ScratchProject p;
    p.WriteParams("null", 48000, 1, 2, 2, 1024, "int\t0\no\t9216\n");
    ASSERT_EQ(mkfifo(p.Path("fifo.wav").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(p.Path("folder.wav").c_str(), 0755), 0);
    p.Write("good.wav", WaveBytes(1, 24, 48000, std::vector<int32_t>(4800, 1000)));
    p.Write("play.txt", "fifo.wav\nfolder.wav\n");
    p.Write("record.txt", "fifo.wav\n");
    p.Write("good.txt", "good.wav\n");
    const RunResult r = RunDeck(p, "p\nexp-i\nmixed\nc\nR\nins\nR\ncin\nR\nrep\nf\nx\n", 30);
    ExpectCleanEnd(r);
    EXPECT_NE(r.out.find("fifo.wav is not a regular file and is left out\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("folder.wav is not a regular file and is left out\n"), std::string::npos) << r.out;
    struct stat st;
    ASSERT_EQ(lstat(p.Path("fifo.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(p.Path("folder.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(p.Exists("mixed.wav"));
    EXPECT_EQ(CountNamed(p, "audio_ch_1_"), 3) << r.out;   // every take kept under its own name

    // The play list itself a FIFO: the run asks for another list.
    std::remove(p.Path("play.txt").c_str());
    ASSERT_EQ(mkfifo(p.Path("play.txt").c_str(), 0644), 0);
    const RunResult again = RunDeck(p, "p\ngood.txt\nx\n", 30);
    ExpectCleanEnd(again);
    EXPECT_NE(again.out.find("play.txt is not a regular file and is left out\n"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("Cannot find playlist file called play.txt\n"), std::string::npos) << again.out;
}
