// command_loop.cpp: the command loop: status, one word, dispatch, and the exit.
#include "app/command_loop.h"

#include <cstdio>

#include "app/app_commands.h"
#include "app/command_table.h"
#include "app/param_file.h"
#include "app/perform_run.h"
#include "app/startup.h"
#include "core/console.h"
#include "core/deck.h"
#include "core/engine_state.h"
#include "core/interrupt.h"
#include "engine/audio_device.h"
#include "engine/transport_buffers.h"
#include "engine/transport_commands.h"
#include "io/run_lists.h"
#include "mixer/mixer_commands.h"
#include "takes/take_commands.h"
#include "timeline/tempo.h"
#include "timeline/time_commands.h"

namespace {

// Full status, seconds.
const char* const kFullSeconds[] = {
    "Time functions:  (memory = %.2f)\n\n",
    "   'i' to set play start (%.2f)\n",
    "   'o' to set play/record stop (%.2f)\n",
    "   'e' to set record enter (%.2f)\n",
    "\nTransport:\n\n",
    "   'p' to play from %.2f to %.2f.\n",
    "   'r' to play from %.2f and record from %.2f to %.2f.\n",
    "   'R' to record without playback from %.2f to %.2f.\n",
};
// Full status, measure.beat.
const char* const kFullMeasures[] = {
    "Time functions:  (memory = %i.%.2f)\n\n",
    "   'i' to set play start  (%i.%.2f)\n",
    "   'o' to set play/record stop (%i.%.2f)\n",
    "   'e' to set record enter (%i.%.2f)\n",
    "\nTransport:\n\n",
    "   'p' to play from %i.%.2f to %i.%.2f\n",
    "   'r' to play from %i.%.2f and record from %i.%.2f to %i.%.2f\n",
    "   'R' to record without playback from %i.%.2f to %i.%.2f\n",
};
const char* const kFullClosing =
    "\n"
    "   '+' for all functions\n"
    "   's' to save all settings to param.txt file\n"
    "   'x' to exit program\n";
const char* const kMinimalSeconds = "Play: %.2f   Rec: %.2f   Stop: %.2f   Mem: %.2f\n";
// Each point takes an int and then a double; the arguments must keep that pairing, since they pass
// through a variadic call.
const char* const kMinimalMeasures = "Play: %i.%.2f   Rec: %i.%.2f   Stop: %i.%.2f   Mem: %i.%.2f\n";

// One point as the status shows it.
struct Shown {
    double seconds;
    int measure;
    double beat;
};

// Converts a sample position into both notations at once, so StatusText can pick either. At 48000
// samples per second, position 72000 shows as 1.50 seconds. A rate of 0 gives 0.0 seconds instead
// of a division by zero.
Shown Show(const Deck& d, int32_t position) {
    Shown s;
    s.seconds = d.ps.sr ? static_cast<double>(position) / d.ps.sr : 0.0;
    // SampleToMeasures writes through a float pointer, so the beat lands here before it is widened
    // to double.
    float beat = 0;
    SampleToMeasures(d.ps.sig, d.ps.tempo, position, &s.measure, &beat, d.ps.sr);
    s.beat = beat;
    return s;
}

template <typename... Args>
void Append(std::string* out, const char* fmt, Args... args) {
    char line[512];
    int n = std::snprintf(line, sizeof line, fmt, args...);
    // snprintf returns the length it wanted to write, which can exceed the buffer. A result of 600
    // therefore appends only the 511 characters that fit; a negative result appends nothing.
    if (n > 0) out->append(line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
}

Deck* g_deck = nullptr;   // the deck the end-of-input handler closes

const char* const kMsgUnsaved = "Settings changed since the last save are not kept ('s' saves them)";

// Leaving with settings that differ from what param.txt holds says so.
void WarnUnsavedSettings(const Deck& d) {
    // Compares composed texts, so a setting changed and then changed back gives no warning.
    if (ComposeSettings(d.ps, d.tp, d.dev.requestedPeriod) != d.savedSettings) std::puts(kMsgUnsaved);
}

// The exit sequence: the streams are drained, a blank line printed, and both
// streams closed (playback first).
void CloseDeck(Deck* d) {
    std::printf("\n");
    std::fflush(stdout);
    CloseAudio(&d->dev);
}

// Also the end on Ctrl-C, SIGTERM or a hang-up, which warns as "x" does.
void EndOfInput() {
    // The pointer is null before PLAY_REC sets it and after the normal exit, so nothing is closed
    // then.
    if (!g_deck) return;
    // When input ends with no interrupt pending, the deck closes without the warning.
    if (PendingInterrupts()) WarnUnsavedSettings(*g_deck);
    CloseDeck(g_deck);
}

}  // namespace

std::string StatusText(const Deck& d) {
    const TransportPoints& tp = d.tp;
    // Recording with playback cannot begin before playback does: with in at 480000 and punch at
    // 96000 it starts at 480000. The 'R' line below shows the punch point itself instead.
    const int32_t recordFrom = tp.punchPoint > tp.inPoint ? tp.punchPoint : tp.inPoint;
    const Shown mem = Show(d, tp.memoryPoint), in = Show(d, tp.inPoint), out = Show(d, tp.outPoint),
                punch = Show(d, tp.punchPoint), from = Show(d, recordFrom);
    std::string s;
    // Any tmode other than 1 shows seconds.
    const bool measures = d.ps.tmode == 1;
    if (d.ps.intf == 0) {
        if (measures)
            Append(&s, kMinimalMeasures, in.measure, in.beat, punch.measure, punch.beat, out.measure,
                   out.beat, mem.measure, mem.beat);
        else
            Append(&s, kMinimalSeconds, in.seconds, punch.seconds, out.seconds, mem.seconds);
        return s;
    }
    if (measures) {
        // The indices tie each call to a row of the format array, so both arrays must keep the
        // same row order. Row 4 is a plain heading and is appended without formatting.
        const char* const* f = kFullMeasures;
        Append(&s, f[0], mem.measure, mem.beat);
        Append(&s, f[1], in.measure, in.beat);
        Append(&s, f[2], out.measure, out.beat);
        Append(&s, f[3], punch.measure, punch.beat);
        s += f[4];
        Append(&s, f[5], in.measure, in.beat, out.measure, out.beat);
        Append(&s, f[6], in.measure, in.beat, from.measure, from.beat, out.measure, out.beat);
        Append(&s, f[7], punch.measure, punch.beat, out.measure, out.beat);
    } else {
        const char* const* f = kFullSeconds;
        Append(&s, f[0], mem.seconds);
        Append(&s, f[1], in.seconds);
        Append(&s, f[2], out.seconds);
        Append(&s, f[3], punch.seconds);
        s += f[4];
        Append(&s, f[5], in.seconds, out.seconds);
        Append(&s, f[6], in.seconds, from.seconds, out.seconds);
        Append(&s, f[7], punch.seconds, out.seconds);
    }
    s += kFullClosing;
    return s;
}

void PLAY_REC(Deck* d) {
    // A first run asks for another device until one can be set up, keeping
    // the other answers; with a param.txt a device that fails ends the program.
    if (d->ps.freshParamFile == 1) {
        while (!OpenAudio(&d->dev, d->ps)) AskDeviceAgain(&d->ps);
    } else {
        SetupAudio(&d->dev, d->ps);
    }
    if (d->ps.freshParamFile == 1) {
        MAKE_PARAM_FILE(d->ps.ch, d->ps.inputs, d->ps.outputs, d->ps.dv, d->ps.sr, d->dev.requestedPeriod,
                        d->ps.intf);
        d->ps.freshParamFile = 0;
    }
    AllocateTransportBuffers(d);
    DeriveTimeline(d);
    DeriveMeter(d);
    DeriveMixer(d);
    DeriveTakes(d);

    d->savedSettings = ComposeSettings(d->ps, d->tp, d->dev.requestedPeriod);
    g_deck = d;
    SetInputEndHandler(EndOfInput);
    d->word.clear();
    d->mixerMode = 0;
    d->run = RunRequest{};

    for (;;) {
        if (d->run.run == kRunExit) {
            // The exit reads the lists as any run does (a missing one is asked
            // for by name), then closes the streams.
            std::string playText, recText;
            LoadRunLists(&d->ps, &playText, &recText);
            SetInputEndHandler(nullptr);
            WarnUnsavedSettings(*d);
            CloseDeck(d);
            g_deck = nullptr;
            return;
        }
        if (d->run.run == kRunGo) {
            PerformRun(d);
            continue;
        }
        if (d->mixerMode) {
            MixerTakeWord(d);
        } else {
            d->run = RunRequest{};   // no flags carry over into the next command
            std::fputs(StatusText(*d).c_str(), stdout);
            ReadWord(&d->word);
        }
        Dispatch(d);
    }
}
