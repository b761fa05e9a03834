// take_naming.cpp: automatic and pre-emptive take names, the name conflict
// dialogue, and the creation of the take files before a recording rolls.
#include "takes/take_naming.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/console.h"
#include "core/deck.h"
#include "core/limits.h"
#include "io/track_list.h"
#include "io/wave_file.h"
#include "takes/file_edge.h"

namespace {
// The name conflict dialogue, in print order.
const char* const kMsgFileExists = "The file named %s already exists!\n";
const char* const kConflictChoices[] = {
    "Enter a different take name or 'w' to overwrite this file",
    "or 'W' to overwrite all similar conflicts",
};


const char* const kMsgTakenName = "%s is in use; input %i records to %s\n";

// True when `name` reaches the take of an earlier input, however spelled
// (sub/v_x.wav and sub//v_x.wav are one file).
bool IsTakeOfThisRecording(const std::array<std::string, kMaxChannels>& paths, int before,
                           const std::string& name) {
    for (int k = 0; k < before; ++k)
        if (!paths[static_cast<size_t>(k)].empty() && SameFile(paths[static_cast<size_t>(k)], name)) return true;
    return false;
}

// `name` when it names no file and no earlier take of this recording; else the
// first free numbered name (gtr_x.wav, gtr_x_2.wav, gtr_x_3.wav …), said in one line.
std::string FreeTakeName(const std::array<std::string, kMaxChannels>& paths, int input, const std::string& name) {
    if (!NameExists(name.c_str()) && !IsTakeOfThisRecording(paths, input - 1, name)) return name;
    std::string free;
    for (int n = 2;; ++n) {
        free = NumberedTakeName(name, n);
        if (!NameExists(free.c_str()) && !IsTakeOfThisRecording(paths, input - 1, free)) break;
    }
    std::printf(kMsgTakenName, name.c_str(), input, free.c_str());
    return free;
}

// Pre-emptive name of input n's take, asking while it names an existing file.
// The "W" answer (overwriteAll) serves the later inputs of the recording. A
// take of this very recording is never overwritten: input n gets a numbered name.
std::string ResolveNamedTake(Deck* d, const std::string& base, int32_t recordStart,
                             const std::array<std::string, kMaxChannels>& paths, int input) {
    for (;;) {
        std::string name = NamedTakeName(base, d->takes.pendingName, recordStart);
        if (IsTakeOfThisRecording(paths, input - 1, name)) return FreeTakeName(paths, input, name);
        if (d->takes.overwriteAll || !NameExists(name.c_str())) return name;
        std::printf(kMsgFileExists, name.c_str());
        for (const char* line : kConflictChoices) std::puts(line);
        std::fflush(stdout);
        ReadWord(&d->word);
        if (d->word == "w") return name;
        if (d->word == "W") {
            d->takes.overwriteAll = 1;
            return name;
        }
        d->takes.pendingName = d->word;   // the new name also serves the later inputs
    }
}
}  // namespace

int32_t TakeStampAt(int64_t unixSeconds) { return static_cast<int32_t>(unixSeconds - kTakeEpoch); }

int32_t NewTime() { return TakeStampAt(static_cast<int64_t>(std::time(nullptr))); }

std::string AutomaticTakeName(int input, int32_t stamp, int32_t recordStart) {
    char buf[96];
    if (recordStart == 0) std::snprintf(buf, sizeof buf, "audio_ch_%i_%i.wav", input, static_cast<int>(stamp));
    else
        std::snprintf(buf, sizeof buf, "audio_ch_%i_%i_stp_%li.wav", input, static_cast<int>(stamp),
                      static_cast<long>(recordStart));
    return buf;
}

std::string NamedTakeName(const std::string& base, const std::string& takeName, int32_t recordStart) {
    std::string name = base + "_" + takeName;
    if (recordStart != 0) name += "_stp_" + std::to_string(static_cast<long>(recordStart));
    return name + ".wav";
}

std::string NumberedTakeName(const std::string& name, int n) {
    const std::string suffix = "_" + std::to_string(n);
    const size_t ext = name.size() >= 4 && name.compare(name.size() - 4, 4, ".wav") == 0 ? name.size() - 4
                                                                                         : name.size();
    return name.substr(0, ext) + suffix + name.substr(ext);
}

std::string BaseName(const std::string& name) {
    const size_t dot = name.find_first_of(".\n");
    return dot == std::string::npos ? name : name.substr(0, dot);
}

int NameTakeFiles(Deck* d, const TrackList& recordList, int32_t recordStart, int32_t frames,
                  std::array<int32_t, kMaxChannels>* armed, std::array<std::string, kMaxChannels>* paths) {
    TakeState& ts = d->takes;
    const int inputs = std::min(d->ps.inputs, kMaxChannels);
    ts.overwriteAll = 0;
    // Every name is settled before any file is made: the conflict question may
    // be the last thing read (end of input, Ctrl-C), and a take made before it
    // would stay behind as a bare header claiming the whole planned length.
    for (int n = 1; n <= inputs; ++n) {
        std::string& path = (*paths)[n - 1];
        path.clear();
        if (!(*armed)[n - 1]) continue;
        if (ts.hasPendingName) {
            path = ResolveNamedTake(d, BaseName(ListLine(recordList, n - 1)), recordStart, *paths, n);
        } else {
            ts.lastStamp = NewTime();   // read per input: inputs of one take may differ by a second
            // Two takes within one second share a stamp: the later one never truncates the earlier.
            path = FreeTakeName(*paths, n, AutomaticTakeName(n, ts.lastStamp, recordStart));
        }
    }
    int created = 0;
    ts.takeNames.clear();
    for (int n = 1; n <= inputs; ++n) {
        std::string& path = (*paths)[n - 1];
        if (path.empty()) {
            ts.takeNames += "-\n";
            continue;
        }
        if (!MAKE_HEADER(path.c_str(), static_cast<int32_t>(d->ps.sr), kSampleBits, frames, 1)) {
            // The writer named the file; this input does not record in this run.
            (*armed)[n - 1] = 0;
            path.clear();
            ts.takeNames += "-\n";
            continue;
        }
        ts.takeNames += path + "\n";
        ++created;
    }
    return created;
}
