// transport_commands.cpp: the command words that request a transport run.
#include "engine/transport_commands.h"

#include <cstdio>

#include "core/console.h"
#include "core/deck.h"
#include "engine/meter.h"
#include "timeline/point_entry.h"
#include "timeline/stop_checks.h"
#include "timeline/tempo.h"

namespace {
const char* const kMsgSettingPreroll = "Setting pre-roll";
const char* const kMsgPrerollPoints = "play %li rec %li stop %li\n";
const char* const kMsgMonitorTime = "Enter monitor time in seconds.";

// A fresh request of the given kind; every transport command starts from zero offsets.
void Request(Deck* d, int32_t play, int32_t record) {
    d->run = RunRequest{};
    d->run.play = play;
    d->run.record = record;
    d->run.run = kRunGo;
}
}  // namespace

int Cmd_Play(Deck* d) {
    Request(d, 1, 0);
    return 1;
}

int Cmd_SoloPlay(Deck* d) {
    Request(d, 1, 0);
    d->run.solo = 1;
    return 1;
}

int Cmd_Record(Deck* d) {
    d->run = RunRequest{};
    if (d->tp.punchPoint < d->tp.inPoint) d->tp.punchPoint = d->tp.inPoint;   // stays so after the recording
    if (StopChecks(d)) Request(d, 1, 1);
    return 1;
}

int Cmd_RecordOnly(Deck* d) {
    d->run = RunRequest{};
    if (StopChecks(d)) Request(d, 0, 1);
    return 1;
}

// The run's own points: it records from the play start and plays from the
// pre-roll before it; the transport points stay as they are.
int Cmd_RecordPreroll(Deck* d) {
    d->run = RunRequest{};
    const TransportPoints& tp = d->tp;
    RunPoints points;
    points.punchPoint = tp.inPoint;   // the recording starts exactly at the play start
    points.outPoint = tp.outPoint;
    std::puts(kMsgSettingPreroll);
    int32_t preroll = 0;
    if (!QUANTIZE(d->dev.period, d->ps.sr, d->ps.proll, &preroll)) preroll = tp.inPoint;   // longer than any time line
    points.inPoint = tp.inPoint - preroll < 0 ? 0 : tp.inPoint - preroll;
    std::printf(kMsgPrerollPoints, static_cast<long>(points.inPoint), static_cast<long>(points.punchPoint),
                static_cast<long>(points.outPoint));
    std::fflush(stdout);
    if (StopChecksOn(points)) {
        Request(d, 1, 1);
        d->run.ownPoints = 1;
        d->run.points = points;
    }
    return 1;
}

int Cmd_Monitor(Deck* d) {
    const bool all = d->word == "ma";
    std::puts(kMsgMonitorTime);
    std::fflush(stdout);
    const double seconds = ReadDecimal();
    std::puts("");
    int32_t samples = 0;
    d->run = RunRequest{};
    if (!SecondsToSamplesChecked(seconds, d->ps.sr, &samples)) return 1;   // refusal printed
    Request(d, 0, 0);
    d->run.monitor = 1;
    d->run.monitorAll = all ? 1 : 0;
    d->run.monitorStop = samples;
    return 1;
}

void DeriveMeter(Deck* d) { MeterRange(d->ps.meter, &d->engine.meterRange, &d->engine.meterDecay); }
