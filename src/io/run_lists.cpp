// run_lists.cpp: what a transport run takes from the list files: loading with its
// prompt loops, armed inputs, punch-in channels, playing channels and the solo rule.
#include "io/run_lists.h"

#include <cstdio>

#include "core/console.h"
#include "core/file_identity.h"
#include "core/limits.h"
#include "io/track_list.h"
#include "io/wave_file.h"

namespace {
const char* const kMsgNoPlayList = "Cannot find playlist file called %s\n";
const char* const kMsgNoRecordList = "Cannot find recordlist file called %s\n";
const char* const kMsgCreateOrRename = "Create the file or enter a different name";
const char* const kMsgRunCancelled = "Cancelled; the list name stays as it was";
const char* const kGiveUpWord = "x";


int ClampChannels(int32_t n) { return n < 0 ? 0 : (n > kMaxChannels ? kMaxChannels : int(n)); }

// Reads the list named by *name until it opens; each failure asks for a new name,
// which replaces the setting. "x" (when no list of that name exists) gives up
// and keeps the name as it was. 1 = read, 0 = given up.
int LoadOneList(std::string* name, const char* missingMsg, std::string* text) {
    while (!ReadListFile(*name, text)) {
        std::printf(missingMsg, name->c_str());
        std::puts(kMsgCreateOrRename);
        std::string word;
        ReadWord(&word);
        if (word == kGiveUpWord && !ReadListFile(word, text)) {
            std::puts(kMsgRunCancelled);
            return 0;
        }
        if (word.size() > size_t(kListNameMax)) word.resize(size_t(kListNameMax));
        *name = word;
    }
    return 1;
}
}  // namespace

int LoadRunLists(ProjectSettings* ps, std::string* playText, std::string* recText) {
    return LoadOneList(&ps->play[0], kMsgNoPlayList, playText) &&
           LoadOneList(&ps->rec[0], kMsgNoRecordList, recText);
}

int ArmInputs(const TrackList& recordList, int32_t inputs, ChannelFlags* armed) {
    armed->fill(0);
    const int last = ClampChannels(inputs);
    int count = 0;
    for (int n = 1; n <= last && size_t(n) <= recordList.lines.size(); ++n) {
        if (IsSkipLine(recordList.lines[size_t(n - 1)])) continue;
        (*armed)[size_t(n - 1)] = 1;
        ++count;
    }
    return count;
}

int MarkPunchIns(const TrackList& playList, const TrackList& recordList, int32_t inputs, ChannelFlags* punchIn) {
    punchIn->fill(0);
    const int last = ClampChannels(inputs);
    int count = 0;
    for (int n = 1; n <= last; ++n) {
        if (size_t(n) > recordList.lines.size() || size_t(n) > playList.lines.size()) break;
        const std::string& line = recordList.lines[size_t(n - 1)];
        // The same file under any spelling (./v.wav, a link) is the same track.
        if (line == kSkipMarker || !SameFile(line, playList.lines[size_t(n - 1)])) continue;
        (*punchIn)[size_t(n - 1)] = 1;
        ++count;
    }
    return count;
}

int CheckPlayList(const TrackList& playList, uint32_t projectRate, WaveTable* table, ChannelFlags* playing) {
    playing->fill(0);
    int count = 0;
    const size_t lines = playList.lines.size() < size_t(kMaxChannels) ? playList.lines.size() : size_t(kMaxChannels);
    for (size_t i = 0; i < lines; ++i) {
        if (IsSkipLine(playList.lines[i])) continue;
        (*playing)[i] = 1;
        if (!GetPlayAttributes(playList.lines[i].c_str(), projectRate, &(*table)[i])) {
            (*playing)[i] = 0;
            continue;
        }
        ++count;
    }
    return count;
}

int ApplySolo(const std::array<int32_t, kMaxChannels>& solo, ChannelFlags* playing) {
    int count = 0;
    for (size_t i = 0; i < size_t(kMaxChannels); ++i) {
        if (solo[i] != 1) (*playing)[i] = 0;
        count += (*playing)[i] != 0;
    }
    return count;
}
