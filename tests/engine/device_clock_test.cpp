// device_clock_test.cpp: the time line of a run on a device with a clock
// (tests/engine/clock_device.h), in-process and the same every time: where a
// take starts against what was played, what an xrun or a gap of the device
// costs the takes and the playback, and what the report says it cost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "engine/clock_device.h"
#include "engine/transport_fixture.h"

namespace {
constexpr int32_t kTrackBase = 100000;   // track sample at time line position x: kTrackBase + x

struct Ledger {
    long xruns = 0, frames = -1;
};

// "Capture: 1 xrun; 14600 frames of silence in each take at 1.03 s" → {1, 14600}.
Ledger ReportLine(const std::string& out, const std::string& direction) {
    Ledger l;
    const size_t at = out.find(direction + ": ");
    if (at == std::string::npos) return l;
    std::sscanf(out.c_str() + at + direction.size() + 2, "%ld xrun", &l.xruns);
    const size_t semi = out.find("; ", at);
    if (semi != std::string::npos) std::sscanf(out.c_str() + semi + 2, "%ld", &l.frames);
    return l;
}

class DeviceClock : public TransportFixture {
protected:
    void SetUp() override {
        TransportFixture::SetUp();
        ResetPcmOps();
        CloseAudio(&d.dev);
    }
    void TearDown() override {
        TransportFixture::TearDown();
    }
    // A record run of `seconds` from play start `in`, record start `punch`.
    std::string Record(int32_t period, int64_t shift, int places, int32_t in, int32_t punch, int32_t out) {
        clock.buffer = 4 * period;
        InstallClockDevice(&d.dev, &clock, period, shift, places);
        project.Write("ramp.wav", WaveBytes(1, 24, 48000, Ramp(out + 8192, kTrackBase)));
        Lists("ramp.wav\n", "t1.wav\nt2.wav\n");
        Points(in, out, punch);
        return Run(1, 1);
    }
    ClockDevice clock;
};
}  // namespace

// A device that places the capture from its latencies: the take's sample k
// is the capture frame heard with the record start + k, for takes from the
// play start and punch-ins alike, whatever the period or the latency; with
// lat set, the capture frame lat (rounded) later still. Every played frame is
// the track at its place; the lead block is silence.
TEST_F(DeviceClock, TakesStartWithTheFrameHeardAtTheRecordStart) {
    struct Row {
        const char* name;
        int32_t period;
        int64_t shift;
        int32_t in, punch;
        float lat;
        int64_t latFrames;
    };
    const Row rows[] = {
        {"from the play start, period 64", 64, 0, 0, 0, 0.0f, 0},
        {"punch-in, period 64, latency 192", 64, 192, 0, 24576, 0.0f, 0},
        {"punch-in, period 256, latency 777", 256, 777, 4096, 40960, 0.0f, 0},
        {"from the play start, period 1000, latency 3000", 1000, 3000, 0, 0, 0.0f, 0},
        {"punch-in, period 1024, latency 3072", 1024, 3072, 0, 40960, 0.0f, 0},
        {"from the play start, period 64, latency 192, lat 650.5", 64, 192, 0, 0, 650.5f, 651},
        {"punch-in, period 256, latency 777, lat 80.4", 256, 777, 4096, 40960, 80.4f, 80},
        {"punch-in, period 1024, latency 3072, lat -12.6", 1024, 3072, 0, 40960, -12.6f, -13},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clock = ClockDevice{};
        d.ps.lat = r.lat;
        const int32_t out = r.punch + 48000;
        const std::string report = Record(r.period, r.shift, 1, r.in, r.punch, out);
        EXPECT_EQ(report.find("xrun"), std::string::npos) << report;
        const int64_t heard = r.punch - r.in + kBlockFrames;   // device frame where the record start plays
        const int64_t first = heard + r.shift + r.latFrames;   // capture frame the take starts with
        EXPECT_EQ(clock.placedAt, first);
        for (int k = 0; k < 2; ++k) {
            const std::vector<int32_t> take = TakeSamples(TakeName(k + 1));
            ASSERT_EQ(take.size(), static_cast<size_t>(out - r.punch));
            for (size_t i = 0; i < take.size(); ++i)
                ASSERT_EQ(take[i], SourceSample(k, first + static_cast<int64_t>(i))) << "sample " << i;
        }
        const std::vector<int32_t>& played = clock.played[0];
        for (int64_t q = 0; q < static_cast<int64_t>(played.size()); ++q) {
            const int64_t x = q - kBlockFrames + r.in;   // the time line position device frame q plays
            if (x >= out) break;   // past the stop the outputs are silent
            ASSERT_EQ(played[q], x >= r.in ? kTrackBase + x : 0) << "device frame " << q;
        }
    }
}

