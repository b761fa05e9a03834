// take_files.cpp: padding, backups, the overwrite question and the renames of take handling.
#include "takes/take_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/limits.h"
#include "core/part_file.h"
#include "core/regular_file.h"
#include "io/track_list.h"
#include "io/wave_file.h"
#include "takes/file_edge.h"
#include "takes/take_naming.h"

namespace {
// Console texts, in print order per operation.
const char* const kMsgPadFailed = "Can't pad %s: %s\n";
const char* const kMsgNoBackupSource = "File %s does not exist\n";
const char* const kMsgNoBackupFile = "Cannot create backup file %s\n";
const char* const kMsgBackupExists = "Cannot create backup file %s: a file of that name exists\n";
const char* const kMsgBackupCut = "Cannot complete backup file %s: %s\n";
const char* const kMsgCopied = "Copied %s to %s\n";
const char* const kFileCheckRule = "-------------------------";
const char* const kFileCheckOne = "1 file exists! (%s)\n";
const char* const kFileCheckMany = "%i files exists! (%s)\n";
const char* const kFileCheckChoices[] = {
    "Enter 'w' to overwrite",
    "Enter 'W' to overwrite and don't ask again.",
    "Enter 'r' to return to previous menu.",
};
const char* const kMsgAppendExists = "\nFile %s exists!\n";
const char* const kAppendChoices[] = {
    "\n'o' to overwrite one file",
    "'O' (shift-o) to overwrite all conflicts,",
    "'n' to try a new append name",
};
const char* const kMsgNewAppendName = "Enter new append name";
const char* const kMsgAppended = "%s -> %s\n";
const char* const kMsgOurTake = "%s is another take of this recording; this one becomes %s\n";
const char* const kMsgReplaced = "%s replaced by %s (the old %s is not kept)\n";
const char* const kProgressPad = "Padding %s";
const char* const kMsgPadded = "%s padded to start at %.2f s\n";
const char* const kProgressCopy = "Copying %s to %s";


bool IsNoFileLine(const std::string& line) { return line.empty() || line == kSkipMarker; }

int Clamped(int count) { return count < 0 ? 0 : (count > kMaxChannels ? kMaxChannels : count); }

// A progress line's words with the file names in them.
std::string Said(const char* format, const char* a, const char* b = "") {
    char text[1024];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Renames `from` over `to`, saying which of the two happened: a rename, or the
// file of that name replaced (rename(2) leaves nothing of it).
int RenameOver(const char* from, const char* to) {
    if (std::strcmp(from, to) == 0 || !NameExists(to)) return RenameReporting(from, to);
    if (!RenameQuietly(from, to)) return 0;
    std::printf(kMsgReplaced, to, from, to);
    return 1;
}

// Builds the padded copy in the open temporary file: the old header (data size
// corrected), `pad` zero bytes, then the old audio. 1 = complete.
int BuildPadded(int in, const WaveLayout& w, int out, int64_t pad, const char** why, Progress* progress) {
    *why = "write to temp_pad.wav failed";
    const int64_t header = w.dataStart;
    if (!CopyRange(in, 0, out, 0, header)) return 0;
    if (!WriteZeros(out, header, pad, progress)) return 0;
    if (!CopyRange(in, header, out, header + pad, AudioBytes(w), progress)) return 0;
    // No fsync here: it would triple the time of a pad, and ext4 (auto_da_alloc)
    // already writes a file out before a rename over another one commits.
    return 1;
}

// The work of PAD_FILE on the open file; the temporary file is created here
// and is either renamed over the file or removed.
int PadOpen(const char* name, int in, int64_t pad) {
    WaveLayout w;
    if (!ReadWaveLayout(in, &w)) {
        std::printf(kMsgPadFailed, name, std::strerror(errno));
        return 0;
    }
    if (w.dataTag < 0) ExitNoDataTag(name);
    if (w.size < w.dataStart) {
        std::printf(kMsgPadFailed, name, "its header is cut short");
        return 0;
    }
    if (AudioBytes(w) + pad > kMaxWaveFileBytes) {
        std::printf(kMsgPadFailed, name, "it would be longer than a wave file can be");
        return 0;
    }
    const int out = open(kPadTemp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) {
        std::printf(kMsgPadFailed, name, "can't create temp_pad.wav");
        return 0;
    }
    const char* why = "";
    Progress progress;
    StartProgress(&progress, Said(kProgressPad, name), pad + AudioBytes(w), kTakeProgressAfterSeconds);
    int ok = BuildPadded(in, w, out, pad, &why, &progress);
    EndProgress(&progress);
    if (close(out) != 0) ok = 0;
    // The data size follows the new length before the file takes the name.
    if (ok && !FIX_SIZE(kPadTemp)) {
        ok = 0;
        why = "can't set the size of temp_pad.wav";
    }
    if (ok && std::rename(kPadTemp, name) != 0) {
        ok = 0;
        why = std::strerror(errno);
    }
    if (!ok) {
        std::printf(kMsgPadFailed, name, why);
        std::remove(kPadTemp);
    }
    return ok;
}

// The work of COPY_FILE once both files are open. 1 = the backup is whole.
int CopyOpen(int in, int out, Progress* progress) {
    WaveLayout w;
    if (!ReadWaveLayout(in, &w)) return 0;
    progress->total = w.size;
    return CopyRange(in, 0, out, 0, w.size, progress);
}

// True when `name` reaches the file of one of `names`, however spelled.
bool IsOneOf(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (SameFile(n, name)) return true;
    return false;
}

// The first numbered form of `target` (NumberedTakeName 2, 3 …) that names
// neither a file nor a take of this recording; said in one line.
std::string FreeNumberedName(const std::vector<std::string>& ours, const std::string& target) {
    std::string free;
    for (int k = 2;; ++k) {
        free = NumberedTakeName(target, k);
        if (!NameExists(free.c_str()) && !IsOneOf(ours, free)) break;
    }
    std::printf(kMsgOurTake, target.c_str(), free.c_str());
    return free;
}

// Asks about one conflicting append target. Returns 'o' (overwrite), 'O'
// (overwrite this and the rest), or 'n' after a new append text was read.
char AskAppendConflict(const std::string& target, std::string* text) {
    std::printf(kMsgAppendExists, target.c_str());
    std::string answer;
    for (;;) {
        for (const char* line : kAppendChoices) std::puts(line);
        ReadWord(&answer);
        const char c = answer.empty() ? '\0' : answer[0];
        if (c == 'o' || c == 'O') return c;
        if (c == 'n') {
            std::puts(kMsgNewAppendName);
            ReadWord(text);
            return 'n';
        }
    }
}
}  // namespace

int PAD_FILE(const char* name, int32_t samples) {
    if (samples <= 0) return 1;   // no silence to add: the file stays as it is
    if (std::strcmp(name, kPadTemp) == 0) {
        std::printf(kMsgPadFailed, name, "that name is tapedeck's temporary file");
        return 0;
    }
    // Opened for update although only read: a file the user made read-only is
    // not replaced behind their back.
    const int in = OpenRegular(name, O_RDWR);
    if (in < 0) {
        if (in != kNotRegularFile) std::printf(kMsgPadFailed, name, std::strerror(errno));
        return 0;
    }
    const int ok = PadOpen(name, in, int64_t{kBytesPerSample} * samples);
    close(in);
    return ok;
}

int PadTelling(const char* name, int32_t samples, uint32_t rate) {
    if (!PAD_FILE(name, samples)) return 0;
    if (samples > 0) std::printf(kMsgPadded, name, rate ? static_cast<double>(samples) / rate : 0.0);
    return 1;
}

int COPY_FILE(int32_t stamp, const char* name) {
    const int in = OpenRegular(name, O_RDONLY);
    if (in < 0) {
        if (in != kNotRegularFile) std::printf(kMsgNoBackupSource, name);
        return 0;
    }
    const std::string backup = BaseName(name) + "_bkup_" + std::to_string(stamp) + ".wav";
    // An earlier backup is the user's audio too and is never replaced.
    if (NameExists(backup.c_str())) {
        std::printf(kMsgBackupExists, backup.c_str());
        close(in);
        return 0;
    }
    // The copy is built under a temporary name and takes the backup's name only
    // when it is whole: a kill half way never leaves a cut file that looks like
    // a backup. Start-up removes the temporary file such a kill leaves.
    const std::string part = PartName(kBackupPartPrefix, backup);
    const int out = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) {
        std::printf(kMsgNoBackupFile, backup.c_str());
        close(in);
        return 0;
    }
    Progress progress;
    StartProgress(&progress, Said(kProgressCopy, name, backup.c_str()), 0, kTakeProgressAfterSeconds);
    int ok = CopyOpen(in, out, &progress);
    int err = errno;
    EndProgress(&progress);
    if (close(out) != 0 && ok) {
        ok = 0;
        err = errno;
    }
    close(in);
    if (ok && !NamePart(part, backup, 0)) {
        ok = 0;
        err = errno;
    }
    if (!ok) {
        if (err == EEXIST) std::printf(kMsgBackupExists, backup.c_str());
        else std::printf(kMsgBackupCut, backup.c_str(), std::strerror(err));
        std::remove(part.c_str());
        return 0;
    }
    std::printf(kMsgCopied, name, backup.c_str());
    return 1;
}

