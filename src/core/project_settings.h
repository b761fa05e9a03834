// project_settings.h: the one record of every project setting, named by its param.txt key.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/limits.h"

constexpr int kRangeSlots = 64;
constexpr int kLocateSlots = 64;
constexpr int kListSlots = 128;        // stored play / record list names
constexpr int kNameWidth = 64;         // bytes per range or locate name: 63 characters + terminator
constexpr int kMaxNameChars = kNameWidth - 1;
constexpr int kDeviceNameMax = 63;     // characters of `dv`
constexpr int kListNameMax = 127;      // characters of a list-file name
constexpr int kBusTextMax = 511;       // characters of a stored bus channel text
constexpr int kWordMax = 511;          // characters of a command word

// `dbuf`: seconds of audio the disk thread keeps between the disk and the audio
// thread, in each direction.
constexpr float kDbufMinSeconds = 0.25f;
constexpr float kDbufMaxSeconds = 30.0f;
constexpr float kDbufDefaultSeconds = 2.0f;

struct TimeRange {
    int32_t start = 0;                 // samples: the play start it restores
    int32_t end = 0;                   // samples: the stop it restores
    std::string name = "(name)";
};

struct LocatePoint {
    int32_t position = 0;              // samples
    std::string name = "(name)";
};

// Field order follows the order start-up hands them to the command loop.
constexpr int32_t kOdcompDefault = 4;   // odcomp as a new project has it: no shift of a punch-in

struct ProjectSettings {
    int32_t ch = -1;                   // maximum tracks; -1 = not given
    int32_t inputs = -1;               // capture channels; -1 = not given
    int32_t outputs = -1;              // playback channels; -1 = not given
    std::string dv = "default";        // ALSA device name, at most kDeviceNameMax characters
    uint32_t sr = 44100;               // project rate, Hz
    int32_t i = 0;                     // play start, samples
    int32_t o = 0;                     // stop, samples
    int32_t e = 0;                     // record start, samples
    int32_t mem = 0;                   // memory point, samples
    int32_t clock = 1;                 // 0 hidden, 1 in place, 2 streamed
    int32_t peak = 1;                  // 1 check input peaks while recording
    int32_t buf = 1024;                // requested period, frames
    int32_t intf = 1;                  // `int`: 1 full menus, 0 minimal
    int32_t odcomp = kOdcompDefault;   // output-delay compensation, periods
    std::array<float, kMaxChannels> v{};   // channel volume dB, entry n-1 for channel n
    std::array<float, kMaxChannels> p{};   // channel pan -100 … 100
    int32_t mix = 0;                   // MixMode (core/mix_mode.h)
    int32_t meter = -30;               // meter range dB: -120 … -6, 0 off
    float tempo = 120.0f;              // beats per minute
    int32_t sig = 4;                   // beats per measure
    int32_t tmode = 0;                 // 0 seconds, 1 measure.beat
    int32_t safe = 0;                  // safety mode for replacing files
    std::array<TimeRange, kRangeSlots> range{};
    std::array<LocatePoint, kLocateSlots> loc{};
    float nudge = 0.25f;               // seconds
    std::array<int32_t, kMaxChannels> solo{};
    std::array<std::string, kListSlots> play{};   // slot 1 (index 0) is the play list in use
    std::array<std::string, kListSlots> rec{};    // slot 1 (index 0) is the record list in use
    std::array<int32_t, kBusCount> busActive{};
    std::array<std::array<int32_t, kMaxChannels>, kBusCount> busAssign{};
    float proll = 0.0f;                // pre-roll, seconds
    float xfade = 0.0f;                // crossfade, milliseconds
    int32_t freshParamFile = 0;        // 1: first-run dialogue ran, param.txt still to be written
    std::array<float, kBusCount> busvl{};          // bus master volume dB, entry b-1 for bus b
    std::array<float, kBusCount> busGain{};        // linear bus gain derived from busvl
    float aud = 3.0f;                  // audition length, seconds
    float dbuf = kDbufDefaultSeconds;  // disk buffer, seconds: kDbufMinSeconds … kDbufMaxSeconds
    float lat = 0.0f;                  // frames every take is placed earlier (rounded), as "cal" measured
    int32_t connect = 1;               // JACK: 1 connects the ports to the physical ones at start-up, 0 leaves them
};

// Fills every field with its default (also what a value-initialised record holds,
// plus the list slot 1 names and the bus gains of 1.0).
void DefaultSettings(ProjectSettings* ps);
