// take_journal.cpp: the recording and splice journals, and the repair at start-up.
//
// Recording journal, text:
//     tapedeck recording
//     start<TAB><record start in samples>
//     take<TAB><file name>          (one line per take)
// Splice journal, text lines with raw bytes after each "piece" line:
//     tapedeck splice
//     track<TAB><file name>
//     size<TAB><file size before the splice>
//     piece<TAB><byte offset><TAB><byte count>\n<that many bytes>   (the header, then the span)
//     end
#include "takes/take_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/wave_attributes.h"
#include "io/wave_file.h"
#include "takes/file_edge.h"

namespace {
const char* const kMsgRecovered = "Recovered %s: %.2f s (%lld samples)\n";
const char* const kMsgTakeGone = "%s was named by an unfinished recording but is gone\n";
const char* const kMsgRestored = "Restored %s as it was before an unfinished splice\n";
const char* const kMsgCantRestore = "Can't restore %s from an unfinished splice: %s\n";
const char* const kRecordTitle = "tapedeck recording";
const char* const kSpliceTitle = "tapedeck splice";

// Syncs the current directory, so that a rename or a removal in it lasts.
void SyncDirectory() {
    const int fd = open(".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

int WriteText(int fd, const std::string& text) {
    size_t put = 0;
    while (put < text.size()) {
        const ssize_t r = write(fd, text.data() + put, text.size() - put);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return 0;
        put += static_cast<size_t>(r);
    }
    return 1;
}

// Makes the journal in `temp` durable and puts it in place under `name`.
int Settle(int fd, const char* temp, const char* name) {
    int ok = fsync(fd) == 0;
    if (close(fd) != 0) ok = 0;
    if (ok && std::rename(temp, name) != 0) ok = 0;
    if (!ok) {
        std::remove(temp);
        return 0;
    }
    SyncDirectory();
    return 1;
}

void RemoveJournal(const char* name) {
    if (std::remove(name) == 0) SyncDirectory();
}

// A take as the kill left it: a torn last sample cut, sizes set from the file.
void RecoverTake(const std::string& take) {
    if (!NameExists(take.c_str())) {
        std::printf(kMsgTakeGone, take.c_str());
        return;
    }
    WaveAttributes a;
    if (!GET_ATTRIBUTES(take.c_str(), &a)) return;
    struct stat st;
    if (stat(take.c_str(), &st) == 0 && st.st_size > a.dataStart) {
        const int64_t audio = static_cast<int64_t>(st.st_size) - a.dataStart;
        if (audio % 3 != 0 && truncate(take.c_str(), static_cast<off_t>(a.dataStart + audio - audio % 3)) != 0) return;
    }
    if (!FIX_SIZE(take.c_str()) || !GET_ATTRIBUTES(take.c_str(), &a)) return;
    const double seconds = a.sampleRate > 0 ? static_cast<double>(a.length) / a.sampleRate : 0.0;
    std::printf(kMsgRecovered, take.c_str(), seconds, static_cast<long long>(a.length));
}

int RecoverRecording() {
    std::FILE* f = std::fopen(kRecordJournal, "r");
    if (!f) return 0;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
    int mended = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, 5, "take\t") != 0 || line.size() == 5) continue;
        RecoverTake(line.substr(5));
        ++mended;
    }
    RemoveJournal(kRecordJournal);
    return mended;
}

// Reads one "\n"-ended line of the splice journal at *at.
bool JournalLine(int fd, int64_t* at, std::string* line) {
    line->clear();
    char c;
    for (;;) {
        const int64_t got = ReadAt(fd, reinterpret_cast<unsigned char*>(&c), 1, *at);
        if (got != 1) return false;
        ++*at;
        if (c == '\n') return true;
        if (line->size() > 4096) return false;
        line->push_back(c);
    }
}

struct Piece {
    int64_t offset = 0;      // in the track
    int64_t count = 0;
    int64_t journalAt = 0;   // where its bytes lie in the journal
};

