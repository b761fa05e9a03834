// project_faults_test.cpp: a save cut short, and a project the program may not write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "deck_under_fault.h"
#include "support/project.h"

namespace {
// Enough channels that the complete settings file is longer than the size limit
// of the save tests (one `v` and one `p` line per channel).
void LargeSettingsProject(const ScratchProject& p) {
    p.WriteParams("null", 48000, 2, 2, 64, 1024, "clock\tsc\nmeter\t-40\n");
}

// Shell text that runs the program as an unprivileged user when the tests run
// as root (root ignores file permissions); empty otherwise.
std::string AsUnprivilegedUser() {
    return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
}
}  // namespace

// The save is cut off by the end of the process in the middle of its write:
// param.txt is still the old file, byte for byte, and the next start reads it.
TEST(ReliabilityProjectFaults, KillDuringSaveLeavesParamFileWhole) {
    ScratchProject p;
    LargeSettingsProject(p);
    const std::string before = p.Read("param.txt");
    const RunResult r = fault::RunDeckUnder(p, "s\nx\n", fault::FileSizeLimit(1024, /*killAtLimit=*/true));
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << "the save should have been cut off\n" << r.out;
    EXPECT_EQ(p.Read("param.txt"), before);
    const RunResult again = RunDeck(p, "s\nx\n");
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(p.Read("param.txt").find("meter\t-40"), std::string::npos) << p.Read("param.txt");
}

// A save on a full disk says so, keeps the old file and lets the session go on.
TEST(ReliabilityProjectFaults, SaveOnFullDiskKeepsOldFileAndSays) {
    ScratchProject p;
    LargeSettingsProject(p);
    const std::string before = p.Read("param.txt");
    const RunResult r = fault::RunDeckUnder(p, "s\nx\n", fault::FileSizeLimit(1024));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Could not write param.txt"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Stored Settings"), std::string::npos) << r.out;
    EXPECT_EQ(p.Read("param.txt"), before);
}

// A project folder nobody may write: saving and recording are refused with a
// message naming the file, nothing in the folder changes, and the session ends
// normally.
TEST(ReliabilityProjectFaults, ReadOnlyProjectGivesMessagesNotCrashes) {
    ScratchProject p;
    p.WriteParams("null", 48000, 2, 2, 2, 1024);
    p.Write("record.txt", "a.wav\nb.wav\n");
    p.Write("play.txt", "-\n");
    const std::string before = p.Read("param.txt");
    // The unprivileged user must reach the folders; the project itself is read only.
    const std::string root = p.dir().substr(0, p.dir().rfind('/'));
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chmod(p.home().c_str(), 0777), 0);
    for (const char* f : {"param.txt", "record.txt", "play.txt"}) ASSERT_EQ(chmod(p.Path(f).c_str(), 0444), 0);
    ASSERT_EQ(chmod(p.dir().c_str(), 0555), 0);
    const RunResult r = fault::RunDeckUnder(p, "s\no\n1\nR\nstp\nx\n", "", AsUnprivilegedUser());
    chmod(p.dir().c_str(), 0755);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Could not write param.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Can't create wave file"), std::string::npos) << r.out;
    EXPECT_EQ(p.Read("param.txt"), before);
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

// No armed input gets its take file (every write fails): the recording does not
// roll, one line says why, no take dialogue is offered, and the session goes on.
TEST(ReliabilityProjectFaults, NoTakeFileMeansNoRecording) {
    ScratchProject p;
    p.WriteParams("null", 48000, 2, 2, 2, 1024, "o\t48128\n");
    p.Write("record.txt", "a.wav\nb.wav\n");
    p.Write("play.txt", "-\n");
    const RunResult r = fault::RunDeckUnder(p, "R\nlr\nx\n", fault::FileSizeLimit(0));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("No take file could be created; the recording does not start\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Recording finished"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Recording..."), std::string::npos) << r.out;
}