int FILE_CHECK(int count, const std::string& recordList, int32_t* replaceWithoutAsking) {
    TrackList rec;
    ParseTrackList(recordList, &rec);
    const int n = std::min(Clamped(count), static_cast<int>(rec.lines.size()));
    int existing = 0;
    std::string names;
    for (int i = 0; i < n; ++i) {
        const std::string& line = rec.lines[static_cast<size_t>(i)];
        if (line == kSkipMarker || !FileReadable(line.c_str())) continue;
        ++existing;
        names += (names.empty() ? "" : ", ") + line;
    }
    if (existing == 0) return 1;
    std::puts(kFileCheckRule);
    if (existing == 1) {
        std::printf(kFileCheckOne, names.c_str());
    } else {
        std::printf(kFileCheckMany, existing, names.c_str());
    }
    std::string answer;
    for (;;) {
        for (const char* line : kFileCheckChoices) std::puts(line);
        ReadWord(&answer);
        if (answer == "w") return 1;
        if (answer == "r") return 0;
        if (answer == "W") {
            *replaceWithoutAsking = 1;
            return 1;
        }
    }
}

void APPEND_NAMES(int count, const std::string& takes, const std::string& records, std::string* text,
                  const ArmedFlags& armed) {
    TrackList takeLines, recLines;
    ParseTrackList(takes, &takeLines);
    ParseTrackList(records, &recLines);
    int overwriteAll = 0;
    const int n = Clamped(count);
    // The names this recording's takes have now: none of them is ever overwritten.
    std::vector<std::string> ours;
    for (int i = 0; i < n; ++i)
        if (!IsNoFileLine(ListLine(takeLines, i))) ours.push_back(ListLine(takeLines, i));
    for (int i = 0; i < n; ++i) {
        if (armed[static_cast<size_t>(i)] != 1) continue;
        const std::string& take = ListLine(takeLines, i);
        const std::string& rec = ListLine(recLines, i);
        if (IsNoFileLine(take) || IsNoFileLine(rec) || IsSkipLine(rec)) continue;
        std::string target;
        for (;;) {
            target = BaseName(rec) + "_" + *text + ".wav";
            if (SameFile(target, take)) break;
            if (IsOneOf(ours, target)) {
                target = FreeNumberedName(ours, target);
                break;
            }
            if (overwriteAll || !NameExists(target.c_str())) break;
            const char answer = AskAppendConflict(target, text);
            if (answer == 'n') continue;
            if (answer == 'O') overwriteAll = 1;
            break;
        }
        // Any file of the target's name was asked about above (or is this take).
        if (RenameQuietly(take.c_str(), target.c_str())) {
            std::printf(kMsgAppended, take.c_str(), target.c_str());
            ours.push_back(target);
        }
    }
}

