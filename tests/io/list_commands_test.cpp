// list_commands_test.cpp: 'lp' and 'lr' typed at the prompt of the running program.
#include <gtest/gtest.h>

#include <string>

#include "support/project.h"

namespace {
const char* const kStatus = "Play: 0.00   Rec: 0.00   Stop: 0.00   Mem: 0.00\n";

struct Row {
    int mix;
    std::string dest1, dest3, dest4;
};

// Four tracks on a two-output interface; bus 1 holds channels 1 and 3, bus 2
// channel 4 (outputs 3 and 4, which the interface lacks).
TEST(IoListCommands, ListingsAtThePromptInEveryMixMode) {
    const Row rows[] = {
        {0, "Out 1", "Out (3)", "Out (4)"},
        {1, "Out 1 2", "Out 1 2 (3)", "Out 1 2 (4)"},
        {2, "Out 1 2 ", "Out 1 2 ", "Out (3 4) "},
        {3, "Out 1 2 ", "Out 1 2 ", "Bus 2 -> Out 1 2 "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mix);
        ScratchProject p;
        p.WriteParams("null", 48000, 2, 2, 4, 1024,
                      "int\t0\nmix\t" + std::to_string(r.mix) + "\nbus\t1\t1,3,\nbus\t2\t4,\n");
        p.Write("play.txt", "a.wav\n-\nlong_name_track.wav\n\nd.wav\n");
        p.Write("record.txt", "-\ntake_with_a_long_name.wav\nthird.wav\n");
        RunResult res = RunDeck(p, "lp x p c lr c x\n");
        EXPECT_EQ(res.status, 0) << res.err;
        const std::string lp = std::string("File: play.txt\nSource\t\t\tSolo\tDestination\n") +
                               "a.wav\t\toff\t" + r.dest1 + "\n" + "long_name_tr\t\toff\t" + r.dest3 + "\n" +
                               "d.wav\t\toff\t" + r.dest4 + "\n" + "-------------------------\n";
        const std::string lr =
            "File: record.txt\nSource\t\tStatus\t\tDestination\nIn 2\t\tARMED\t\ttake_with_a_long_name.wav\n"
            "-------------------------\n";
        const std::string wait = "Enter 'c' to continue\n";
        // "x" and "p" inside the pause are only answers to it: no exit, no run.
        const std::string expect = kStatus + lp + wait + kStatus + lr + wait + kStatus + "\n";
        ASSERT_GE(res.out.size(), expect.size()) << res.out;
        EXPECT_EQ(res.out.substr(res.out.size() - expect.size()), expect) << res.out;
        EXPECT_EQ(res.out.find("Playing..."), std::string::npos);
    }
}
}  // namespace