// Reads and checks the whole journal. false: it is not complete, and the
// splice it announced never began.
bool ReadSpliceJournal(int fd, std::string* track, int64_t* size, std::vector<Piece>* pieces) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    int64_t at = 0;
    std::string line;
    if (!JournalLine(fd, &at, &line) || line != kSpliceTitle) return false;
    if (!JournalLine(fd, &at, &line) || line.compare(0, 6, "track\t") != 0 || line.size() == 6) return false;
    *track = line.substr(6);
    if (!JournalLine(fd, &at, &line) || line.compare(0, 5, "size\t") != 0) return false;
    *size = std::strtoll(line.c_str() + 5, nullptr, 10);
    for (;;) {
        if (!JournalLine(fd, &at, &line)) return false;
        if (line == "end") return at == static_cast<int64_t>(st.st_size) && *size >= 0;
        if (line.compare(0, 6, "piece\t") != 0) return false;
        char* rest = nullptr;
        Piece p;
        p.offset = std::strtoll(line.c_str() + 6, &rest, 10);
        if (!rest || *rest != '\t') return false;
        p.count = std::strtoll(rest + 1, nullptr, 10);
        p.journalAt = at;
        if (p.offset < 0 || p.count < 0 || p.count > static_cast<int64_t>(st.st_size) - at) return false;
        at += p.count;
        pieces->push_back(p);
    }
}

int RecoverSplice() {
    const int fd = open(kSpliceJournal, O_RDONLY);
    if (fd < 0) return 0;
    std::string track;
    int64_t size = 0;
    std::vector<Piece> pieces;
    int mended = 0;
    if (ReadSpliceJournal(fd, &track, &size, &pieces)) {
        const int out = open(track.c_str(), O_RDWR);
        int ok = out >= 0;
        for (const Piece& p : pieces) {
            if (!ok) break;
            ok = CopyRange(fd, p.journalAt, out, p.offset, p.count);
        }
        if (ok) ok = ftruncate(out, static_cast<off_t>(size)) == 0;
        if (ok) ok = fsync(out) == 0;
        const int err = errno;
        if (out >= 0) close(out);
        if (ok) {
            std::printf(kMsgRestored, track.c_str());
            ++mended;
        } else {
            // The journal stays for another try.
            std::printf(kMsgCantRestore, track.c_str(), std::strerror(err ? err : EIO));
            close(fd);
            return 0;
        }
    }
    close(fd);
    RemoveJournal(kSpliceJournal);
    return mended;
}
}  // namespace

int WriteRecordJournal(const std::vector<std::string>& takes, int64_t recordStart) {
    const std::string temp = std::string(kRecordJournal) + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 0;
    std::string text = std::string(kRecordTitle) + "\nstart\t" + std::to_string(recordStart) + "\n";
    for (const std::string& t : takes) text += "take\t" + t + "\n";
    if (!WriteText(fd, text)) {
        close(fd);
        std::remove(temp.c_str());
        return 0;
    }
    return Settle(fd, temp.c_str(), kRecordJournal);
}

void RemoveRecordJournal() { RemoveJournal(kRecordJournal); }

int KeepSplicedSpan(const char* track, int fd, int64_t headerBytes, int64_t at, int64_t bytes) {
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    const int64_t size = static_cast<int64_t>(st.st_size);
    const int64_t header = std::min<int64_t>(std::max<int64_t>(headerBytes, 0), size);
    const int64_t spanStart = std::min<int64_t>(std::max<int64_t>(at, 0), size);
    const int64_t spanCount = std::min<int64_t>(std::max<int64_t>(bytes, 0), size - spanStart);
    const std::string temp = std::string(kSpliceJournal) + ".new";
    const int j = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (j < 0) return 0;
    int64_t put = 0;
    // Every write names its offset: the copies below do not move the file position.
    auto text = [&](const std::string& s) {
        if (!WriteAt(j, reinterpret_cast<const unsigned char*>(s.data()), static_cast<int64_t>(s.size()), put))
            return false;
        put += static_cast<int64_t>(s.size());
        return true;
    };
    auto piece = [&](int64_t offset, int64_t count) {
        if (!text("piece\t" + std::to_string(offset) + "\t" + std::to_string(count) + "\n")) return false;
        if (!CopyRange(fd, offset, j, put, count)) return false;
        put += count;
        return true;
    };
    const bool ok = text(std::string(kSpliceTitle) + "\ntrack\t" + track + "\nsize\t" + std::to_string(size) + "\n") &&
                    piece(0, header) && piece(spanStart, spanCount) && text("end\n");
    if (!ok) {
        close(j);
        std::remove(temp.c_str());
        return 0;
    }
    return Settle(j, temp.c_str(), kSpliceJournal);
}

void RemoveSpliceJournal() { RemoveJournal(kSpliceJournal); }

int RecoverUnfinishedWork() {
    // A journal being written when the kill came never let its work begin.
    std::remove((std::string(kRecordJournal) + ".new").c_str());
    std::remove((std::string(kSpliceJournal) + ".new").c_str());
    int mended = RecoverRecording();
    mended += RecoverSplice();
    std::fflush(stdout);
    return mended;
}
