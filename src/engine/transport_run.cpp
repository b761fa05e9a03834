// transport_run.cpp: one transport run: the preparation (lists, play files,
// arming, take files), the pass, and the restores and reports after it.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/deck.h"
#include "core/interrupt.h"
#include "core/regular_file.h"
#include "engine/device_backend.h"
#include "engine/jack_device.h"
#include "engine/run_report.h"
#include "engine/stream_loop.h"
#include "engine/take_space.h"
#include "engine/take_writer.h"
#include "engine/transport_buffers.h"
#include "io/run_lists.h"
#include "io/track_list.h"
#include "io/wave_file.h"
#include "mixer/playback_mix.h"
#include "takes/take_journal.h"
#include "takes/take_naming.h"

namespace {
const char* const kMsgCantPlay = "Can't open %s for playback\n";
const char* const kMsgNoTakeFile = "No take file could be created; the recording does not start\n";

struct RunLists {
    TrackList play;     // the play list, or the audition list of a take audition
    TrackList record;
};

// What the request and the points make of this run.
StreamPlan PlanRun(const Deck* d) {
    const RunRequest& rq = d->run;
    // A run of its own plays its own points; any other, the transport points.
    const RunPoints tp = rq.ownPoints ? rq.points : RunPoints{d->tp.inPoint, d->tp.outPoint, d->tp.punchPoint};
    StreamPlan p;
    p.record = rq.record ? 1 : 0;
    p.play = (rq.play || rq.takeAudition) ? 1 : 0;
    p.monitor = (rq.monitor && !p.record && !p.play) ? 1 : 0;
    p.monitorAll = rq.monitorAll;
    p.recordStart = tp.punchPoint;
    if (p.monitor) p.startPos = 0;
    else if (rq.takeAudition) p.startPos = static_cast<int64_t>(d->takes.takeStart) + rq.auditionStart;
    else if (p.play) p.startPos = tp.inPoint;
    else p.startPos = tp.punchPoint;
    p.stop = p.monitor ? rq.monitorStop : static_cast<int64_t>(tp.outPoint) - rq.auditionEndTrim;
    p.recordLength = p.record ? std::max<int64_t>(0, static_cast<int64_t>(tp.outPoint) - tp.punchPoint) : 0;
    p.period = d->dev.period;
    const bool atPlayStart = tp.punchPoint == tp.inPoint;
    // The round trip the device does not report (lat, as "cal" measured it):
    // every take starts that many whole frames later in what came back, so it
    // lands that much earlier. A measuring run measures without it.
    const bool measuring = rq.measureSignal && rq.measureSink;
    const int64_t lat = measuring ? 0 : std::llround(static_cast<double>(d->ps.lat));
    // The playback frame heard with the record start (the run's first playback
    // block is silence).
    const int64_t heard = tp.punchPoint - p.startPos + kBlockFrames;
    if (d->dev.placesCapture) {
        // The device places the first capture frame itself, from the latencies
        // it reports: no hand compensation. Capture starts reading once the
        // device has come to that frame, so the read finds it waiting.
        p.captureThreshold =
            CaptureThreshold(p.period, d->dev.playBufferFrames, 0, true) + d->dev.captureShift + lat;
        p.captureAt = heard + lat;
    } else {
        // odcomp at its default moves nothing; each period more starts a
        // punch-in's take a period later on the playback. A later take start
        // only drops more of the first read; an earlier one starts the capture
        // sooner.
        const int32_t odcomp = d->ps.odcomp - kOdcompDefault;
        p.captureThreshold = CaptureThreshold(p.period, d->dev.playBufferFrames, odcomp, atPlayStart) - p.period +
                             std::min<int64_t>(lat, 0);
        p.captureAt = heard + (atPlayStart ? 0 : static_cast<int64_t>(odcomp) * p.period) + lat;
    }
    p.clockInterval = ClockInterval(d->ps.clock, d->ps.sr);
    return p;
}

// Every flag, file and count of the run before, cleared.
void ClearRunTables(RunTables* t) {
    t->playing.fill(0);
    t->armed.fill(0);
    t->punchIn.fill(0);
    t->takeOffset.fill(0);
    t->playFiles.fill(nullptr);
    t->takeFiles.fill(nullptr);
    t->takeWritten.fill(0);
    t->takeError.fill(0);
}

// Flags cleared, lists loaded, punch-in, play flags, solo, arming.
// 1 = ready, 0 = the user gave up looking for a list: no run.
int PrepareChannels(Deck* d, const StreamPlan& p, RunLists* lists) {
    RunTables& t = d->engine.tables;
    ClearRunTables(&t);

    std::string playText, recText;
    if (!LoadRunLists(&d->ps, &playText, &recText)) return 0;
    ParseTrackList(d->run.takeAudition ? d->run.auditionList : playText, &lists->play);
    ParseTrackList(recText, &lists->record);

    if (p.record) MarkPunchIns(lists->play, lists->record, d->ps.inputs, &t.punchIn);
    if (p.play) {
        // Every line is checked, so a refused file is reported wherever it sits;
        // only the first ch channels stream.
        CheckPlayList(lists->play, d->ps.sr, &t.playAttr, &t.playing);
        for (int k = std::clamp(d->ps.ch, 0, kMaxChannels); k < kMaxChannels; ++k) t.playing[k] = 0;
    }
    if (d->run.solo) ApplySolo(d->ps.solo, &t.playing);
    if (p.record || p.monitor) ArmInputs(lists->record, d->ps.inputs, &t.armed);
    if (d->run.takeAudition) {
        // Each take plays from the record start it was recorded at.
        for (int k = 0; k < kMaxChannels; ++k) t.takeOffset[k] = d->takes.armed[k] ? d->takes.takeStart : 0;
    }
    return 1;
}

// The play files are opened; one that will not open is silent this run.
void OpenPlayFiles(Deck* d, const RunLists& lists) {
    RunTables& t = d->engine.tables;
    const int channels = std::min({d->ps.ch, d->engine.blockChannels, static_cast<int>(lists.play.lines.size())});
    for (int k = 0; k < channels; ++k) {
        if (!t.playing[k]) continue;
        bool notRegular = false;
        t.playFiles[k] = FopenRegular(lists.play.lines[k].c_str(), "rb", &notRegular);
        if (!t.playFiles[k]) {
            if (!notRegular) std::printf(kMsgCantPlay, lists.play.lines[k].c_str());
            t.playing[k] = 0;
        }
    }
    // Channels without a file never play.
    for (int k = channels; k < kMaxChannels; ++k) t.playing[k] = 0;
}

void ClosePlayFiles(Deck* d) {
    RunTables& t = d->engine.tables;
    for (int k = 0; k < kMaxChannels; ++k) {
        if (t.playFiles[k]) std::fclose(t.playFiles[k]);
        t.playFiles[k] = nullptr;
    }
}

int CountArmed(const RunTables& t) { return static_cast<int>(std::count(t.armed.begin(), t.armed.end(), 1)); }

// An input whose take was named but could not be opened records nothing: its
// empty file goes and its line in the take names becomes "-", so that the take
// handling sees only takes that exist.
void ForgetUnopenedTakes(Deck* d) {
    RunTables& t = d->engine.tables;
    const int inputs = std::min(d->ps.inputs, kMaxChannels);
    std::string names;
    for (int k = 0; k < inputs; ++k) {
        std::string& path = t.takePaths[k];
        if (!path.empty() && !t.takeFiles[k]) {
            std::remove(path.c_str());
            path.clear();
        }
        names += path.empty() ? "-\n" : path + "\n";
    }
    d->takes.takeNames = names;
}

// The take files named and created, after the checks of the take size.
// 1 = take files named and created, 0 = the recording is refused.
int PrepareTakes(Deck* d, const StreamPlan& p, const RunLists& lists) {
    RunTables& t = d->engine.tables;
    if (!TakeFitsWaveLimit(p.recordLength)) return 0;
    CheckTakeRoom(".", CountArmed(t), p.recordLength, d->ps.sr);
    // A file size limit must fail the write, not end the program mid-take.
    std::signal(SIGXFSZ, SIG_IGN);
    const int armed = CountArmed(t);
    NameTakeFiles(d, lists.record, static_cast<int32_t>(p.recordStart), static_cast<int32_t>(p.recordLength),
                  &t.armed, &t.takePaths);
    const int open = OpenTakeFiles(d);
    ForgetUnopenedTakes(d);
    if (armed > 0 && open == 0) {
        // Rolling would record nothing and then offer to handle takes that do not exist.
        std::printf("%s", kMsgNoTakeFile);
        return 0;
    }
    // The takes' headers announce the planned length until they are closed:
    // the journal lets the next start mend them should the run be killed.
    std::vector<std::string> names;
    for (int k = 0; k < kMaxChannels; ++k)
        if (t.takeFiles[k]) names.push_back(t.takePaths[k]);
    WriteRecordJournal(names, p.recordStart);
    return 1;
}

// After a recording: what the take handling needs to know about the take.
void KeepTake(Deck* d, const StreamPlan& p, const StreamTotals& totals) {
    TakeState& ts = d->takes;
    const RunTables& t = d->engine.tables;
    ts.armed = t.armed;
    ts.takeStart = static_cast<int32_t>(p.recordStart);
    ts.recordedLength = static_cast<int32_t>(totals.recordedFrames);
}
}  // namespace

