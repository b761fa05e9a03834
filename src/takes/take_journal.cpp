// take_journal.cpp: the recording and splice journals, and the repair at start-up.
//
// Recording journal, text:
//     tapedeck recording
//     start<TAB><record start in samples>
//     take<TAB><file name>          (one line per take)
//     file<TAB><device><TAB><inode> (after each take line: the file it names)
// Splice journal, text lines with raw bytes after each "piece" line:
//     tapedeck splice
//     track<TAB><file name>
//     size<TAB><file size before the splice>
//     piece<TAB><byte offset><TAB><byte count>\n<that many bytes>   (the header, then the span)
//     file<TAB><device><TAB><inode><TAB><mtime s><TAB><mtime ns><TAB><largest size the splice may leave>
//     end
//
// Recovery trusts a journal only as far as the files agree with it: it touches
// a file of the project folder reached by a plain name (no "/", no symlink),
// the same file the journal recorded, and never makes a file longer. Anything
// else sets the journal aside under a new name, so that the next start does
// not try again and the bytes it keeps are still there for the user.
// Journals written before the "file" lines existed are read as well; see
// CheckTrack for what they are trusted with.
#include "takes/take_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/limits.h"
#include "core/wave_attributes.h"
#include "io/wave_file.h"
#include "io/wave_header.h"
#include "takes/file_edge.h"

