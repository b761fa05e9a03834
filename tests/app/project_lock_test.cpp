// project_lock_test.cpp: a second tapedeck in one project folder stops before it touches anything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/project.h"

namespace {

// 1 when some process holds the lock on the folder (tried and dropped at once).
bool FolderLocked(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

template <typename Ready>
bool WaitFor(Ready ready) {
    for (int i = 0; i < 1000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The first tapedeck waits on a pipe for its words; a second one started in the
// same folder names the folder, ends with status 1 and creates nothing. Once
// the first has ended, the folder is free again.
TEST(AppProjectLock, SecondProcessInTheSameFolderStops) {
    ScratchProject first;
    first.WriteParams("null", 48000, 2, 2, 2, 1024);
    first.Write("play.txt", "-\n");
    first.Write("record.txt", "-\n");
    const std::string fifo = first.home() + "/words";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string cmd = "cd " + ShellQuote(first.dir()) + " && HOME=" + ShellQuote(first.home()) +
                            " timeout -k 5 60 " + ShellQuote(TAPEDECK_BIN) + " <" + ShellQuote(fifo) +
                            " >" + ShellQuote(first.home() + "/first.out") + " 2>&1 &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const int words = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(words, 0);
    // It locks the folder before it prints anything. (Probing the lock before
    // then could take it for a moment and turn the first one away.)
    ASSERT_TRUE(WaitFor([&] { return !Slurp(first.home() + "/first.out").empty(); }))
        << "the first tapedeck never started";
    EXPECT_TRUE(FolderLocked(first.dir()));

    // The second one runs in the same folder: a fresh project would ask
    // questions and write param.txt and the lists; none of that happens.
    ASSERT_EQ(std::remove(first.Path("param.txt").c_str()), 0);
    ASSERT_EQ(std::remove(first.Path("play.txt").c_str()), 0);
    ASSERT_EQ(std::remove(first.Path("record.txt").c_str()), 0);
    const RunResult r = RunDeck(first, "c 2 2 2 null 2 x\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tapedeck is already running in " + first.dir() + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(first.Exists("param.txt"));
    EXPECT_FALSE(first.Exists("play.txt"));
    EXPECT_FALSE(first.Exists("record.txt"));

    ASSERT_EQ(write(words, "x\n", 2), 2);
    close(words);
    EXPECT_TRUE(WaitFor([&] { return !FolderLocked(first.dir()); })) << "the first tapedeck did not end";
}

// Another folder is another project: both run.
TEST(AppProjectLock, OtherFoldersAreFree) {
    ScratchProject a, b;
    const int fd = open(a.dir().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    b.WriteParams("null", 48000, 2, 2, 2, 1024);
    b.Write("play.txt", "-\n");
    b.Write("record.txt", "-\n");
    const RunResult r = RunDeck(b, "x\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    close(fd);
}

}  // namespace
