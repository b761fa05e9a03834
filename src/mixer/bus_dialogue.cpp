// bus_dialogue.cpp: the 'bus' dialogue that assigns channels to stereo busses.
#include <cstdio>
#include <string>

#include "core/comma_list.h"
#include "core/console.h"
#include "core/deck.h"
#include "mixer/gains.h"
#include "mixer/mixer_commands.h"

namespace {
const char* const kHeading = "Stereo Bus Assignments: (%i outputs, %i busses)\n";
const char* const kBusRow = "\nBus %i\t\tOut %.2i-%.2i\t\tCh: ";
const char* const kChannel = "%i ";
const char* const kMenu[] = {
    "\nEnter 'a' to add a channel to a bus",
    "Enter 'r' to remove a channel from a bus",
    "Enter 'c' to continue",
};
const char* const kAskAddBus = "Enter bus number";
const char* const kAskAddChannels = "Enter channel to add, or multiple if comma separated";
const char* const kAskRemoveBus = "Enter a bus number";
const char* const kAskRemoveChannels = "Enter the channel to remove, or multiple if comma separated";

void ShowAssignments(const ProjectSettings& ps) {
    std::printf(kHeading, ps.outputs, ps.outputs / 2);
    const int channels = ps.ch < kMaxChannels ? ps.ch : kMaxChannels;
    for (int b = 0; b < kBusCount; ++b) {
        if (ps.busActive[b] != 1) continue;
        std::printf(kBusRow, b + 1, 2 * b + 1, 2 * b + 2);
        for (int k = 0; k < channels; ++k)
            if (ps.busAssign[b][k] == 1) std::printf(kChannel, k + 1);
    }
    for (const char* line : kMenu) std::puts(line);
}

// Sets channel flags of bus `bus` (1 … 64) from a comma-separated list; parts
// that are no channel number 1 … 256 are passed over. Numbers are read as typed
// numbers are (0x and 0 prefixes too). Returns how many were set.
int SetChannels(ProjectSettings* ps, long long bus, const std::string& list, int32_t flag) {
    if (bus < 1 || bus > kBusCount) return 0;
    const int set = SetListedFlags(list, 0, kMaxChannels, flag, ps->busAssign[bus - 1].data());
    if (flag == 1 && set > 0) ps->busActive[bus - 1] = 1;
    return set;
}
}  // namespace

int Cmd_Bus(Deck* d) {
    ProjectSettings& ps = d->ps;
    UpdateBusses(ps.busAssign, &ps.busActive);
    for (;;) {
        ShowAssignments(ps);
        ReadWord(&d->word);
        if (d->word == "c") return 1;
        if (d->word == "a" || d->word == "r") {
            const bool add = d->word == "a";
            std::puts(add ? kAskAddBus : kAskRemoveBus);
            const long long bus = ReadInteger();
            std::puts(add ? kAskAddChannels : kAskRemoveChannels);
            ReadWord(&d->word);
            SetChannels(&ps, bus, d->word, add ? 1 : 0);
            UpdateBusses(ps.busAssign, &ps.busActive);
        }
    }
}
