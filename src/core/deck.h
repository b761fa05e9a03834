// deck.h: everything the command loop keeps for the life of the program.
#pragma once

#include <string>

#include "core/device_streams.h"
#include "core/engine_state.h"
#include "core/mixer_state.h"
#include "core/project_settings.h"
#include "core/run_request.h"
#include "core/take_state.h"
#include "core/transport_points.h"

struct Deck {
    ProjectSettings ps;
    TransportPoints tp;
    RunRequest run;
    AudioDevice dev;
    EngineState engine;
    MixerState mixer;
    TakeState takes;
    std::string word;             // the command word (dialogues read into it too)
    int32_t mixerMode = 0;        // 1 while the mixer view owns the input
    std::string savedSettings;    // the settings as param.txt holds them since the start or the last save
};
