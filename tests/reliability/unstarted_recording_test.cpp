// unstarted_recording_test.cpp: a recording that does not start leaves no take
// file and no journal behind, whatever ends it before it rolls.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "deck_under_fault.h"
#include "support/project.h"
#include "support/terminal_deck.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAPEDECK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAPEDECK_TEST_ASAN 1
#endif
#endif

namespace {
// Two inputs; input 2's take name with r_a/R_a is in use already.
void TwoInputProject(const ScratchProject& p) {
    p.WriteParams("null", 48000, 2, 2, 2, 1024, "int\t0\no\t96000\n");
    p.Write("record.txt", "v1.wav\nv2.wav\n");
    p.Write("play.txt", "-\n");
    p.Write("v2_a.wav", "an earlier take");
}

// How many names in the project begin with `prefix`.
int CountNamed(const ScratchProject& p, const std::string& prefix) {
    int n = 0;
    if (DIR* dir = opendir(p.dir().c_str())) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) ++n;
        closedir(dir);
    }
    return n;
}

// 16 channels at 48 kHz: a 30-second ring each way is 2 x 66 MB, more than an
// address space of 100 MB holds beside the program.
constexpr const char* kSmallAddressSpace = "ulimit -v 100000; ";   // KiB
void RingProject(const ScratchProject& p, const std::string& dbuf) {
    p.WriteParams("null", 48000, 2, 2, 16, 1024, "int\t0\no\t8192\ndbuf\t" + dbuf + "\n");
    p.Write("record.txt", "a.wav\nb.wav\n");
    p.Write("play.txt", "-\n");
}
}  // namespace

// The name question is the last thing read (end of input or Ctrl-C): no file of
// the recording was made before it, so none is left, and the file asked about
// is untouched.
TEST(ReliabilityUnstartedRecording, NameQuestionLeftUnansweredLeavesNoTake) {
    struct Row {
        const char* name;
        const char* key;
    };
    const Row rows[] = {{"end of input", "\x04"}, {"Ctrl-C", "\x03"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchProject p;
        TwoInputProject(p);
        TerminalDeck deck(p);
        ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
        deck.Type("R_a\n");
        ASSERT_TRUE(deck.WaitFor("The file named v2_a.wav already exists!")) << deck.screen();
        ASSERT_TRUE(deck.WaitForReading()) << deck.screen();
        deck.Type(row.key);
        EXPECT_EQ(deck.Finish(), 0) << deck.screen();
        EXPECT_FALSE(p.Exists("v1_a.wav")) << "input 1's take was made before input 2's name was settled";
        EXPECT_EQ(p.Read("v2_a.wav"), "an earlier take");
        EXPECT_FALSE(p.Exists(".tapedeck-journal"));
    }
}

// Rings that cannot be had refuse the run before any take is made, in one line
// that names what they need and the largest dbuf that fits; that dbuf records
// under the same limit, and one a little larger is refused again.
TEST(ReliabilityUnstartedRecording, RingsThatDoNotFitRefuseTheRun) {
#ifdef TAPEDECK_TEST_ASAN
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address space limit";
#endif
    ScratchProject p;
    RingProject(p, "30");
    const RunResult refused = fault::RunDeckUnder(p, "r\nx\n", kSmallAddressSpace);
    ASSERT_EQ(refused.status, 0) << refused.out << refused.err;
    const std::string head = "The run does not start: dbuf 30.00 s needs 132 MB of memory for its disk rings; "
                             "the largest dbuf that fits is ";
    const size_t at = refused.out.find(head);
    ASSERT_NE(at, std::string::npos) << refused.out;
    EXPECT_EQ(Count(refused.out, "The run does not start"), 1) << refused.out;
    EXPECT_EQ(CountNamed(p, "audio_ch_"), 0) << refused.out;
    EXPECT_FALSE(p.Exists(".tapedeck-journal"));
    const double fits = std::strtod(refused.out.c_str() + at + head.size(), nullptr);
    ASSERT_GE(fits, 0.25) << refused.out;
    ASSERT_LT(fits, 30.0) << refused.out;

    char text[32];
    std::snprintf(text, sizeof text, "%.2f", fits);
    RingProject(p, text);
    const RunResult recorded = fault::RunDeckUnder(p, "r\nstp\nx\n", kSmallAddressSpace);
    EXPECT_EQ(recorded.status, 0) << recorded.out << recorded.err;
    EXPECT_EQ(Count(recorded.out, "The run does not start"), 0) << "dbuf " << text << "\n" << recorded.out;
    EXPECT_EQ(CountNamed(p, "audio_ch_"), 2) << recorded.out;

    std::snprintf(text, sizeof text, "%.2f", fits + 1.0);
    RingProject(p, text);
    const RunResult larger = fault::RunDeckUnder(p, "r\nx\n", kSmallAddressSpace);
    EXPECT_EQ(larger.status, 0) << larger.out << larger.err;
    EXPECT_EQ(Count(larger.out, "The run does not start"), 1) << "dbuf " << text << "\n" << larger.out;
}
