// calibrate.cpp: "cal": the round trip of a loopback measured, and what no
// device report accounts for kept as `lat`.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "core/console.h"
#include "core/deck.h"
#include "engine/jack_device.h"
#include "engine/round_trip.h"
#include "engine/transport_run.h"

namespace {

const char* const kCalAskOutput = "Enter the output of the loopback, 1 to %i ('d' for 1)\n";
const char* const kCalAskInput = "Enter the input of the loopback, 1 to %i ('d' for 1)\n";
const char* const kCalNoSuchPort = "cal: %s %s is not one of 1 to %i; lat stays %.2f frames\n";
const char* const kCalResult =
    "Round trip %.2f frames (%.3f ms); the device reports %lld; lat set to %.2f frames\n";
const char* const kCalShort = "cal: the measurement did not run to its end; lat stays %.2f frames\n";
const char* const kCalSilent = "cal: no signal came back from output %i to input %i; lat stays %.2f frames\n";
const char* const kCalWeak = "cal: the signal came back too weak (%.1f dB); lat stays %.2f frames\n";
const char* const kCalClipped = "cal: the signal came back clipped; lat stays %.2f frames\n";
const char* const kCalDisagree = "cal: two measurements disagree (%.2f and %.2f frames); lat stays %.2f frames\n";

constexpr double kAgreeFrames = 0.5;

// A port number: the answer, or 1 for a word without a number. 1 = taken.
int AskPort(const char* ask, const char* what, int32_t count, double lat, int32_t* port) {
    std::printf(ask, count);
    std::fflush(stdout);
    std::string w;
    ReadWord(&w);
    const long long v = ParseInteger(w);
    if (v == 0) {
        *port = 1;
        return 1;
    }
    if (v < 1 || v > count) {
        std::printf(kCalNoSuchPort, what, w.c_str(), count, lat);
        return 0;
    }
    *port = static_cast<int32_t>(v);
    return 1;
}

// One measuring run of the signal from `output` to `input`; *back holds what
// came back.
void MeasureOnce(Deck* d, const std::vector<int32_t>& signal, int32_t output, int32_t input,
                 std::vector<int32_t>* back) {
    d->run = RunRequest{};
    d->run.play = 1;
    d->run.record = 1;
    d->run.run = kRunGo;
    d->run.ownPoints = 1;
    d->run.points = RunPoints{0, static_cast<int32_t>(signal.size()), 0};
    d->run.measureSignal = &signal;
    d->run.measureOutput = output;
    d->run.measureSink = back;
    d->run.measureInput = input;
    back->clear();
    RunTransport(d);
    std::fputs("\n", stdout);   // the clock line ends, as after every run
    d->run = RunRequest{};
}

// The line for a measurement that found nothing to keep.
void PrintFault(const LoopEcho& echo, int32_t output, int32_t input, double lat) {
    switch (echo.fault) {
        case kLoopSilent: std::printf(kCalSilent, output, input, lat); break;
        case kLoopWeak: std::printf(kCalWeak, echo.gainDb, lat); break;
        case kLoopClipped: std::printf(kCalClipped, lat); break;
        default: std::printf(kCalShort, lat); break;
    }
}

}  // namespace

int Cmd_Calibrate(Deck* d) {
    const double lat = static_cast<double>(d->ps.lat);
    int32_t output = 1, input = 1;
    if (!AskPort(kCalAskOutput, "output", d->ps.outputs, lat, &output)) return 1;
    if (!AskPort(kCalAskInput, "input", d->ps.inputs, lat, &input)) return 1;
    const std::vector<int32_t> signal = LoopSignal(kLoopAmplitude);
    LoopEcho echo[2];
    for (LoopEcho& e : echo) {
        std::vector<int32_t> back;
        MeasureOnce(d, signal, output, input, &back);
        if (!FindLoopEcho(back, kLoopAmplitude, &e)) {
            PrintFault(e, output, input, lat);
            return 1;
        }
    }
    if (std::fabs(echo[0].frames - echo[1].frames) > kAgreeFrames) {
        std::printf(kCalDisagree, echo[0].frames, echo[1].frames, lat);
        return 1;
    }
    // What came back is placed by what the device reports already; the rest is lat.
    // Kept to a thousandth of a frame, what param.txt holds; + 0.0 makes -0 a 0.
    const double measured = std::round((echo[0].frames + echo[1].frames) / 2 * 1000) / 1000 + 0.0;
    // A loop inside a JACK server comes back a cycle late. That cycle is the
    // server's own, and no take from the hardware has it: the device reports it.
    const long long shift = d->dev.placesCapture ? static_cast<long long>(d->dev.captureShift) : 0;
    const long long loop = JackLoopCycle(d->dev, input);
    const long long reported = shift + loop;
    const double roundTrip = measured + static_cast<double>(shift);
    d->ps.lat = static_cast<float>(measured - static_cast<double>(loop));
    std::printf(kCalResult, roundTrip, roundTrip * 1000.0 / d->ps.sr, reported, static_cast<double>(d->ps.lat));
    std::fflush(stdout);
    return 1;
}
