// time_commands.cpp: the command words that set, move, copy and store time points.
#include <cstdio>
#include <string>

#include "core/console.h"
#include "core/deck.h"
#include "io/track_list.h"
#include "io/wave_file.h"
#include "timeline/point_entry.h"
#include "timeline/point_moves.h"
#include "timeline/tempo.h"
#include "timeline/tempo_dialogue.h"
#include "timeline/time_ranges.h"

namespace {
// Prompts of "i", "o", "e", indexed by PointKind.
const char* const kAskSeconds[] = {
    "Enter in-time in seconds.",
    "Enter out-time in seconds.",
    "Enter recording start time in seconds.",
};
const char* const kAskMeasure[] = {
    "Enter measure for playback start time.",
    "Enter measure for stop time.",
    "Enter measure for recording start time.",
};
const char* const kAskBeat[] = {
    "Enter beat for playback start time.",
    "Enter beat for stop time.",
    "Enter beat for recording start time.",
};
// "nn"
const char* const kNudgeShow = "\nNudge Amount = %i samples, %.3f sec\n";
const char* const kNudgeAsk = "Enter new nudge amount (in sec) or '0' to keep settings";
const char* const kNudgeSet = "Nudge amount will be set to %i samples, %.3f sec\n";

bool KindOfLetter(char c, PointKind* kind) {
    switch (c) {
        case 'i': *kind = kPointIn; return true;
        case 'o': *kind = kPointOut; return true;
        case 'e': *kind = kPointPunch; return true;
        default: return false;
    }
}

bool TempoMode(const Deck* d) { return d->ps.tmode == 1; }
}  // namespace

int Cmd_SetPointPrompt(Deck* d) {
    PointKind kind;
    if (d->word.size() != 1 || !KindOfLetter(d->word[0], &kind)) return 0;
    if (TempoMode(d)) {
        std::puts(kAskMeasure[kind]);
        long long measure = ReadInteger();
        if (measure <= 0) measure = 1;
        std::puts(kAskBeat[kind]);
        const double beat = ReadDecimal();
        SetPointMeasures(&d->tp, kind, measure, beat, d->ps, d->dev.period);
    } else {
        std::puts(kAskSeconds[kind]);
        SetPointSeconds(&d->tp, kind, ReadDecimal(), d->dev.period, d->ps.sr);
    }
    return 1;
}

int Cmd_SetPointFromWord(Deck* d) {
    PointKind kind;
    if (d->word.size() < 2 || !KindOfLetter(d->word[0], &kind)) return 0;
    // A word that merely begins with a point letter ("exit", "open") is no time.
    if (!HasPointValue(d->word, TempoMode(d))) return 0;
    if (TempoMode(d)) {
        long long measure = 0;
        double beat = 0;
        MeasuresFromWord(d->word, &measure, &beat);
        SetPointMeasures(&d->tp, kind, measure, beat, d->ps, d->dev.period);
    } else {
        SetPointSeconds(&d->tp, kind, SecondsFromWord(d->word), d->dev.period, d->ps.sr);
    }
    return 1;
}

int Cmd_Jump(Deck* d) {
    if (d->word == "j") JumpAhead(&d->tp);
    else if (d->word == "J") JumpBack(&d->tp);
    else return 0;
    return 1;
}

int Cmd_Nudge(Deck* d) {
    NudgePoints(&d->tp, d->word);
    return 1;
}

int Cmd_NudgeAmount(Deck* d) {
    TransportPoints& tp = d->tp;
    const double rate = d->ps.sr ? d->ps.sr : 1;
    std::printf(kNudgeShow, tp.nudgeSamples, tp.nudgeSamples / rate);
    std::puts(kNudgeAsk);
    const double typed = ReadDecimal();
    if (!(typed > 0)) return 1;   // 0, below 0 or not a number: the setting stays
    int32_t samples = 0;
    const float seconds = DecimalToFloat(typed);
    if (!QUANTIZE(d->dev.period, d->ps.sr, seconds, &samples)) {
        std::puts(kMsgTimeTooLong);
        return 1;
    }
    d->ps.nudge = seconds;
    std::printf(kNudgeSet, samples, samples / rate);
    tp.nudgeSamples = samples;
    return 1;
}