// Where the time line breaks, the takes get silence in place and the tracks
// skip as many frames, so what follows stays where it belongs; the report
// counts exactly the silence in the takes. A loop away for longer than the
// buffer (a stopped process on a card that goes on) and a device that ran
// without the loop (a server that skipped the client), short and long.
TEST_F(DeviceClock, BreaksCostSilenceInPlaceAndTheReportCountsIt) {
    struct Row {
        const char* name;
        int64_t at, frames;
        bool deviceGap;
    };
    const Row rows[] = {
        {"loop away 300 ms", 30000, 14400, false},
        {"device gap 300 ms", 30000, 14400, true},
        {"device gap of one cycle", 30000, 256, true},
        {"device gap inside a block", 33001, 5000, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clock = ClockDevice{};
        clock.events.push_back(ClockEvent{r.at, r.frames, r.deviceGap});
        const int32_t punch = 8192, out = 96000;
        const std::string report = Record(256, 0, 1, 0, punch, out);
        const int64_t first = punch + kBlockFrames;   // device frame of the take's first sample
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k + 1);
            const std::vector<int32_t> take = TakeSamples(TakeName(k + 1));
            ASSERT_EQ(take.size(), static_cast<size_t>(out - punch)) << "the take keeps its planned length";
            long silent = 0;
            for (size_t i = 0; i < take.size(); ++i) {
                if (take[i] == 0) {
                    ++silent;
                    continue;
                }
                ASSERT_EQ(take[i], SourceSample(k, first + static_cast<int64_t>(i))) << "sample " << i;
            }
            // A card that goes on keeps its newest buffer's worth; a device
            // that ran without the loop captured nothing at all.
            EXPECT_GE(silent, r.frames - (r.deviceGap ? 0 : clock.buffer)) << "every lost frame is silence";
            EXPECT_LE(silent, r.frames + 4 * 256 + 256) << "no more than the buffer and a period beyond it";
            const Ledger capture = ReportLine(report, "Capture");
            EXPECT_GE(capture.xruns, 1) << report;
            EXPECT_EQ(capture.frames, silent) << report;
        }
        // What played is the track at its place, or silence where the
        // report says track frames were skipped.
        const std::vector<int32_t>& played = clock.played[0];
        long missing = 0;
        for (int64_t q = kBlockFrames; q < static_cast<int64_t>(played.size()) && q - kBlockFrames < out; ++q) {
            if (played[q] == 0) ++missing;
            else ASSERT_EQ(played[q], kTrackBase + q - kBlockFrames) << "device frame " << q;
        }
        const Ledger playback = ReportLine(report, "Playback");
        EXPECT_GE(playback.xruns, 1) << report;
        EXPECT_EQ(playback.frames, missing) << report;
    }
}

