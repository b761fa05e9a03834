// file_edge.cpp: the header layout of open files, positioned reads, writes and copies, reporting renames and removes.
#include "takes/file_edge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/regular_file.h"
#include "io/wave_header.h"

namespace {
const char* const kMsgRenameFailed = "Can't rename %s to %s: %s\n";
const char* const kMsgRenameTaken = "Can't rename %s to %s: a file of that name exists\n";
const char* const kMsgRemoveFailed = "Can't remove %s: %s\n";
const char* const kMsgRenamed = "%s renamed to %s\n";
const char* const kMsgRemoved = "%s deleted\n";

constexpr int64_t kQuickScanBytes = 512;          // tapedeck's own files have "fmt " at 12, "data" at 36
constexpr int64_t kWindowBytes = static_cast<int64_t>(kHeadReadBytes);
constexpr size_t kCopyBlockBytes = 65536;         // fixed block for copies outside the kernel
constexpr int64_t kKernelCopyBytes = 8 << 20;     // one kernel copy between progress lines

}  // namespace

// Uses pread, so the descriptor's own file position stays where it was. A read error ends the loop
// just as the end of the file does, so callers see only a short count.
int64_t ReadAt(int fd, unsigned char* buf, int64_t n, int64_t offset) {
    int64_t got = 0;
    while (got < n) {
        // Each retry asks for the rest alone: if 512 bytes are wanted and 300 arrive, the next
        // call reads 212 at offset + 300.
        const ssize_t r = pread(fd, buf + got, static_cast<size_t>(n - got), offset + got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += r;
    }
    return got;
}

// On 0, part of the span may already be written. errno is left as pwrite set it, and the splice
// code prints it. An n of 0 writes nothing and returns 1.
int WriteAt(int fd, const unsigned char* buf, int64_t n, int64_t offset) {
    int64_t put = 0;
    while (put < n) {
        const ssize_t r = pwrite(fd, buf + put, static_cast<size_t>(n - put), offset + put);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return 0;
        put += r;
    }
    return 1;
}

// A result of 1 doesn't promise that a data chunk was found, so callers test dataTag themselves.
// On 0, *out is not written.
int ReadWaveLayout(int fd, WaveLayout* out) {
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    const int64_t size = static_cast<int64_t>(st.st_size);
    // A short first read serves ordinary files; only a file with large chunks
    // before its audio costs the whole 128 KiB window.
    unsigned char quick[kQuickScanBytes];
    const int64_t n = ReadAt(fd, quick, kQuickScanBytes, 0);
    // Fewer than 512 bytes means the read reached the end, as with a 300-byte file, so the larger
    // window would show nothing new.
    if (ReadLayoutHead(quick, static_cast<size_t>(n), size, out) || n < kQuickScanBytes) return 1;
    std::vector<unsigned char> window(static_cast<size_t>(kWindowBytes));
    // Starts again at offset 0 because the reader takes the head of the file as a whole, not a
    // continuation.
    const int64_t m = ReadAt(fd, window.data(), kWindowBytes, 0);
    ReadLayoutHead(window.data(), static_cast<size_t>(m), size, out);
    return 1;
}

int CopyRange(int from, int64_t fromOffset, int to, int64_t toOffset, int64_t n, Progress* progress) {
    // copy_file_range advances both offsets through these pointers by what it copied, so the loop
    // by hand resumes exactly where the kernel stopped. If 20 MiB stop after the first 8, it
    // carries on with 12 MiB left.
    off64_t in = fromOffset, outOff = toOffset;
    int64_t left = n;
    while (left > 0) {
        const int64_t step = left < kKernelCopyBytes ? left : kKernelCopyBytes;
        const ssize_t r = copy_file_range(from, &in, to, &outOff, static_cast<size_t>(step), 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;   // not supported here, or the source ended: finish by hand
        left -= r;
        if (progress) AdvanceProgress(progress, r);
    }
    if (left == 0) return 1;
    std::vector<unsigned char> block(kCopyBlockBytes);
    while (left > 0) {
        const int64_t want = left < static_cast<int64_t>(kCopyBlockBytes) ? left : static_cast<int64_t>(kCopyBlockBytes);
        const int64_t got = ReadAt(from, block.data(), want, in);
        // A source that ends before n bytes makes the copy fail; what was copied up to then stays
        // in the target.
        if (got <= 0) return 0;
        if (!WriteAt(to, block.data(), got, outOff)) return 0;
        in += got;
        outOff += got;
        left -= got;
        if (progress) AdvanceProgress(progress, got);
    }
    return 1;
}

int WriteZeros(int fd, int64_t offset, int64_t n, Progress* progress) {
    static const unsigned char kZeros[kCopyBlockBytes] = {};
    while (n > 0) {
        // 150,000 bytes go out as 65,536, 65,536 and 18,928.
        const int64_t step = n < static_cast<int64_t>(kCopyBlockBytes) ? n : static_cast<int64_t>(kCopyBlockBytes);
        if (!WriteAt(fd, kZeros, step, offset)) return 0;
        offset += step;
        n -= step;
        if (progress) AdvanceProgress(progress, step);
    }
    return 1;
}

int FileReadable(const char* name) {
    const int fd = OpenRegular(name, O_RDONLY);
    if (fd < 0) return 0;
    close(fd);
    return 1;
}

// lstat doesn't follow links, so a symlink whose target is gone still counts as existing.
// SpliceTake relies on this to tell an unreadable track from one that isn't there.
int NameExists(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0 ? 1 : 0;
}

int RenameQuietly(const char* from, const char* to) {
    if (std::rename(from, to) == 0) return 1;
    std::printf(kMsgRenameFailed, from, to, std::strerror(errno));
    return 0;
}

int RenameReporting(const char* from, const char* to) {
    if (!RenameQuietly(from, to)) return 0;
    std::printf(kMsgRenamed, from, to);
    return 1;
}

int RenameNoReplace(const char* from, const char* to) {
    // Must come before the existence check, which would find the file itself and refuse. Only the
    // spelling is compared, so ./v.wav and v.wav count as different names here.
    if (std::strcmp(from, to) == 0) return 1;
    if (NameExists(to)) {
        std::printf(kMsgRenameTaken, from, to);
        return 0;
    }
    return RenameReporting(from, to);
}

int RemoveReporting(const char* name) {
    if (std::remove(name) == 0) {
        std::printf(kMsgRemoved, name);
        return 1;
    }
    std::printf(kMsgRemoveFailed, name, std::strerror(errno));
    return 0;
}
