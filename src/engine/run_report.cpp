// run_report.cpp: the texts a transport run prints before and after its pass.
#include "engine/run_report.h"

#include <algorithm>
#include <cstdio>

#include "core/deck.h"
#include "core/peak_report.h"
#include "engine/meter.h"
#include "engine/stream_loop.h"
#include "timeline/tempo.h"

namespace {
// Run messages, in print order.
const char* const kMsgPlayRecord = "Playing and Recording...";
const char* const kMsgPlay = "Playing...";
const char* const kMsgSolo = "Tracks are soloed";
const char* const kMsgRecord = "Recording...";
const char* const kMsgAudition = "Auditioning...";
const char* const kMsgMonitor = "Monitoring Input Peaks...";

// Run times: the label of each line, then its seconds and tempo forms.
const char* const kLabelPlayStart = "playback start = ";
const char* const kLabelRecordStart = "record start   = ";
const char* const kLabelPlayRecStop = "play/rec stop  = ";
const char* const kLabelRecordStop = "record stop    = ";
const char* const kLabelPlayStop = "playback stop  = ";
const char* const kFormSeconds = "%.2f sec\n";
const char* const kFormTempo = "%i.%.2f\n";

const char* const kInputPeaksHeading = "\n\nInput Channel Peaks:";
const char* const kInputPeakLine = "\tchannel %i: %.2f dBFS\n";
const char* const kMsgUnderruns = "\nPlay Underruns = %i\n";
const char* const kMsgOverruns = "\nRecord Overruns = %i\n";


void PrintTime(const Deck* d, const char* label, int64_t position) {
    const ProjectSettings& ps = d->ps;
    std::fputs(label, stdout);
    if (ps.tmode == 1) {
        int measure = 0;
        float beat = 0;
        SampleToMeasures(ps.sig, ps.tempo, static_cast<int32_t>(position), &measure, &beat, ps.sr);
        std::printf(kFormTempo, measure, beat);
    } else {
        std::printf(kFormSeconds, ps.sr ? static_cast<double>(position) / ps.sr : 0.0);
    }
}
}  // namespace

void PrintRunMessages(const Deck* d, const StreamPlan& p) {
    if (p.play && p.record) std::puts(kMsgPlayRecord);
    else if (p.play) std::puts(kMsgPlay);
    if (d->run.solo) std::puts(kMsgSolo);
    if (p.record && !p.play) std::puts(kMsgRecord);
    if (d->run.takeAudition) std::puts(kMsgAudition);
    if (p.monitor) std::puts(kMsgMonitor);
    std::fflush(stdout);
}

void PrintRunTimes(const Deck* d, const StreamPlan& p) {
    if (p.play) PrintTime(d, kLabelPlayStart, p.startPos);
    if (p.record) PrintTime(d, kLabelRecordStart, p.recordStart);
    if (p.record && p.play) PrintTime(d, kLabelPlayRecStop, p.stop);
    if (p.record && !p.play) PrintTime(d, kLabelRecordStop, p.stop);
    if (p.play && !p.record) PrintTime(d, kLabelPlayStop, p.stop);
    std::fflush(stdout);
}

void PrintInputPeaks(const Deck* d) {
    const RunTables& t = d->engine.tables;
    std::puts(kInputPeaksHeading);
    const int inputs = std::min(d->ps.inputs, kMaxChannels);
    for (int k = 0; k < inputs; ++k) {
        if (!t.armed[k]) continue;
        // A silent input reports minus infinity: there is no floor in this summary.
        const double level = ReportLevel(t.inputPeaks[k]);
        std::printf(kInputPeakLine, k + 1, static_cast<double>(static_cast<float>(level)));
    }
    std::fflush(stdout);
}

void PrintXrunCounts(const StreamTotals& totals) {
    if (totals.underruns) std::printf(kMsgUnderruns, totals.underruns);
    if (totals.overruns) std::printf(kMsgOverruns, totals.overruns);
    std::fflush(stdout);
}