// What the system clock found, after the ledger, in one line: whole cycles,
// a bound, or a shortfall that could not be placed; nothing when it found none.
TEST_F(DeviceClock, TheReportSaysHowExactlyTheSystemClockFoundLostTime) {
    struct Row {
        const char* name;
        ClockFindings found;
        const char* line;   // nullptr: none of the three lines
    };
    const Row rows[] = {
        {"nothing found", {}, nullptr},
        {"whole cycles", {1, 14336, 1, 256, 0, 0},
         "The device did not show this lost time; the system clock found it, in whole cycles of 256 frames\n"},
        {"frames, to a bound", {2, 2900, 0, 0, 3, 0},
         "The device did not show this lost time; the system clock found it, to within 3 frames a break\n"},
        {"before the clock was known", {0, 0, 1, 0, 0, 1440},
         "The device fell behind its clock by about 1440 frames before tapedeck could check it; what came after "
         "may be that far off\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clock = ClockDevice{};
        InstallClockDevice(&d.dev, &clock, 256, 0, 1);
        d.dev.clockFound = r.found;
        project.Write("ramp.wav", WaveBytes(1, 24, 48000, Ramp(48000 + 8192, kTrackBase)));
        Lists("ramp.wav\n", "t1.wav\nt2.wav\n");
        Points(0, 48000, 0);
        const std::string report = Run(1, 1);
        const int lines = Count(report, "the system clock found it") + Count(report, "before tapedeck could check it");
        EXPECT_EQ(lines, r.line ? 1 : 0) << report;
        if (r.line) {
            EXPECT_NE(report.find(r.line), std::string::npos) << report;
        }
    }
}

// Without a placing device the capture threshold times the first read, as on
// ALSA; the clock device shows where a take from the play start begins.
TEST_F(DeviceClock, WithoutPlacingTheThresholdStartsTheTakeAtThePlayStart) {
    const std::string report = Record(256, 0, 0, 0, 0, 48000);
    EXPECT_EQ(clock.placedAt, -1);
    const std::vector<int32_t> take = TakeSamples(TakeName(1));
    ASSERT_FALSE(take.empty());
    EXPECT_EQ(take[0], SourceSample(0, kBlockFrames)) << report;
}

// A device that stops delivering (the server went away) ends the run: each
// take holds exactly the frames captured up to there, its header says so,
// and one line tells where.
TEST_F(DeviceClock, ADeviceThatStopsEndsTheRunWithTheTakesExact) {
    for (const bool withPlayback : {true, false}) {
        SCOPED_TRACE(withPlayback ? "r" : "R");
        clock = ClockDevice{};
        clock.lostAt = 50000;
        clock.buffer = 1024;
        InstallClockDevice(&d.dev, &clock, 256, 0, 1);
        project.Write("ramp.wav", WaveBytes(1, 24, 48000, Ramp(200000, kTrackBase)));
        Lists("ramp.wav\n", "t1.wav\nt2.wav\n");
        Points(0, 192000, 0);
        const std::string report = Run(withPlayback ? 1 : 0, 1);
        EXPECT_NE(report.find("The device stopped at "), std::string::npos) << report;
        EXPECT_NE(report.find(" s; the takes keep what was recorded\n"), std::string::npos) << report;
        const int64_t first = withPlayback ? kBlockFrames : 0;   // device frame of the take's first sample
        for (int k = 0; k < 2; ++k) {
            uint32_t dataSize = 0;
            const std::vector<int32_t> take = TakeSamples(TakeName(k + 1), &dataSize);
            EXPECT_EQ(dataSize, 3u * take.size());
            EXPECT_EQ(static_cast<int64_t>(take.size()), clock.lostAt - first) << "every frame captured, no more";
            for (size_t i = 0; i < take.size(); ++i)
                ASSERT_EQ(take[i], SourceSample(k, first + static_cast<int64_t>(i))) << "sample " << i;
        }
    }
}

// A measuring run plays a signal of its own on one output and keeps one input
// in memory, touching no file: through a loopback of D frames, what comes back
// is the signal D frames late, less what the device accounts for itself.
TEST_F(DeviceClock, AMeasuringRunKeepsWhatCameBackInMemory) {
    struct Row {
        const char* name;
        int32_t period;
        int64_t loopback, reported;
        float lat;   // never applied to a measuring run
    };
    const Row rows[] = {
        {"nothing reported", 256, 100, 0, 0.0f},
        {"all of it reported", 64, 333, 333, 0.0f},
        {"part of it reported", 1000, 2500, 2000, 0.0f},
        {"part of it reported, lat set", 256, 2500, 2000, 480.0f},
    };
    std::vector<int32_t> signal(20000);
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<int32_t>((i * 7919u) % 100000u) + 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clock = ClockDevice{};
        clock.loopback = r.loopback;
        clock.buffer = 4 * r.period;
        d.ps.lat = r.lat;
        InstallClockDevice(&d.dev, &clock, r.period, r.reported, 1);
        Lists("missing.wav\n", "missing.wav\n");   // never looked at
        std::vector<int32_t> sink;
        d.run = RunRequest{};
        d.run.play = 1;
        d.run.record = 1;
        d.run.run = kRunGo;
        d.run.ownPoints = 1;
        d.run.points = RunPoints{0, 24000, 0};
        d.run.measureSignal = &signal;
        d.run.measureOutput = 1;
        d.run.measureSink = &sink;
        d.run.measureInput = 2;
        ConsoleSession console("");
        RunTransport(&d);
        const std::string out = console.Output();
        ASSERT_EQ(sink.size(), 24000u) << out;
        const int64_t late = r.loopback - r.reported;
        for (int64_t i = 0; i < 24000; ++i) {
            const int64_t at = i - late;
            const int32_t want = at >= 0 && at < static_cast<int64_t>(signal.size()) ? signal[at] : 0;
            ASSERT_EQ(sink[i], want) << "sample " << i;
        }
        EXPECT_EQ(d.engine.lastRunRecorded, 0) << "no take handling after a measuring run";
        EXPECT_FALSE(project.Exists("missing.wav"));
        EXPECT_FALSE(project.Exists(".tapedeck-journal"));
    }
}

