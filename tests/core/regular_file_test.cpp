// regular_file_test.cpp: user-named files open only when they are regular
// files, and the open never waits on a FIFO or a device.
#include "core/regular_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/scratch_folder.h"

namespace {

using CoreRegularFile = ScratchFolderTest;

// Rows cover reading, writing and creating flags, since a refusal must not depend on how the file
// is opened.
TEST_F(CoreRegularFile, OnlyRegularFilesOpen) {
    Write("track.wav", "RIFF");
    // Nothing holds the other end of this FIFO, so an ordinary blocking open for reading or
    // writing would hang the test.
    ASSERT_EQ(mkfifo("fifo.wav", 0644), 0);
    ASSERT_EQ(mkdir("folder.wav", 0755), 0);
    ASSERT_EQ(symlink("track.wav", "link.wav"), 0);
    // Links are judged by their target: link.wav leads to a regular file and opens, while this one
    // leads to a device and is refused.
    ASSERT_EQ(symlink("/dev/null", "device.wav"), 0);
    struct Row {
        const char* name;
        int flags;
        // The descriptor's number can't be known beforehand, so 1 only marks success and the loop
        // then checks for fd >= 0.
        int result;   // 1 = a descriptor, else the return value
        const char* printed;
    } rows[] = {
        {"track.wav", O_RDONLY, 1, ""},
        {"link.wav", O_RDWR, 1, ""},
        {"missing.wav", O_RDONLY, -1, ""},
        {"fifo.wav", O_RDONLY, kNotRegularFile, "fifo.wav is not a regular file and is left out\n"},
        {"fifo.wav", O_WRONLY | O_CREAT | O_TRUNC, kNotRegularFile, "fifo.wav is not a regular file and is left out\n"},
        {"folder.wav", O_RDONLY, kNotRegularFile, "folder.wav is not a regular file and is left out\n"},
        {"folder.wav", O_WRONLY | O_CREAT | O_APPEND, kNotRegularFile,
         "folder.wav is not a regular file and is left out\n"},
        {"device.wav", O_RDWR, kNotRegularFile, "device.wav is not a regular file and is left out\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.name << " flags " << r.flags);
        testing::internal::CaptureStdout();
        const int fd = OpenRegular(r.name, r.flags);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.printed);
        if (r.result == 1) {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);   // back to an ordinary blocking descriptor
            close(fd);
        } else {
            EXPECT_EQ(fd, r.result);
        }
    }
    EXPECT_EQ(Read("track.wav"), "RIFF");

    // One flag serves all three calls without a reset in between, so the successful open must
    // itself clear the true left by the FIFO.
    bool notRegular = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(FopenRegular("fifo.wav", "rb", &notRegular), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(notRegular);
    std::FILE* f = FopenRegular("track.wav", "ab", &notRegular);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(notRegular);
    std::fputs("more", f);
    // Closing flushes the buffered text; reading the file earlier could miss "more".
    std::fclose(f);
    EXPECT_EQ(Read("track.wav"), "RIFFmore");
    EXPECT_EQ(FopenRegular("missing.wav", "rb", &notRegular), nullptr);
    // A missing file and a refused one both return null; only this flag tells them apart.
    EXPECT_FALSE(notRegular);
}

}  // namespace
