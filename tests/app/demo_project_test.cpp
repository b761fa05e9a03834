// demo_project_test.cpp: scripts/make_demo.sh, which `make run` starts the demo
// with: the files it lays out, and the one line it prints.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/project.h"

namespace {

std::string BuildDir() {
    const std::string bin = TAPEDECK_BIN;
    return bin.substr(0, bin.rfind('/'));
}

// Runs the script for a demo in `dir`; returns what it printed.
std::string MakeDemo(const std::string& dir) {
    const std::string out = dir + ".out";
    const std::string cmd = "bash " + ShellQuote(std::string(TAPEDECK_SOURCE_DIR) + "/scripts/make_demo.sh") + " " +
                            ShellQuote(BuildDir()) + " " + ShellQuote(dir) + " >" + ShellQuote(out) + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return Slurp(out);
}

TEST(DemoProject, TheArmedVocalTrackPlaysOnTheChannelOfItsInput) {
    ScratchProject p;
    const std::string demo = p.dir() + "/demo";
    const std::regex starting("Starting tapedeck in " + p.dir() + "/demo/ \\(on the (null|default) device; 'x' leaves\\)\n");
    for (int run = 0; run < 2; ++run) {   // a second run keeps the files and says the same one line
        SCOPED_TRACE(run);
        const std::string said = MakeDemo(demo);
        EXPECT_TRUE(std::regex_match(said, starting)) << said;
    }
    EXPECT_EQ(Slurp(demo + "/play.txt"), "vocal.wav\ntone_a.wav\ntone_b.wav\ntone_c.wav\n");
    EXPECT_EQ(Slurp(demo + "/record.txt"), "vocal.wav\n-\n");
    const std::string vocal = Slurp(demo + "/vocal.wav"), tone = Slurp(demo + "/tone_a.wav");
    ASSERT_GT(tone.size(), 44u);
    ASSERT_EQ(vocal.size(), tone.size());
    EXPECT_EQ(vocal.substr(0, 44), tone.substr(0, 44));
    EXPECT_EQ(vocal.substr(44), std::string(vocal.size() - 44, '\0'));   // silence to splice into
}

}  // namespace