// cal on a loopback that the device reports in full, in part or not at all:
// the round trip it prints is the loopback, the device's share what it
// reports, lat the rest; a recording after it (from the play start and as a
// punch-in) holds, from its first sample, the track frame heard there.
TEST_F(DeviceClock, CalKeepsWhatTheReportsLeaveOutAndTakesLandWhereHeard) {
    struct Row {
        const char* name;
        int32_t period;
        int64_t loopback, reported;
        int32_t in, punch;
    };
    const Row rows[] = {
        {"nothing reported, play start", 256, 100, 0, 0, 0},
        {"part of it reported, punch-in", 1000, 2500, 2000, 0, 40000},
        {"all of it reported, punch-in", 64, 333, 333, 4096, 24576},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clock = ClockDevice{};
        clock.loopback = r.loopback;
        clock.buffer = 4 * r.period;
        InstallClockDevice(&d.dev, &clock, r.period, r.reported, 1);
        d.ps.lat = 0;
        ConsoleSession console("d 2\n");   // output 1, input 2
        Cmd_Calibrate(&d);
        const std::string out = console.Output();
        char line[160];
        std::snprintf(line, sizeof line,
                      "Round trip %.2f frames (%.3f ms); the device reports %lld; lat set to %.2f frames\n",
                      static_cast<double>(r.loopback), r.loopback / 48.0, static_cast<long long>(r.reported),
                      static_cast<double>(r.loopback - r.reported));
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_NEAR(d.ps.lat, r.loopback - r.reported, 0.01);
        d.run = RunRequest{};

        clock = ClockDevice{};
        clock.loopback = r.loopback;
        const int32_t stop = r.punch + 24000;
        const std::string report = Record(r.period, r.reported, 1, r.in, r.punch, stop);
        const std::vector<int32_t> take = TakeSamples(TakeName(2));
        ASSERT_EQ(take.size(), static_cast<size_t>(stop - r.punch)) << report;
        for (size_t i = 0; i < take.size(); ++i)
            ASSERT_EQ(take[i], kTrackBase + r.punch + static_cast<int32_t>(i)) << "sample " << i;
    }
}