void STAMP_FILES(int count, const std::string& takes, int32_t stamp, const ArmedFlags& armed) {
    TrackList takeLines;
    ParseTrackList(takes, &takeLines);
    const int n = Clamped(count);
    for (int i = 0; i < n; ++i) {
        if (armed[static_cast<size_t>(i)] != 1) continue;
        const std::string& take = ListLine(takeLines, i);
        if (IsNoFileLine(take)) continue;
        const std::string target = BaseName(take) + "_stp_" + std::to_string(stamp) + ".wav";
        RenameNoReplace(take.c_str(), target.c_str());
    }
}

void RENAME_FILES(int count, const std::string& takes, const std::string& records) {
    TrackList takeLines, recLines;
    ParseTrackList(takes, &takeLines);
    ParseTrackList(records, &recLines);
    const int n = Clamped(count);
    for (int i = 0; i < n; ++i) {
        const std::string& take = ListLine(takeLines, i);
        const std::string& rec = ListLine(recLines, i);
        if (IsNoFileLine(take) || IsNoFileLine(rec) || IsSkipLine(rec)) continue;
        if (ExistsButNotRegular(rec.c_str())) continue;   // the take keeps its name
        RenameOver(take.c_str(), rec.c_str());
    }
}

int REMOVE_STAMP(const char* name) {
    const std::string s(name);
    const size_t at = s.find("_stp");
    if (at == std::string::npos) return 1;
    const std::string target = s.substr(0, at) + ".wav";
    return RenameNoReplace(name, target.c_str());
}

int REMOVE_FILES(int count, const std::string& list) {
    TrackList l;
    ParseTrackList(list, &l);
    const int n = std::min(Clamped(count), static_cast<int>(l.lines.size()));
    int removed = 0;
    for (int i = 0; i < n; ++i) {
        const std::string& name = l.lines[static_cast<size_t>(i)];
        if (IsNoFileLine(name) || IsSkipLine(name)) continue;
        removed += RemoveReporting(name.c_str());
    }
    return removed;
}

