// history_file.cpp: the typed-lines history: its text, and its file in the project folder.
#include "core/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
const char* const kHistoryMagic = "_HiStOrY_V2_";
const char* const kNewSuffix = ".new";   // the file being written, renamed over the history when whole
constexpr size_t kHistoryReadBytes = 4u << 20;   // read at most this much of a history file; 1,000 lines fit

const char* const kMsgNotRegular = "%s is not a regular file and is left out\n";
const char* const kMsgUnreadable = "%s can't be read (%s) and is left out\n";

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The byte a control form "^X" stands for ("^?" is DEL).
int ControlByte(char c) { return c == '?' ? 0x7f : (static_cast<unsigned char>(c) & 0x1f); }

// The escape that starts at s[i] (a backslash): the byte it stands for, with
// *next just past it; -1 when no escape follows (the backslash is then kept).
// Forms: \ooo (one to three octal digits), \\, \^X, \M-c and \M^X.
int EscapedByte(const std::string& s, size_t i, size_t* next) {
    size_t j = i + 1;
    if (j < s.size() && IsOctal(s[j])) {
        int v = 0;
        size_t k = j;
        while (k < s.size() && k < j + 3 && IsOctal(s[k])) v = v * 8 + (s[k++] - '0');
        *next = k;
        return v & 0xff;
    }
    if (s.compare(j, 2, "M-") == 0 && j + 2 < s.size()) {
        *next = j + 3;
        return 0x80 | static_cast<unsigned char>(s[j + 2]);
    }
    if (s.compare(j, 2, "M^") == 0 && j + 2 < s.size()) {
        *next = j + 3;
        return 0x80 | ControlByte(s[j + 2]);
    }
    if (j + 1 < s.size() && s[j] == '^') {
        *next = j + 2;
        return ControlByte(s[j + 1]);
    }
    if (j < s.size() && s[j] == '\\') {
        *next = j + 1;
        return '\\';
    }
    return -1;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t next = i + 1;
        const int byte = s[i] == '\\' ? EscapedByte(s, i, &next) : -1;
        out.push_back(byte >= 0 ? static_cast<char>(byte) : s[i]);
        i = byte >= 0 ? next : i + 1;
    }
    return out;
}

// Blanks, the backslash, control bytes and bytes beyond ASCII are written as
// \ooo, so that every entry is one line of plain characters.
bool NeedsEscape(unsigned char c) { return c <= ' ' || c == '\\' || c >= 0x7f; }

// Reads at most kHistoryReadBytes of the open file into *text. 1 = read.
int ReadAll(int fd, std::string* text) {
    char chunk[65536];
    while (text->size() < kHistoryReadBytes) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return 0;
        if (got == 0) break;
        text->append(chunk, static_cast<size_t>(got));
    }
    if (text->size() > kHistoryReadBytes) text->resize(kHistoryReadBytes);
    return 1;
}

int WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return 0;
        done += static_cast<size_t>(put);
    }
    return 1;
}

// Reads the open history file: 1 = read; 0 = refused (its line printed).
int LoadOpen(int fd, const char* name, std::string* text) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::printf(kMsgNotRegular, name);
        return 0;
    }
    if (!ReadAll(fd, text)) {
        std::printf(kMsgUnreadable, name, std::strerror(errno));
        return 0;
    }
    return 1;
}

// Writes `text` as the new file `path`, made afresh (a file left by a kill,
// or anything else under that name, is removed first; a symlink there is
// never followed). 1 = whole and closed.
int WriteNew(const char* path, const std::string& text) {
    unlink(path);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const int ok = WriteAll(fd, text);
    return close(fd) == 0 && ok;
}
}  // namespace

std::vector<std::string> HistoryLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    bool escaped = false;
    if (text.compare(0, std::strlen(kHistoryMagic), kHistoryMagic) == 0 &&
        (text.size() == std::strlen(kHistoryMagic) || text[std::strlen(kHistoryMagic)] == '\n')) {
        escaped = true;
        at = std::strlen(kHistoryMagic) + 1;
    }
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) lines.push_back(escaped ? Unescape(text.substr(at, end - at)) : text.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() > static_cast<size_t>(kHistoryLines))
        lines.erase(lines.begin(), lines.end() - kHistoryLines);
    return lines;
}

std::string HistoryText(const std::vector<std::string>& lines) {
    std::string text = std::string(kHistoryMagic) + "\n";
    for (const std::string& line : lines) {
        for (const char ch : line) {
            const unsigned char c = static_cast<unsigned char>(ch);
            if (!NeedsEscape(c)) {
                text.push_back(ch);
                continue;
            }
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            text += octal;
        }
        text.push_back('\n');
    }
    return text;
}

int LoadHistory(const char* name, std::vector<std::string>* lines) {
    lines->clear();
    // O_NOFOLLOW: a symlink is refused (ELOOP); O_NONBLOCK: a FIFO opens at once
    // and is then refused by its type instead of waiting for a writer.
    const int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return 1;   // none yet: the first line typed makes it
        if (errno == ELOOP || errno == ENXIO) std::printf(kMsgNotRegular, name);   // a symlink, a socket
        else std::printf(kMsgUnreadable, name, std::strerror(errno));
        return 0;
    }
    std::string text;
    const int ok = LoadOpen(fd, name, &text);
    close(fd);
    if (ok) *lines = HistoryLines(text);
    return ok;
}

int SaveHistory(const char* name, const std::vector<std::string>& lines) {
    // What stands under the name now must still be a regular file (or nothing):
    // the rename below replaces a name, never what a symlink points to, but a
    // symlink, FIFO or folder put there since the start is left as it is.
    struct stat st;
    if (lstat(name, &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT) return 0;
    const std::string fresh = std::string(name) + kNewSuffix;
    // Not synced: a kill leaves the old file or the new one whole, and the
    // prompt should not wait on the disk for every line typed.
    if (!WriteNew(fresh.c_str(), HistoryText(lines)) || rename(fresh.c_str(), name) != 0) {
        unlink(fresh.c_str());
        return 0;
    }
    return 1;
}