namespace {
// One line of the report as it must read: "<head><N xrun(s)>[ and <K> late
// <what>(s)]; <frames> <cost> at <places>[ s]", the first 8 places and ", ..."
// for more.
std::string LedgerLine(const std::string& head, size_t events, long late, const std::string& what, long frames,
                       const std::string& cost, const std::vector<std::string>& places, bool seconds) {
    std::string s = head + std::to_string(events) + (events == 1 ? " xrun" : " xruns");
    if (late > 0) s += " and " + std::to_string(late) + " late " + what + (late == 1 ? "" : "s");
    s += "; " + std::to_string(frames) + " " + cost;
    for (size_t i = 0; i < places.size() && i < 8; ++i) s += (i == 0 ? " at " : ", ") + places[i];
    if (places.size() > 8) s += ", ...";
    if (seconds) s += " s";
    return s;
}

// The line of the output that starts with `head`, or "".
std::string LineStarting(const std::string& out, const std::string& head) {
    const size_t at = out.find("\n" + head);
    if (at == std::string::npos) return "";
    return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// How many of a line's xruns came after the loop waited for the disk thread
// ("… and 1 late write"): that depends on how the disk thread was scheduled,
// not on the script, so the test reads it from the line.
long LateCount(const std::string& line) {
    const size_t at = line.find(" and ");
    long late = 0;
    if (at != std::string::npos) std::sscanf(line.c_str() + at + 5, "%ld", &late);
    return late;
}

// Time line position x at 48 kHz as the clock shows it: seconds, or at 120
// beats a minute in 4, measure.beat counted from 1.1.00.
std::string ClockText(int64_t x, bool tempo) {
    char text[32];
    if (!tempo) {
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(x) / 48000);
    } else {
        const double beats = static_cast<double>(x) / 48000 * 2;
        const int measure = static_cast<int>(std::floor(beats / 4)) + 1;
        std::snprintf(text, sizeof text, "%d.%.2f", measure, beats - (measure - 1) * 4 + 1);
    }
    return text;
}

// Where each stretch of zeros in `samples` begins (sample i at position origin + i), and how many zeros there are.
std::vector<int64_t> SilenceStarts(const std::vector<int32_t>& samples, int64_t origin, long* zeros) {
    std::vector<int64_t> starts;
    *zeros = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0) continue;
        if (i == 0 || samples[i - 1] != 0) starts.push_back(origin + static_cast<int64_t>(i));
        ++*zeros;
    }
    return starts;
}
}  // namespace

