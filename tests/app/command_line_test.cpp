// command_line_test.cpp: --help, --version and refused arguments, end to end:
// each prints, exits with its status and leaves the project folder untouched.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "support/project.h"

namespace {

// The names in a folder, "." and ".." left out.
std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

const char* const kUsageLine = "usage: tapedeck [--help | --version]\n";

TEST(AppCommandLine, ArgumentsPrintAndExitWithoutTouchingTheFolder) {
    enum Stream { kOut, kErr };
    enum Match { kWhole, kStart, kContains };
    struct Row {
        std::vector<std::string> args;
        int status;
        Stream stream;   // where the text goes; the other stream stays empty
        Match match;     // how `text` is found there
        std::string text;
    } rows[] = {
        {{"--help"}, 0, kOut, kStart, kUsageLine},
        {{"--help"}, 0, kOut, kContains, "multitrack recorder for the Linux console"},
        {{"--help"}, 0, kOut, kContains, "man tapedeck"},
        {{"--version"}, 0, kOut, kWhole, "tapedeck " TAPEDECK_VERSION "\n"},
        {{"-h"}, 2, kErr, kWhole, kUsageLine},
        {{"-V"}, 2, kErr, kWhole, kUsageLine},
        {{"--verbose"}, 2, kErr, kWhole, kUsageLine},
        {{"--version=2"}, 2, kErr, kWhole, kUsageLine},
        {{"--HELP"}, 2, kErr, kWhole, kUsageLine},
        {{"x"}, 2, kErr, kWhole, kUsageLine},      // a command word is no argument
        {{"demo"}, 2, kErr, kWhole, kUsageLine},   // nor is a project folder
        {{""}, 2, kErr, kWhole, kUsageLine},
        {{"--"}, 2, kErr, kWhole, kUsageLine},
        {{"--help", "--version"}, 2, kErr, kWhole, kUsageLine},
        {{"--version", "extra"}, 2, kErr, kWhole, kUsageLine},
    };
    for (const Row& r : rows) {
        std::string shown;
        for (const std::string& a : r.args) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        ScratchProject p;
        // Had the deck started, these words would answer the new-project
        // questions and leave param.txt and the two lists behind.
        const RunResult run = RunDeckWithArgs(p, r.args, "c 2 2 2 null 1 x\n", 20);
        EXPECT_EQ(run.status, r.status) << run.out << run.err;
        const std::string& text = r.stream == kOut ? run.out : run.err;
        const std::string& other = r.stream == kOut ? run.err : run.out;
        switch (r.match) {
            case kWhole: EXPECT_EQ(text, r.text); break;
            case kStart: EXPECT_EQ(text.rfind(r.text, 0), 0u) << text; break;
            case kContains: EXPECT_NE(text.find(r.text), std::string::npos) << text; break;
        }
        EXPECT_EQ(other, "");
        EXPECT_EQ(FolderEntries(p.dir()), std::vector<std::string>{});
    }
}

}  // namespace
