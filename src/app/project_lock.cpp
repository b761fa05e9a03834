// project_lock.cpp: the lock on the project folder, held until the process ends.
#include "app/project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace {
const char* const kMsgAlreadyRunning = "tapedeck is already running in %s\n";
}  // namespace

int LockProjectFolder() {
    // The folder itself is locked, so the lock works where nothing may be written.
    // The descriptor stays open on purpose: closing it would drop the lock.
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    const int err = errno;
    close(fd);
    if (err != EWOULDBLOCK) return 1;
    char where[PATH_MAX];
    std::fprintf(stderr, kMsgAlreadyRunning, getcwd(where, sizeof where) ? where : ".");
    return 0;
}
