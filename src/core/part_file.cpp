// part_file.cpp: temporary names beside a file, and the rename that finishes it.
#include "core/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace {
constexpr size_t kNameMax = NAME_MAX;   // bytes of one name in a folder

// Syncs the folder of `path`, so that the new name lasts.
void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}
}  // namespace

std::string PartName(const char* prefix, const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string head(prefix);
    if (head.size() + leaf.size() > kNameMax) leaf.erase(0, head.size() + leaf.size() - kNameMax);
    return folder + head + leaf;
}

int NamePart(const std::string& part, const std::string& path, int replace) {
    if (replace) {
        if (std::rename(part.c_str(), path.c_str()) != 0) return 0;
        SyncFolderOf(path);
        return 1;
    }
    if (renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        SyncFolderOf(path);
        return 1;
    }
    if (errno != EINVAL && errno != ENOSYS) return 0;
    // A file system without RENAME_NOREPLACE: the project lock keeps other
    // tapedecks out, so a look before the rename is enough.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        errno = EEXIST;
        return 0;
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) return 0;
    SyncFolderOf(path);
    return 1;
}