int Cmd_PointAudition(Deck* d) {
    RunPoints window;
    if (!AuditionWindow(d->tp, d->word, &window)) return 1;
    d->run = RunRequest{};   // a playback-only run: nothing else from an earlier request
    d->run.play = 1;
    d->run.ownPoints = 1;
    d->run.points = window;
    d->run.run = kRunGo;
    return 1;
}

int Cmd_TimeCopy(Deck* d) {
    CopyPoint(&d->tp, d->word);
    return 1;
}

int Cmd_LocateStore(Deck* d) {
    const std::string& w = d->word;
    // Only i.l, o.l, e.l and m.l store; other words with ".l" do nothing.
    if (w.size() != 3 || w[1] != '.' || w[2] != 'l') return 1;
    const int32_t* point = PointByLetter(&d->tp, w[0]);
    if (!point) return 1;
    LocateStore(*point, d->ps, d->ps.loc.data());
    return 1;
}

int Cmd_LocateRecall(Deck* d) {
    const std::string& w = d->word;
    // Any other word with "l." lists and asks too, then changes nothing.
    int32_t* point = (w.size() == 3 && w[0] == 'l' && w[1] == '.') ? PointByLetter(&d->tp, w[2]) : nullptr;
    LocateRecall(point, d->ps, d->ps.loc.data());
    return 1;
}

int Cmd_LocateList(Deck* d) {
    EditLocates(d->ps, d->ps.loc.data());
    return 1;
}

int Cmd_RangeStore(Deck* d) {
    TimeRangeStore(d->tp.inPoint, d->tp.outPoint, d->ps, d->ps.range.data());
    return 1;
}

int Cmd_RangeRecall(Deck* d) {
    TimeRangeRecall(&d->tp.inPoint, &d->tp.outPoint, d->ps, d->ps.range.data());
    return 1;
}

int Cmd_RangeEdit(Deck* d) {
    EditRange(d->ps, d->ps.range.data());
    return 1;
}

int Cmd_Tempo(Deck* d) {
    TempoDialogue(&d->ps);
    return 1;
}

int Cmd_LongestFile(Deck* d) {
    // The end of the longest file, as it is: not rounded, not compared with the play start.
    const int32_t end = SEEK_LONG_FILE(d->ps.ch, d->ps.play[0].c_str());
    d->tp.outPoint = end < 0 ? 0 : end;
    return 1;
}

void DeriveTimeline(Deck* d) {
    const int32_t period = d->dev.period;
    ProjectSettings& ps = d->ps;
    TransportPoints& tp = d->tp;
    // Stored positions land on whole periods; one past the last whole period
    // that fits in 32 bits is held there instead of wrapping.
    tp.inPoint = RoundUpToPeriodHeld(period, ps.i);
    tp.outPoint = RoundUpToPeriodHeld(period, ps.o);
    tp.punchPoint = RoundUpToPeriodHeld(period, ps.e);
    tp.memoryPoint = RoundUpToPeriodHeld(period, ps.mem);
    for (TimeRange& r : ps.range) {
        r.start = RoundUpToPeriodHeld(period, r.start);
        r.end = RoundUpToPeriodHeld(period, r.end);
    }
    for (LocatePoint& l : ps.loc) l.position = RoundUpToPeriodHeld(period, l.position);

    int32_t nudge = 0;
    if (!QUANTIZE(period, ps.sr, ps.nudge, &nudge))   // too long is held; not a number is 0
        nudge = ps.nudge > 0 ? RoundUpToPeriodHeld(period, kMaxPosition) : 0;
    tp.nudgeSamples = nudge;

    // aud × sr truncated, held inside the 32-bit range; an audition that would
    // run past the end of the time line is refused when it is asked for.
    const long double aud = static_cast<long double>(ps.aud) * ps.sr;
    if (!(aud > 0)) tp.auditionSamples = 0;
    else if (aud >= static_cast<long double>(kMaxPosition)) tp.auditionSamples = kMaxPosition;
    else tp.auditionSamples = static_cast<int32_t>(aud);
}
