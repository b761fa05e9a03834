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
// The five labels are padded to one width, so the values after them line up in a column.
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

// The time line after xruns and late disk blocks, one line per direction:
// "Playback: 1 xrun; 14592 track frames skipped at 1.03 s". The places are
// positions on the time line as the clock shows them: seconds, or
// measure.beat in tempo mode (without the " s").
struct LedgerTexts {
    const char* direction;
    const char* late;       // what the disk was late with
    const char* cost;       // what the frames became
};
const LedgerTexts kPlaybackLedger = {"Playback: ", "late read", "track frames skipped"};
const LedgerTexts kCaptureLedger = {"Capture: ", "late write", "frames of silence in each take"};
const char* const kLedgerXrun = "xrun";
const char* const kLedgerAnd = " and ";
const char* const kLedgerFrames = "; %lld %s";
const char* const kLedgerAt = " at ";
const char* const kLedgerSeconds = "%.2f";
const char* const kLedgerMeasures = "%i.%.2f";
const char* const kLedgerTimeSeparator = ", ";
const char* const kLedgerMore = ", ...";
const char* const kLedgerSecondsUnit = " s";
// After the ledger, when the device's position did not show a break and the
// system clock found it: how exact the count is.
const char* const kMsgClockCycles = "The device did not show this lost time; the system clock found it, in whole cycles of %lld frames\n";
const char* const kMsgClockUnplaced =
    "The device fell behind its clock by about %lld frames before tapedeck could check it; what came after may be that far off\n";
const char* const kMsgClockSpread = "The device did not show this lost time; the system clock found it, to within %lld frames a break\n";

// A count of 1 gives "1 xrun" and any other number takes the "s", as in "2 xruns". PrintLedger
// skips zero counts before calling.
void PrintCount(int32_t count, const char* noun) {
    std::printf("%d %s%s", count, noun, count == 1 ? "" : "s");
}

// A time line position the way the running clock shows it.
void PrintPosition(const ProjectSettings& ps, int64_t position) {
    const auto at = static_cast<int32_t>(position);
    if (ps.tmode == 1) {
        int measure = 1;
        float beat = 1;
        SampleToMeasures(ps.sig, ps.tempo, at, &measure, &beat, ps.sr);
        std::printf(kLedgerMeasures, measure, static_cast<double>(beat));
    } else {
        const float seconds = ps.sr ? static_cast<float>(static_cast<double>(at) / ps.sr) : 0.0f;
        std::printf(kLedgerSeconds, static_cast<double>(seconds));
    }
}

// `origin` is the time line position of the ledger's frame 0.
void PrintLedger(const ProjectSettings& ps, const TimelineLedger& l, const LedgerTexts& texts, int64_t origin) {
    if (l.xruns == 0 && l.late == 0) return;
    std::fputs(texts.direction, stdout);
    if (l.xruns) PrintCount(l.xruns, kLedgerXrun);
    if (l.xruns && l.late) std::fputs(kLedgerAnd, stdout);
    if (l.late) PrintCount(l.late, texts.late);
    std::printf(kLedgerFrames, static_cast<long long>(l.frames), texts.cost);
    const int shown = std::min(l.marks, kTimelineMarks);
    if (shown > 0) std::fputs(kLedgerAt, stdout);
    for (int i = 0; i < shown; ++i) {
        if (i > 0) std::fputs(kLedgerTimeSeparator, stdout);
        PrintPosition(ps, origin + l.at[i]);
    }
    if (l.marks > shown) std::fputs(kLedgerMore, stdout);
    if (shown > 0 && ps.tmode != 1) std::fputs(kLedgerSecondsUnit, stdout);
    std::fputs("\n", stdout);
}

// Tempo mode 1 prints the position as measure and beat; every other mode prints seconds, so frame
// 72000 at 48000 reads "1.50 sec". A project rate of zero prints 0.00 in the seconds form.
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

// The solo line falls between the two places where recording can be announced: a combined run
// names it in the first line, a record-only run after the solo notice.
void PrintRunMessages(const Deck* d, const StreamPlan& p) {
    if (p.play && p.record) std::puts(kMsgPlayRecord);
    else if (p.play) std::puts(kMsgPlay);
    if (d->run.solo) std::puts(kMsgSolo);
    if (p.record && !p.play) std::puts(kMsgRecord);
    if (d->run.takeAudition) std::puts(kMsgAudition);
    if (p.monitor) std::puts(kMsgMonitor);
    std::fflush(stdout);
}

// The three stop conditions exclude each other, so a run that plays, records or does both gets
// exactly one stop line, and one that does neither prints no times.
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
    // Capped at kMaxChannels because k indexes the per-channel tables directly.
    const int inputs = std::min(d->ps.inputs, kMaxChannels);
    for (int k = 0; k < inputs; ++k) {
        if (!t.armed[k]) continue;
        // A silent input reports minus infinity: there is no floor in this summary.
        const double level = ReportLevel(t.inputPeaks[k]);
        // Channels are numbered from 1 in the output, while the tables count from 0.
        std::printf(kInputPeakLine, k + 1, static_cast<double>(static_cast<float>(level)));
    }
    std::fflush(stdout);
}

void PrintXrunCounts(const Deck* d, const StreamPlan& p, const StreamTotals& totals) {
    if (totals.underruns) std::printf(kMsgUnderruns, totals.underruns);
    if (totals.overruns) std::printf(kMsgOverruns, totals.overruns);
    // Playback device frame q plays position start + q - 4,096 (every run
    // begins with a silent block); take frame i is the record start + i.
    PrintLedger(d->ps, totals.playback, kPlaybackLedger, p.startPos - kBlockFrames);
    PrintLedger(d->ps, totals.capture, kCaptureLedger, p.record ? p.recordStart : p.startPos);
    const ClockFindings& found = d->dev.clockFound;
    if (found.losses > 0 && found.exact) std::printf(kMsgClockCycles, static_cast<long long>(found.cycle));
    if (found.losses > 0 && !found.exact) std::printf(kMsgClockSpread, static_cast<long long>(found.spread));
    if (found.unplaced > 0) std::printf(kMsgClockUnplaced, static_cast<long long>(found.unplaced));
    std::fflush(stdout);
}
