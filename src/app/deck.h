// deck.h: everything the command loop keeps for the life of the program.
#pragma once

#include <string>

#include "app/project_settings.h"
#include "engine/audio_device.h"
#include "engine/engine_state.h"
#include "engine/run_request.h"
#include "mixer/mixer_state.h"
#include "takes/take_state.h"
#include "timeline/transport_points.h"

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
};
