// history_file_test.cpp: the typed-lines history: its text reads and writes as
// the line editor's own does, and its file is used only while it is a regular
// file of the folder, replaced whole.
#include "core/history_file.h"

#include <editline/readline.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace {

using Lines = std::vector<std::string>;

// Lines with every byte class that needs care: blanks, a backslash, UTF-8,
// control bytes, a word that looks like an escape.
const Lines kAwkward = {"lp c", "a\\b\ttab \xc3\xa9 x", std::string("\x01\x1b[A\x7f"), "\\040 \\M-x", "r_take"};

TEST(CoreHistoryText, Rows) {
    struct Row {
        const char* what;
        std::string text;
        Lines lines;
    } rows[] = {
        {"written by the line editor", "_HiStOrY_V2_\nlp\\040c\na\\134b\\011tab\\040\\M-C\\M-)\\040x\nr_take\n",
         {"lp c", "a\\b\ttab \xc3\xa9 x", "r_take"}},
        {"control forms", "_HiStOrY_V2_\n\\^A\\M^B\\^?\\M-^\n", {"\x01\x82\x7f\xde"}},
        {"a backslash that starts no escape stays", "_HiStOrY_V2_\na\\q\\\nb\\\\\n", {"a\\q\\", "b\\"}},
        {"plain lines: nothing is decoded, empty lines are no entries", "lp c\n\nx\\040\n", {"lp c", "x\\040"}},
        {"no newline at the end", "_HiStOrY_V2_\np", {"p"}},
        {"nothing", "", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(HistoryLines(r.text), r.lines);
    }
    EXPECT_EQ(HistoryText({"lp c", "a\\b"}), "_HiStOrY_V2_\nlp\\040c\na\\134b\n");
    EXPECT_EQ(HistoryLines(HistoryText(kAwkward)), kAwkward);
}

TEST(CoreHistoryText, KeepsTheNewestLines) {
    Lines many;
    for (int i = 0; i < kHistoryLines + 5; ++i) many.push_back("w" + std::to_string(i));
    const Lines kept = HistoryLines(HistoryText(many));
    ASSERT_EQ(kept.size(), static_cast<size_t>(kHistoryLines));
    EXPECT_EQ(kept.front(), "w5");
    EXPECT_EQ(kept.back(), many.back());
}

using CoreHistoryFile = ScratchFolderTest;

// The line editor reads what we write, and we read what it writes, the same lines.
TEST_F(CoreHistoryFile, TextIsTheLineEditorsOwn) {
    using_history();
    clear_history();
    for (const std::string& line : kAwkward) add_history(line.c_str());
    ASSERT_EQ(write_history("theirs"), 0);
    EXPECT_EQ(HistoryLines(Read("theirs")), kAwkward);

    clear_history();
    Write("ours", HistoryText(kAwkward));
    ASSERT_EQ(read_history("ours"), 0);
    Lines read;
    for (int i = 0; i < history_length; ++i)
        if (HIST_ENTRY* e = history_get(history_base + i)) read.push_back(e->line);
    clear_history();
    EXPECT_EQ(read, kAwkward);
}

// What stands at the history's name decides whether it is read and written;
// nothing reached through it, and nothing standing there that is no regular
// file, is ever touched.
TEST_F(CoreHistoryFile, OnlyARegularFileOfTheFolderIsReadAndReplaced) {
    ASSERT_EQ(mkdir("outside", 0755), 0);
    const std::string outside = dir() + "/outside/precious.txt";
    const std::string kPrecious = "a file of someone else's\n";
    struct Row {
        const char* what;
        void (*make)(const std::string& outside);
        int loaded;
        Lines lines;
        const char* printed;
        bool replaced;   // the history holds the saved lines afterwards
    } rows[] = {
        {"none yet", [](const std::string&) {}, 1, {}, "", true},
        {"a regular file", [](const std::string&) { Write(kHistoryFile, "_HiStOrY_V2_\nlp\\040c\n"); }, 1,
         {"lp c"}, "", true},
        {"a symlink to a file outside",
         [](const std::string& o) { ASSERT_EQ(symlink(o.c_str(), kHistoryFile), 0); }, 0, {},
         ".tapedeck_history is not a regular file and is left out\n", false},
        {"a symlink to nothing yet",
         [](const std::string& o) { ASSERT_EQ(symlink((o + ".new").c_str(), kHistoryFile), 0); }, 0, {},
         ".tapedeck_history is not a regular file and is left out\n", false},
        {"a FIFO", [](const std::string&) { ASSERT_EQ(mkfifo(kHistoryFile, 0644), 0); }, 0, {},
         ".tapedeck_history is not a regular file and is left out\n", false},
        {"a folder", [](const std::string&) { ASSERT_EQ(mkdir(kHistoryFile, 0755), 0); }, 0, {},
         ".tapedeck_history is not a regular file and is left out\n", false},
        {"a regular file, with a symlink out where the new one is written",
         [](const std::string& o) {
             Write(kHistoryFile, "x\n");
             ASSERT_EQ(symlink(o.c_str(), ".tapedeck_history.new"), 0);
         },
         1, {"x"}, "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RemoveMatching(".tapedeck_history*");
        rmdir(kHistoryFile);
        Write(outside, kPrecious);
        r.make(outside);
        struct stat before {};
        lstat(kHistoryFile, &before);

        Lines lines = {"stale"};
        testing::internal::CaptureStdout();
        EXPECT_EQ(LoadHistory(kHistoryFile, &lines), r.loaded);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.printed);
        EXPECT_EQ(lines, r.lines);

        const Lines saved = {"lp c", "x"};
        EXPECT_EQ(SaveHistory(kHistoryFile, saved), r.replaced ? 1 : 0);
        struct stat after {};
        ASSERT_EQ(lstat(kHistoryFile, &after), 0);
        if (r.replaced) {
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(HistoryLines(Read(kHistoryFile)), saved);
            EXPECT_EQ(after.st_mode & 0777, 0600u);
        } else {
            EXPECT_EQ(after.st_mode, before.st_mode) << "what stood there was replaced";
        }
        EXPECT_FALSE(Exists(".tapedeck_history.new"));
        EXPECT_EQ(Read(outside), kPrecious);
        EXPECT_FALSE(Exists(outside + ".new"));
    }
}

}  // namespace
