// kill_leftovers_test.cpp: what a kill in the middle of a backup or an export
// leaves, and what the next start makes of it and of the temporary files of
// take operations.
//
// The kill is placed by a file size limit whose signal is left to end the
// process: the write that reaches the limit kills it on the spot, half way
// through the copy or the export.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/leftovers.h"
#include "deck_under_fault.h"
#include "support/console_session.h"
#include "support/project.h"
#include "support/scratch_folder.h"
#include "takes/take_files.h"

namespace {
constexpr int kRate = 48000;

class KillLeftovers : public ScratchFolderTest {};

// Runs COPY_FILE in a child that a write beyond `limit` bytes kills. The
// child's signal, or -1 when it was not killed.
int KilledBackup(int32_t stamp, const char* name, long limit) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        setrlimit(RLIMIT_FSIZE, &r);
        COPY_FILE(stamp, name);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}
}  // namespace

// A backup killed half way never stands under the backup's name; the next
// start removes the cut copy with one line that names the backup.
TEST_F(KillLeftovers, KilledBackupLeavesNoCutBackup) {
    const std::string track = WaveBytes(1, 24, kRate, Ramp(40000, -20000));   // 120,044 bytes
    Write("bass.wav", track);
    ASSERT_EQ(KilledBackup(77, "bass.wav", 40000), SIGXFSZ) << "the copy was not cut off";
    EXPECT_FALSE(Exists("bass_bkup_77.wav")) << "a cut copy stands under the backup's name";
    EXPECT_TRUE(Read("bass.wav") == track) << "the track changed";
    {
        ConsoleSession console("");
        EXPECT_EQ(RemoveLeftovers(), 1);
        EXPECT_EQ(console.Output(),
                  "Removed .tapedeck-backup-bass_bkup_77.wav: the backup bass_bkup_77.wav was cut short and "
                  "never finished\n");
    }
    EXPECT_FALSE(Exists(".tapedeck-backup-bass_bkup_77.wav"));
    // The same backup without the kill takes its name, whole.
    ConsoleSession console("");
    EXPECT_EQ(COPY_FILE(77, "bass.wav"), 1);
    EXPECT_TRUE(Read("bass_bkup_77.wav") == track) << "the backup is not the track";
    EXPECT_FALSE(Exists(".tapedeck-backup-bass_bkup_77.wav"));
}

// An export killed half way leaves an earlier export of that name as it was;
// the next start removes the cut file and names the export in one line.
TEST(KillLeftoversAtStart, KilledExportKeepsTheEarlierFileAndIsNamed) {
    struct Row {
        const char* kind;
        std::vector<std::string> outputs;
    };
    const Row rows[] = {
        {"exp-i", {"mix.wav"}},
        {"exp-s", {"mix_L.wav", "mix_R.wav"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        ScratchProject p;
        p.WriteParams("null", kRate, 2, 2, 2, 1024);
        p.Write("record.txt", "");
        p.Write("play.txt", "a.wav\n");
        p.Write("a.wav", WaveBytes(1, 24, kRate, Ramp(2 * kRate, 1000)));
        const std::string earlier = WaveBytes(2, 24, kRate, Ramp(600, 5));
        for (const std::string& o : row.outputs) p.Write(o, earlier);
        // Two seconds: 288,000 or 2 x 144,000 bytes of audio; the limit stops it at 100,000.
        std::string words = "o\n2\n" + std::string(row.kind) + "\nmix\n";
        for (size_t k = 0; k < row.outputs.size(); ++k) words += "w\n";
        words += "c\nx\n";
        const RunResult killed = fault::RunDeckUnder(p, words, fault::FileSizeLimit(100000, true));
        ASSERT_EQ(killed.status, 128 + SIGXFSZ) << killed.out << killed.err;
        for (const std::string& o : row.outputs) EXPECT_TRUE(p.Read(o) == earlier) << o << " is not the earlier file";

        const RunResult next = RunDeck(p, "x\n");
        EXPECT_EQ(next.status, 0) << next.out << next.err;
        const std::string line = "Removed .tapedeck-export-" + row.outputs[0] + ": the export to " + row.outputs[0] +
                                 " was cut short and never finished\n";
        EXPECT_EQ(Count(next.out, line), 1) << next.out;
        for (const std::string& o : row.outputs) {
            EXPECT_FALSE(p.Exists(".tapedeck-export-" + o));
            EXPECT_TRUE(p.Read(o) == earlier) << o << " is not the earlier file";
        }
    }
}

// Start-up removes the temporary files of take operations in one line, and
// only regular files of those names.
TEST(KillLeftoversAtStart, TemporaryFilesGoInOneLine) {
    struct Row {
        const char* name;
        std::vector<std::string> files;   // regular files made before the start
        bool linkToTrack;                 // xfade_temp2.wav is a symlink to track.wav
        const char* line;                 // "" when none is expected
    };
    const Row rows[] = {
        {"all three", {"temp_pad.wav", "xfade_temp1.wav", "xfade_temp2.wav"}, false,
         "Removed temp_pad.wav, xfade_temp1.wav, xfade_temp2.wav, left by a take operation that was cut short\n"},
        {"pad only", {"temp_pad.wav"}, false, "Removed temp_pad.wav, left by a take operation that was cut short\n"},
        {"a symlink stays", {"xfade_temp1.wav"}, true,
         "Removed xfade_temp1.wav, left by a take operation that was cut short\n"},
        {"none", {}, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchProject p;
        p.WriteParams("null", kRate, 2, 2, 2, 1024);
        p.Write("record.txt", "");
        p.Write("play.txt", "");
        const std::string track = WaveBytes(1, 24, kRate, Ramp(3000, 9));
        p.Write("track.wav", track);
        p.Write("temp_data.wav", track);   // never written by tapedeck: not its to remove
        for (const std::string& f : row.files) p.Write(f, WaveBytes(1, 24, kRate, Ramp(500, 1)));
        if (row.linkToTrack) {
            ASSERT_EQ(symlink("track.wav", p.Path("xfade_temp2.wav").c_str()), 0);
        }
        const RunResult r = RunDeck(p, "x\n");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(Count(r.out, "left by a take operation"), *row.line ? 1 : 0) << r.out;
        if (*row.line) {
            EXPECT_NE(r.out.find(row.line), std::string::npos) << r.out;
        }
        for (const std::string& f : row.files) EXPECT_FALSE(p.Exists(f)) << f;
        EXPECT_EQ(p.Exists("xfade_temp2.wav"), row.linkToTrack);
        EXPECT_TRUE(p.Read("track.wav") == track) << "the symlink's target changed";
        EXPECT_TRUE(p.Read("temp_data.wav") == track) << "temp_data.wav changed";
    }
}
