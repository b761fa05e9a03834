// fuzz_scratch.cpp: the per-process scratch folder of the fuzz checks, and file helpers.
#include "fuzz_scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// Empty until FuzzScratchDir has made the folder, so a non-empty value also means that its removal
// at exit has been registered.
std::string g_dir;

void RemoveScratch() {
    if (g_dir.empty()) return;
    const std::string cmd = "rm -rf '" + g_dir + "'";
    (void)!std::system(cmd.c_str());
}
}  // namespace

const std::string& FuzzScratchDir() {
    if (g_dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // A TMPDIR that is set but empty counts as unset; otherwise the template would start at
        // the root folder.
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tapedeck-fuzz-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
        // copy.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            std::perror("tapedeck fuzz: mkdtemp");
            std::abort();
        }
        g_dir = buf.data();
        std::atexit(RemoveScratch);
    }
    return g_dir;
}

bool FuzzWriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the expression so that it also happens after a short write, and a
    // failed final flush makes the result false.
    return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened gives the same empty string as an empty file.
std::string FuzzReadFile(const std::string& path) {
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, got);
    std::fclose(f);
    return out;
}

int64_t FuzzFileSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return int64_t(st.st_size);
}
