// arm_check.cpp: the 'lp' and 'lr' listings of the play list and the record list.
#include "io/arm_check.h"

#include <cstdio>
#include <string>

#include "core/mix_mode.h"
#include "io/track_list.h"

namespace {
// 'lp', in print order.
const char* const kMsgPlayListMissing = "Playlist file called %s was not found!\n";
const char* const kListFile = "File: %s\n";
const char* const kPlayColumns = "Source\t\t\tSolo\tDestination";
const char* const kPlayName = "%.12s\t\t";
const char* const kSoloOn = "ON\t";
const char* const kSoloOff = "off\t";
// Mix mode 0: the channel's own output.
const char* const kOwnOut = "Out %i";
const char* const kOwnOutMissing = "Out (%i)";
// Mix mode 1: everything on outputs 1 and 2; from channel 3 on also its own output.
const char* const kStereoOut = "Out 1 2";
const char* const kAlsoOut = " %i";
const char* const kAlsoOutMissing = " (%i)";
// Mix mode 2: each bus on its own pair of outputs.
const char* const kBusOutHead = "Out ";
const char* const kBusPair = "%i %i ";
const char* const kBusPairMissing = "(%i %i) ";
const char* const kFreeOut = "%i ";
const char* const kFreeOutMissing = "(%i) ";
// Mix mode 3: every bus mixed down to outputs 1 and 2.
const char* const kBusOneOut = "Out 1 2 ";
const char* const kBusToOut = "Bus %i -> Out 1 2 ";
const char* const kListEnd = "-------------------------";

// 'lr', in print order.
const char* const kMsgRecordListMissing = "Cannot find recordlist file called %s\n";
const char* const kRecordColumns = "Source\t\tStatus\t\tDestination";
const char* const kArmedLine = "In %i\t\tARMED\t\t%s\n";

int Lines(int32_t wanted, const TrackList& list) {
    const int have = int(list.lines.size());
    return wanted < 0 ? 0 : (wanted < have ? int(wanted) : have);
}

// Where channel n plays, as the listing shows it.
void PrintDestination(int n, int32_t outputs, int32_t mix,
                      const std::array<std::array<int32_t, kMaxChannels>, kBusCount>& busAssign,
                      const std::array<int32_t, kBusCount>& busActive) {
    const size_t ch = size_t(n - 1);
    switch (mix) {
        case kMixDirect:
            std::printf(n > outputs ? kOwnOutMissing : kOwnOut, n);
            break;
        case kMixStereo:
            std::fputs(kStereoOut, stdout);
            if (n >= 3) std::printf(n > outputs ? kAlsoOutMissing : kAlsoOut, n);
            break;
        case kMixBusOutputs:
            std::fputs(kBusOutHead, stdout);
            for (int b = 1; b <= kBusCount; ++b) {
                const int left = 2 * b - 1, right = 2 * b;   // bus b plays on outputs 2b-1 and 2b
                if (busAssign[size_t(b - 1)][ch] == 1)
                    std::printf(outputs < right ? kBusPairMissing : kBusPair, left, right);
                // A bus without channels leaves its two outputs to their own channels.
                if (busActive[size_t(b - 1)] == 0 && (n == left || n == right))
                    std::printf(n > outputs ? kFreeOutMissing : kFreeOut, n);
            }
            break;
        case kMixBusStereo:
            if (busAssign[0][ch] == 1) std::fputs(kBusOneOut, stdout);
            for (int b = 2; b <= kBusCount; ++b)
                if (busAssign[size_t(b - 1)][ch] == 1) std::printf(kBusToOut, b);
            break;
        default:
            break;
    }
}
}  // namespace

int PLAY_ARM_CHECK(int32_t ch, int32_t outputs, const std::array<int32_t, kMaxChannels>& solo,
                   const char* listPath, const std::array<std::array<int32_t, kMaxChannels>, kBusCount>& busAssign,
                   int32_t mix, const std::array<int32_t, kBusCount>& busActive) {
    std::string text;
    if (!ReadListFile(listPath, &text)) {
        std::printf(kMsgPlayListMissing, listPath);
        return 0;
    }
    TrackList list;
    ParseTrackList(text, &list);
    std::printf(kListFile, listPath);
    std::puts(kPlayColumns);
    const int lines = Lines(ch, list);
    for (int n = 1; n <= lines; ++n) {
        const std::string& name = list.lines[size_t(n - 1)];
        if (IsSkipLine(name)) continue;
        std::printf(kPlayName, name.c_str());
        std::fputs(solo[size_t(n - 1)] == 1 ? kSoloOn : kSoloOff, stdout);
        PrintDestination(n, outputs, mix, busAssign, busActive);
        std::putchar('\n');
    }
    std::puts(kListEnd);
    return 1;
}

int REC_ARM_CHECK(int32_t inputs, const char* listPath) {
    std::string text;
    if (!ReadListFile(listPath, &text)) {
        std::printf(kMsgRecordListMissing, listPath);
        return 0;
    }
    TrackList list;
    ParseTrackList(text, &list);
    std::printf(kListFile, listPath);
    std::puts(kRecordColumns);
    const int lines = Lines(inputs, list);
    for (int n = 1; n <= lines; ++n) {
        const std::string& name = list.lines[size_t(n - 1)];
        if (IsSkipLine(name)) continue;
        std::printf(kArmedLine, n, name.c_str());
    }
    std::puts(kListEnd);
    return 1;
}