// The report after breaks of the time line, line by line. Each place is the
// time line position where a stretch of silence in the takes, or of track
// frames that did not play, begins, as the clock shows it (seconds, or
// measure.beat in tempo mode), and each count is what the files hold: no
// silence past the take's end, no track frames past the stop. The places in
// the table are where the script put the breaks (device frame q plays
// position in + q - 4096; the capture is `shift` later); the files must
// agree with them, and the report with both.
TEST_F(DeviceClock, TheReportPlacesAndCountsWhatTheFilesHold) {
    struct Row {
        const char* name;
        int32_t play;
        int32_t in, punch, out;
        int64_t shift;
        int tmode;
        std::vector<ClockEvent> events;
        std::vector<std::string> trackAt, takeAt;
    };
    const auto gap = [](int64_t at) { return ClockEvent{at, 14400, true}; };
    std::vector<ClockEvent> ten;
    std::vector<std::string> tenAt;
    for (int k = 0; k < 10; ++k) {
        ten.push_back(ClockEvent{kBlockFrames + 24000 + 12000 * k, 256, true});
        tenAt.push_back(ClockText(24000 + 12000 * k, false));
    }
    const Row rows[] = {
        {"play start 10 s, silence at 12.97 s", 1, 480000, 480000, 672000, 0, 0,
         {gap(622560 - 480000 + kBlockFrames)}, {"12.97"}, {"12.97"}},
        {"punch-in at 11 s, a latency of 0.1 s", 1, 480000, 528000, 672000, 4800, 0,
         {gap(552000 - 480000 + kBlockFrames)}, {"11.50"}, {"11.40"}},
        {"tempo mode, 120 beats a minute in 4", 1, 480000, 480000, 672000, 0, 1,
         {gap(648000 - 480000 + kBlockFrames)}, {"7.4.00"}, {"7.4.00"}},
        {"record only from 5 s", 0, 0, 240000, 336000, 0, 0, {gap(48000)}, {}, {"6.00"}},
        {"a break 2,000 frames before the stop", 1, 0, 0, 96000, 0, 0, {gap(94000 + kBlockFrames)}, {"1.96"},
         {"1.96"}},
        {"ten breaks", 1, 0, 0, 144000, 0, 0, ten, tenAt, tenAt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        clock = ClockDevice{};
        clock.buffer = 1024;
        clock.events = r.events;
        d.ps.tmode = r.tmode;
        d.ps.tempo = 120;
        d.ps.sig = 4;
        InstallClockDevice(&d.dev, &clock, 256, r.shift, 1);
        project.Write("ramp.wav", WaveBytes(1, 24, 48000, Ramp(r.out + 8192, kTrackBase)));
        Lists("ramp.wav\n", "t1.wav\nt2.wav\n");
        Points(r.in, r.out, r.punch);
        const std::string report = Run(r.play, 1);
        const bool tempo = r.tmode == 1;

        long takeZeros = 0;
        const std::vector<int32_t> take = TakeSamples(TakeName(1));
        ASSERT_EQ(take.size(), static_cast<size_t>(r.out - r.punch));
        std::vector<std::string> takeAt;
        for (int64_t x : SilenceStarts(take, r.punch, &takeZeros)) takeAt.push_back(ClockText(x, tempo));
        EXPECT_EQ(takeAt, r.takeAt) << "where the silence in the take begins";
        const std::string capture = LineStarting(report, "Capture: ");
        const long lateWrites = LateCount(capture);
        EXPECT_LE(lateWrites, static_cast<long>(r.events.size())) << capture;
        EXPECT_EQ(capture, LedgerLine("Capture: ", r.events.size(), lateWrites, "write", takeZeros,
                                      "frames of silence in each take", r.takeAt, !tempo))
            << report;

        if (!r.play) {
            EXPECT_EQ(LineStarting(report, "Playback: "), "") << report;
            continue;
        }
        // Time line positions in … out as the device played them.
        const std::vector<int32_t>& played = clock.played[0];
        ASSERT_GE(static_cast<int64_t>(played.size()), kBlockFrames + r.out - r.in);
        const std::vector<int32_t> range(played.begin() + kBlockFrames, played.begin() + kBlockFrames + (r.out - r.in));
        long trackZeros = 0;
        std::vector<std::string> trackAt;
        for (int64_t x : SilenceStarts(range, r.in, &trackZeros)) trackAt.push_back(ClockText(x, tempo));
        EXPECT_EQ(trackAt, r.trackAt) << "where the track frames that did not play begin";
        const std::string playback = LineStarting(report, "Playback: ");
        const long lateReads = LateCount(playback);
        EXPECT_LE(lateReads, static_cast<long>(r.events.size())) << playback;
        EXPECT_EQ(playback, LedgerLine("Playback: ", r.events.size(), lateReads, "read", trackZeros,
                                       "track frames skipped", r.trackAt, !tempo))
            << report;
    }
}