// A measuring run: one output plays the signal, one input fills the sink;
// no list, track or take file is touched. 1 = it ran.
int RunMeasure(Deck* d, const StreamPlan& p, StreamTotals* totals) {
    RunTables& t = d->engine.tables;
    const RunRequest& rq = d->run;
    const int outputs = std::min({d->ps.outputs, d->engine.blockChannels, kMaxChannels});
    const int inputs = std::min({d->ps.inputs, d->engine.blockChannels, kMaxChannels});
    if (rq.measureOutput < 1 || rq.measureOutput > outputs || rq.measureInput < 1 || rq.measureInput > inputs)
        return 0;
    ClearRunTables(&t);
    t.playing[rq.measureOutput - 1] = 1;
    t.armed[rq.measureInput - 1] = 1;
    if (!ReserveRings(d, 1, 1)) return 0;
    rq.measureSink->clear();
    rq.measureSink->reserve(static_cast<size_t>(p.recordLength));
    RunStreamLoop(d, p, totals);
    return 1;
}

void RunTransport(Deck* d) {
    EngineState& e = d->engine;
    e.lastRunRecorded = 0;
    e.lastRunNamed = 0;
    if (!DeviceOpen(d->dev) || d->dev.period < 1) return;   // no streams: nothing can run
    if (!JackReadyForRun(&d->dev, d->ps)) return;            // the server is not there
    if (e.blockChannels == 0) AllocateTransportBuffers(d);

    const StreamPlan p = PlanRun(d);
    if (d->run.measureSignal && d->run.measureSink) {
        StreamTotals totals;
        if (!RunMeasure(d, p, &totals)) return;
        e.underruns = totals.underruns;
        e.overruns = totals.overruns;
        PrintXrunCounts(d, p, totals);
        std::fflush(stdout);
        return;
    }
    RunLists lists;
    if (!PrepareChannels(d, p, &lists)) return;
    // Rings that cannot be had refuse the run before a take is named or made.
    if (!ReserveRings(d, p.play, p.record)) return;
    const bool named = d->takes.hasPendingName != 0;
    if (p.record && !PrepareTakes(d, p, lists)) return;
    OpenPlayFiles(d, lists);

    PrintRunMessages(d, p);
    if (d->ps.intf != 0) PrintRunTimes(d, p);
    if (p.play) PrepareMixForRun(d);

    StreamTotals totals;
    RunStreamLoop(d, p, &totals);
    e.underruns = totals.underruns;
    e.overruns = totals.overruns;

    std::fputs("\n", stdout);
    if (p.record && d->ps.peak == 1) PrintInputPeaks(d);
    if (p.play) ShowMixPeaks(d);
    PrintXrunCounts(d, p, totals);
    ClosePlayFiles(d);
    if (p.record) {
        // A stopped recording was planned to end where it stopped.
        CloseTakeFiles(d, totals.stopped ? totals.recordedFrames : p.recordLength);
        RemoveRecordJournal();
        KeepTake(d, p, totals);
        e.lastRunRecorded = 1;
        e.lastRunNamed = named ? 1 : 0;
    }
    std::fflush(stdout);
    // Another Ctrl-C while the run wound up: the takes are closed, so the
    // program ends now as "x" does.
    if (PendingInterrupts()) EndInput();
}
