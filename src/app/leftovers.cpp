// leftovers.cpp: removing the temporary files a kill left in the project folder.
#include "app/leftovers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/part_file.h"
#include "takes/splice.h"
#include "takes/take_files.h"

namespace {
// Console texts, in print order.
const char* const kMsgTempsRemoved = "Removed %s, left by a take operation that was cut short\n";
const char* const kMsgBackupRemoved = "Removed %s: the backup %s was cut short and never finished\n";
const char* const kMsgExportRemoved = "Removed %s: the export to %s was cut short and never finished\n";

bool IsRegularFile(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0 && S_ISREG(st.st_mode);
}

bool Removed(const std::string& name) { return IsRegularFile(name.c_str()) && std::remove(name.c_str()) == 0; }

// The names in the folder that begin with `prefix` and hold more than it, sorted.
std::vector<std::string> NamesWithPrefix(const char* prefix) {
    std::vector<std::string> found;
    DIR* d = opendir(".");
    if (!d) return found;
    const size_t n = std::strlen(prefix);
    while (const dirent* e = readdir(d))
        if (std::strncmp(e->d_name, prefix, n) == 0 && e->d_name[n] != '\0') found.push_back(e->d_name);
    closedir(d);
    std::sort(found.begin(), found.end());
    return found;
}

// Removes each unfinished copy of one kind, with its line.
int RemoveParts(const char* prefix, const char* message) {
    int removed = 0;
    for (const std::string& part : NamesWithPrefix(prefix)) {
        if (!Removed(part)) continue;
        std::printf(message, part.c_str(), part.c_str() + std::strlen(prefix));
        ++removed;
    }
    return removed;
}
}  // namespace

int RemoveLeftovers() {
    // temp_data.wav is not among them: the pad never writes it (it renames its
    // copy over the file in one step), so a file of that name is not ours.
    const char* const temps[] = {kPadTemp, kXfadeHead, kXfadeTail};
    std::string said;
    int removed = 0;
    for (const char* t : temps) {
        if (!Removed(t)) continue;
        said += (said.empty() ? "" : ", ") + std::string(t);
        ++removed;
    }
    if (removed > 0) std::printf(kMsgTempsRemoved, said.c_str());
    removed += RemoveParts(kBackupPartPrefix, kMsgBackupRemoved);
    removed += RemoveParts(kExportPartPrefix, kMsgExportRemoved);
    std::fflush(stdout);
    return removed;
}