namespace {
const char* const kMsgRecovered = "Recovered %s: %.2f s (%lld samples)\n";
const char* const kMsgTakeGone = "%s was named by an unfinished recording but is gone\n";
const char* const kMsgRestored = "Restored %s as it was before an unfinished splice\n";
const char* const kMsgCantRestore = "Can't restore %s from an unfinished splice: %s\n";
const char* const kMsgTakesSetAside = "Set aside %s as %s: %s, so it was left as it is\n";
const char* const kMsgSpliceSetAside = "Set aside %s as %s, nothing restored: %s\n";
const char* const kMsgCantSetAside = "Can't set aside %s: %s\n";
// Why a file named by a journal is left alone.
const char* const kWhyNotInFolder = "%s is not a file name of the project folder";
const char* const kWhyLink = "%s is a symbolic link";
const char* const kWhyNotRegular = "%s is not a regular file";
const char* const kWhyGone = "%s is gone";
const char* const kWhyNotTake = "%s is not the file the recording wrote";
const char* const kWhyNotTrack = "%s is not the file the splice wrote into (it was replaced or changed since)";
const char* const kWhyGrows = "it would make %s longer";
const char* const kWhyNoHeader = "it does not keep the header of %s";
const char* const kRecordTitle = "tapedeck recording";
const char* const kSpliceTitle = "tapedeck splice";
const char* const kSetAsideSuffix = ".set-aside-";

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

std::string Why(const char* format, const std::string& name) {
    std::vector<char> text(std::strlen(format) + name.size() + 1);
    std::snprintf(text.data(), text.size(), format, name.c_str());
    return text.data();
}

// Renames the journal to the first free "<name>.set-aside-<n>" and says so in
// one line (`message` with the journal, its new name and the reason). If the
// rename fails the journal stays where it is, which is said instead.
void SetAside(const char* journal, const char* message, const std::string& why) {
    std::string aside;
    for (int n = 1;; ++n) {
        aside = std::string(journal) + kSetAsideSuffix + std::to_string(n);
        if (!NameExists(aside.c_str())) break;
    }
    if (std::rename(journal, aside.c_str()) != 0) {
        std::printf(kMsgCantSetAside, journal, std::strerror(errno));
        return;
    }
    SyncDirectory();
    std::printf(message, journal, aside.c_str(), why.c_str());
}

// A name of a file right in the project folder: no folder part, not "." or "..".
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

enum Reach { kReached, kGone, kRefused };

// Opens a file a journal names, only as a regular file of the project folder
// reached by a plain name. kReached: *fd is open with `flags`, *st its stat.
// kGone: no such name. kRefused: *why says why it is left alone.
Reach OpenInFolder(const std::string& name, int flags, int* fd, struct stat* st, std::string* why) {
    if (!PlainName(name)) {
        *why = Why(kWhyNotInFolder, name);
        return kRefused;
    }
    struct stat named;
    if (lstat(name.c_str(), &named) != 0) {
        if (errno == ENOENT) return kGone;
        *why = Why(kWhyNotRegular, name);
        return kRefused;
    }
    if (S_ISLNK(named.st_mode)) {
        *why = Why(kWhyLink, name);
        return kRefused;
    }
    if (!S_ISREG(named.st_mode)) {
        *why = Why(kWhyNotRegular, name);
        return kRefused;
    }
    *fd = open(name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (*fd < 0 || fstat(*fd, st) != 0 || st->st_dev != named.st_dev || st->st_ino != named.st_ino) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
        *why = Why(kWhyNotRegular, name);
        return kRefused;
    }
    return kReached;
}

bool ParseU64(const char* text, char** rest, uint64_t* out) {
    errno = 0;
    *out = std::strtoull(text, rest, 10);
    return errno == 0 && *rest != text;
}

bool ParseI64(const char* text, char** rest, int64_t* out) {
    errno = 0;
    *out = std::strtoll(text, rest, 10);
    return errno == 0 && *rest != text;
}

// The identity of a file as a journal records it.
struct FileId {
    bool known = false;        // false: a journal from before the "file" lines
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
    int64_t reach = 0;         // splice only: the largest size the splice may leave
};

// Reads the fields after "file<TAB>": two for a take, five for a track.
bool ParseFileId(const std::string& line, int fields, FileId* id) {
    const char* p = line.c_str() + 5;
    char* rest = nullptr;
    if (!ParseU64(p, &rest, &id->device) || *rest != '\t') return false;
    if (!ParseU64(rest + 1, &rest, &id->inode)) return false;
    if (fields > 2) {
        if (*rest != '\t' || !ParseI64(rest + 1, &rest, &id->mtimeSeconds)) return false;
        if (*rest != '\t' || !ParseI64(rest + 1, &rest, &id->mtimeNanoseconds)) return false;
        if (*rest != '\t' || !ParseI64(rest + 1, &rest, &id->reach)) return false;
    }
    id->known = *rest == '\0';
    return id->known;
}

std::string FileIdLine(const struct stat& st) {
    return "file\t" + std::to_string(static_cast<uint64_t>(st.st_dev)) + "\t" +
           std::to_string(static_cast<uint64_t>(st.st_ino));
}

bool SameFile(const FileId& id, const struct stat& st) {
    return id.device == static_cast<uint64_t>(st.st_dev) && id.inode == static_cast<uint64_t>(st.st_ino);
}

// Gives the open take a data size of the whole samples it holds, never more
// than its header announced: audio stops where the next chunk would begin. A
// torn last sample at the end of the file is cut. 1 = done.
int MendTakeOpen(int fd) {
    WaveLayout w;
    if (!ReadWaveLayout(fd, &w) || w.dataTag < 0 || w.size < w.dataStart) return 0;
    unsigned char field[4];
    if (ReadAt(fd, field, 4, w.dataTag + kDataSizeAt) != 4) return 0;
    const int64_t announced = Assem4(field);
    const int64_t present = w.size - w.dataStart;
    int64_t audio = std::min(announced, present);
    audio -= audio % kBytesPerSample;
    Decon4(static_cast<uint32_t>(audio), field);
    if (!WriteAt(fd, field, 4, w.dataTag + kDataSizeAt)) return 0;
    // A data chunk that runs to the end of the file (a take cut off by the
    // kill) ends the file; one followed by another chunk keeps the rest as it is.
    if (announced >= present) {
        const int64_t size = w.dataStart + audio;
        if (size != w.size && ftruncate(fd, static_cast<off_t>(size)) != 0) return 0;
        Decon4(static_cast<uint32_t>(std::min<int64_t>(size - kRiffHeadBytes, UINT32_MAX)), field);
        if (!WriteAt(fd, field, 4, kRiffSizeAt)) return 0;
    }
    return fsync(fd) == 0;
}

struct TakeEntry {
    std::string name;
    FileId id;
};

// A take as the kill left it: sizes set from the samples it holds. 1 = looked
// at (mended, or its lines printed), 0 = left alone (*why says why).
int RecoverTake(const TakeEntry& take, std::string* why) {
    const char* name = take.name.c_str();
    int fd = -1;
    struct stat st;
    switch (OpenInFolder(take.name, O_RDWR, &fd, &st, why)) {
        case kGone: std::printf(kMsgTakeGone, name); return 1;
        case kRefused: return 0;
        case kReached: break;
    }
    // A journal from before the "file" lines is still followed: the mend
    // only shortens the data size to the samples there and cuts a torn sample.
    if (take.id.known && !SameFile(take.id, st)) {
        close(fd);
        *why = Why(kWhyNotTake, take.name);
        return 0;
    }
    WaveAttributes a;
    if (!GET_ATTRIBUTES(name, &a)) {   // its refusal printed; nothing to mend
        close(fd);
        return 1;
    }
    const int mended = MendTakeOpen(fd);
    close(fd);
    if (!mended || !GET_ATTRIBUTES(name, &a)) return 1;
    const double seconds = a.sampleRate > 0 ? static_cast<double>(a.length) / a.sampleRate : 0.0;
    std::printf(kMsgRecovered, name, seconds, static_cast<long long>(a.length));
    return 1;
}

int RecoverRecording() {
    std::FILE* f = std::fopen(kRecordJournal, "r");
    if (!f) return 0;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
    std::vector<TakeEntry> takes;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, 5, "take\t") == 0 && line.size() > 5) takes.push_back(TakeEntry{line.substr(5), FileId{}});
        if (line.compare(0, 5, "file\t") == 0 && !takes.empty()) ParseFileId(line, 2, &takes.back().id);
    }
    int mended = 0;
    std::string refused;
    for (const TakeEntry& take : takes) {
        std::string why;
        if (RecoverTake(take, &why)) {
            ++mended;
        } else if (refused.empty()) {
            refused = why;
        }
    }
    if (refused.empty()) RemoveJournal(kRecordJournal);
    else SetAside(kRecordJournal, kMsgTakesSetAside, refused);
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
bool ReadSpliceJournal(int fd, std::string* track, int64_t* size, std::vector<Piece>* pieces, FileId* id) {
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
        if (line.compare(0, 5, "file\t") == 0) {
            if (!ParseFileId(line, 5, id)) return false;
            continue;
        }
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

bool NotEarlier(const struct stat& st, const FileId& id) {
    const int64_t s = static_cast<int64_t>(st.st_mtim.tv_sec), ns = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return s > id.mtimeSeconds || (s == id.mtimeSeconds && ns >= id.mtimeNanoseconds);
}

// 1 when the open track's header is the one the journal keeps (its first
// piece), apart from the two size fields a splice that grew the track rewrote.
int HeaderKept(int journal, const Piece& header, int track) {
    std::vector<unsigned char> kept(static_cast<size_t>(header.count)), now(kept.size());
    if (ReadAt(journal, kept.data(), header.count, header.journalAt) != header.count) return 0;
    if (ReadAt(track, now.data(), header.count, 0) != header.count) return 0;
    for (int64_t k = 0; k < header.count; ++k) {
        const bool riffSize = k >= kRiffSizeAt && k < kRiffSizeAt + 4;
        const bool dataSize = k >= header.count - 4;   // the header ends with the data size
        if (!riffSize && !dataSize && kept[static_cast<size_t>(k)] != now[static_cast<size_t>(k)]) return 0;
    }
    return 1;
}

// Whether the journal may be applied to the open track of stat `st`; "" when
// it may, else why not.
//
// The splice writes only inside its span and the two size fields of the
// header, makes the track no shorter and no longer than the journal's reach,
// and moves its modification time only forward. So the track must be the
// recorded file (device and inode) with a size and time the splice could have
// left. A journal without its "file" line (written before it existed) is
// followed only where that cannot harm another file: the header must still be
// the one kept and nothing may grow; it cannot tell the track from a file of
// the same format put in its place, which only such an old journal leaves open.
std::string CheckTrack(int journal, const std::string& track, int64_t size, const std::vector<Piece>& pieces,
                       const FileId& id, int fd, const struct stat& st) {
    const int64_t now = static_cast<int64_t>(st.st_size);
    if (pieces.empty() || pieces[0].offset != 0 || pieces[0].count < kRiffSizeAt + 8) return Why(kWhyNoHeader, track);
    if (size > now) return Why(kWhyGrows, track);
    for (const Piece& p : pieces)
        if (p.offset + p.count > size) return Why(kWhyGrows, track);
    if (id.known && (!SameFile(id, st) || !NotEarlier(st, id) || now > std::max(id.reach, size)))
        return Why(kWhyNotTrack, track);
    if (!HeaderKept(journal, pieces[0], fd)) return Why(kWhyNotTrack, track);
    return "";
}

int RecoverSplice() {
    const int fd = open(kSpliceJournal, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string track;
    int64_t size = 0;
    std::vector<Piece> pieces;
    FileId id;
    if (!ReadSpliceJournal(fd, &track, &size, &pieces, &id)) {
        close(fd);
        RemoveJournal(kSpliceJournal);
        return 0;
    }
    int out = -1;
    struct stat st;
    std::string why;
    const Reach reach = OpenInFolder(track, O_RDWR, &out, &st, &why);
    if (reach == kGone) why = Why(kWhyGone, track);
    if (reach == kReached) why = CheckTrack(fd, track, size, pieces, id, out, st);
    if (!why.empty()) {
        if (out >= 0) close(out);
        close(fd);
        SetAside(kSpliceJournal, kMsgSpliceSetAside, why);
        return 0;
    }
    int ok = 1;
    for (const Piece& p : pieces) {
        if (!ok) break;
        ok = CopyRange(fd, p.journalAt, out, p.offset, p.count);
    }
    if (ok) ok = ftruncate(out, static_cast<off_t>(size)) == 0;
    if (ok) ok = fsync(out) == 0;
    const int err = errno;
    close(out);
    close(fd);
    if (!ok) {
        // The journal stays for another try.
        std::printf(kMsgCantRestore, track.c_str(), std::strerror(err ? err : EIO));
        return 0;
    }
    std::printf(kMsgRestored, track.c_str());
    RemoveJournal(kSpliceJournal);
    return 1;
}
}  // namespace

int WriteRecordJournal(const std::vector<std::string>& takes, int64_t recordStart) {
    const std::string temp = std::string(kRecordJournal) + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 0;
    std::string text = std::string(kRecordTitle) + "\nstart\t" + std::to_string(recordStart) + "\n";
    for (const std::string& t : takes) {
        text += "take\t" + t + "\n";
        // The file the recording writes, so that recovery never mends another in its place.
        struct stat st;
        if (lstat(t.c_str(), &st) == 0 && S_ISREG(st.st_mode)) text += FileIdLine(st) + "\n";
    }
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
    // The track as it is once its bytes are kept, before the splice writes,
    // and the largest size the splice may give it.
    auto identity = [&]() {
        struct stat now;
        if (fstat(fd, &now) != 0) return false;
        const int64_t reach = std::max<int64_t>(size, std::max<int64_t>(at, 0) + std::max<int64_t>(bytes, 0));
        return text(FileIdLine(now) + "\t" + std::to_string(static_cast<int64_t>(now.st_mtim.tv_sec)) + "\t" +
                    std::to_string(static_cast<int64_t>(now.st_mtim.tv_nsec)) + "\t" + std::to_string(reach) + "\n");
    };
    const bool ok = text(std::string(kSpliceTitle) + "\ntrack\t" + track + "\nsize\t" + std::to_string(size) + "\n") &&
                    piece(0, header) && piece(spanStart, spanCount) && identity() && text("end\n");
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
