// regular_file.cpp: opening user-named files without blocking, regular files only.
#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// OpenRegular opens without waiting, then checks the type of what it opened and closes anything
// but a regular file. FopenRegular turns a stdio mode into open flags, calls OpenRegular and wraps
// the descriptor in a stream. ExistsButNotRegular checks a name with stat and opens nothing.
const char* const kMsgNotRegular = "%s is not a regular file and is left out\n";

int RefuseName(const char* path) {
    std::printf(kMsgNotRegular, path);
    return kNotRegularFile;
}
}  // namespace

int OpenRegular(const char* path, int flags, mode_t mode) {
    // O_NONBLOCK: opening a FIFO or a device never waits for the other end.
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        // A FIFO nobody reads (ENXIO) or a directory opened for writing (EISDIR).
        if (errno == ENXIO || errno == EISDIR) return RefuseName(path);
        return -1;
    }
    // Checking the descriptor, not the path, judges the very file that was opened, even if the
    // name is replaced meanwhile.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // close may change errno, so the cause is kept across it.
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return RefuseName(path);
    }
    // Later reads and writes must block as usual, unless the caller's own flags asked for
    // O_NONBLOCK.
    if ((flags & O_NONBLOCK) == 0) {
        const int fl = fcntl(fd, F_GETFL);
        if (fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
            const int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
    }
    return fd;
}

std::FILE* FopenRegular(const char* path, const char* mode, bool* notRegular) {
    if (notRegular) *notRegular = false;
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
        case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
        case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default: errno = EINVAL; return nullptr;
    }
    const int fd = OpenRegular(path, flags);
    // kNotRegularFile is -2, so the next test returns nullptr for it too.
    if (fd == kNotRegularFile && notRegular) *notRegular = true;
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, mode);
    // A failed fdopen leaves the descriptor open and still owned here.
    if (!f) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

int ExistsButNotRegular(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || S_ISREG(st.st_mode)) return 0;
    RefuseName(path);
    return 1;
}
