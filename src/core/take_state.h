// take_state.h: take naming state that lives across runs. Owned by src/takes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/project_settings.h"

struct TakeState {
    std::string pendingName;      // pre-emptive take name from r_NAME / R_NAME / ri_NAME
    int32_t hasPendingName = 0;   // 1 while pendingName is waiting for a recording
    std::string takeNames;        // take names list of the last recording: one line per input, or "-"
    int32_t xfadeFull = 0;        // full crossfade, samples

    // Filled by the transport after each recording, read by the take dialogue.
    std::array<int32_t, kMaxChannels> armed{};   // 1 for each input that recorded in the last take (entry n-1 for input n)
    int32_t recordedLength = 0;   // samples the last recording actually wrote
    int32_t takeStart = 0;        // record start S of the last take, samples
    int32_t lastStamp = 0;        // time stamp of the most recent automatic take name (backup names of 'cin')
    int32_t overwriteAll = 0;     // "W" in the naming conflict: later inputs of this recording overwrite without asking

    // Kept by the take dialogue for the whole run of the program.
    int32_t replaceWithoutAsking = 0;   // "W" to the overwrite question of 'rep'; never cleared
    std::string appendText;             // the last text typed for 'app', 'aws' and 'awp'
    // The play list of a take audition: the last take's files on their inputs'
    // channels, the play list elsewhere (Hybridize). Built at the first audition
    // after a recording; the transport plays it when the run request says takeAudition.
    std::string auditionList;
};
