// file_identity.cpp: whether two names reach one file.
#include "core/file_identity.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {
constexpr int kMaxLinkHops = 40;   // as the kernel's own limit on a path's symlinks

// Where a name that does not exist (yet) would be made: its symlinks followed
// while they lead somewhere, then its folder resolved. 0 when the folder is not there.
int WouldBeAt(const std::string& name, std::string* at) {
    std::string path = name;
    std::vector<char> buf(PATH_MAX);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<size_t>(n) >= buf.size()) break;
        const std::string target(buf.data(), static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        if (target[0] == '/' || slash == std::string::npos) {
            path = target;
        } else {
            path.resize(slash + 1);   // the link's folder, then where it points from there
            path += target;
        }
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    char* real = realpath(folder.c_str(), nullptr);
    if (!real) return 0;
    *at = std::string(real) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
    std::free(real);
    return 1;
}

}  // namespace

int SameFile(const std::string& a, const std::string& b) {
    if (a == b) return 1;
    struct stat sa, sb;
    const bool hasA = stat(a.c_str(), &sa) == 0, hasB = stat(b.c_str(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
    if (hasA || hasB) return 0;
    std::string atA, atB;
    return WouldBeAt(a, &atA) && WouldBeAt(b, &atB) && atA == atB ? 1 : 0;
}

