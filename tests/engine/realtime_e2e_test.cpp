// realtime_e2e_test.cpp: tapedeck against the clocked card in real time, with
// the disk stalled or the whole process stopped for 300 ms in the middle of a
// recording with playback. A disk stall must cost nothing; a stopped process
// loses device time, and every sample must still land on its device frame:
// the takes hold the card's ramp or silence, the card plays each track frame
// where the time line puts it or silence, and tapedeck says how much it lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/project.h"
#include "support/vcard.h"

namespace {
constexpr int kRate = 48000;
constexpr int kChannels = 16;
constexpr int kPeriod = 256;
constexpr int kTrackFrames = 4 * kRate;
constexpr int kStopSeconds = 3;
// The stop point, raised to the period grid, is the record length (record start 0).
constexpr int kPlannedFrames = (kStopSeconds * kRate + kPeriod - 1) / kPeriod * kPeriod;
constexpr size_t kFrameBytes = 3 * kChannels;
constexpr int64_t kRampModulus = (int64_t{1} << 23) - 1;   // the card's 24-bit ramp
constexpr int kPauseMs = 300;                              // the stall or the stop
constexpr double kPauseAfterS = 1.0;                       // into the run
constexpr int kMarginMs = 100;                             // what tapedeck may skip beyond the lost time

int64_t FramesOf(double ms) { return static_cast<int64_t>(ms * kRate / 1000); }

// Sample i of track ch (0-based): never zero, different on every channel.
int32_t TrackSample(int ch, int64_t i) { return static_cast<int32_t>((i * 7919 + ch * 104729) % 8388607) + 1; }

// The card's ramp at device frame f.
int32_t Ramp(int64_t f) { return static_cast<int32_t>(f % kRampModulus) + 1; }

std::string TakeName(int ch) { return "in" + std::to_string(ch + 1) + "_x.wav"; }

// A project of 16 tracks played on 16 outputs and 16 armed inputs, on a card
// that captures its ramp and keeps what it plays and its log in HOME.
struct Rig {
    Rig() {
        out = p.home() + "/card_out.raw";
        log = p.home() + "/card.log";
        stalls = p.home() + "/stalls.log";
        AddCard(p.home(), "card",
                "channels " + std::to_string(kChannels) +
                    " rates \"48000\" access \"noninterleaved\" formats \"S24_3LE\" playback_file " +
                    ConfigString(out) + " capture_ramp 1 clocked 1 xrun_log " + ConfigString(log));
        p.WriteParams("card", kRate, kChannels, kChannels, kChannels, kPeriod);
        std::string play, rec;
        for (int ch = 0; ch < kChannels; ++ch) {
            std::vector<int32_t> track(kTrackFrames);
            for (int i = 0; i < kTrackFrames; ++i) track[i] = TrackSample(ch, i);
            const std::string name = "t" + std::to_string(ch + 1) + ".wav";
            p.Write(name, WaveBytes(1, 24, kRate, track));
            play += name + "\n";
            rec += "in" + std::to_string(ch + 1) + ".wav\n";
        }
        p.Write("play.txt", play);
        p.Write("record.txt", rec);
    }
    ScratchProject p;
    std::string out, log, stalls;
};

struct LiveRun {
    int status = -1;
    std::string out, err;
    double pausedMs = 0;   // how long the process was stopped
};

bool WaitFor(const std::chrono::steady_clock::duration& limit, const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ready();
}

// Runs build/tapedeck in the rig's project with `words` on standard input and
// `env` ("NAME=value") added. With `stop`, the process is stopped (SIGSTOP)
// kPauseAfterS after its first take file appears and continued kPauseMs later.
LiveRun RunLive(const Rig& rig, const std::string& words, const std::vector<std::string>& env, bool stop) {
    LiveRun r;
    const std::string in = rig.p.home() + "/stdin.txt", out = rig.p.home() + "/stdout.txt",
                      err = rig.p.home() + "/stderr.txt";
    {
        std::ofstream f(in, std::ios::binary | std::ios::trunc);
        f << words;
    }
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        const int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                  e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0 || chdir(rig.p.dir().c_str()) != 0) _exit(126);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        setenv("HOME", rig.p.home().c_str(), 1);
        for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
        execl(TAPEDECK_BIN, TAPEDECK_BIN, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (stop) {
        const bool started =
            WaitFor(std::chrono::seconds(20), [&] { return rig.p.Exists(TakeName(0)); });
        if (started) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kPauseAfterS));
            const auto t0 = std::chrono::steady_clock::now();
            kill(pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
            kill(pid, SIGCONT);
            r.pausedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        } else {
            ADD_FAILURE() << "the recording never started";
        }
    }
    int raw = 0;
    const bool ended = WaitFor(std::chrono::seconds(60), [&] { return waitpid(pid, &raw, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
        ADD_FAILURE() << "tapedeck did not end";
    }
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

// The lines of the output, each from its last carriage return on.
std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream s(out);
    std::string line;
    while (std::getline(s, line)) {
        const size_t cr = line.rfind('\r');
        lines.push_back(cr == std::string::npos ? line : line.substr(cr + 1));
    }
    return lines;
}

// The report of one direction after the run:
//   Playback: <events>; <N> track frames skipped at <t1>[, <t2>...] s
//   Capture: <events>; <N> frames of silence in each take at <t1>[, <t2>...] s
// where <events> is "1 xrun" or "K xruns", or "1 late read(s)" / "1 late
// write(s)" for the disk, or both joined by " and ".
struct XrunReport {
    int lines = 0;            // lines of this direction
    bool wellFormed = false;
    long xruns = 0, late = 0, frames = -1;
    std::vector<double> times;
    std::string text;
};

XrunReport FindXrunReport(const std::string& out, bool playback) {
    const std::string head = playback ? "Playback: " : "Capture: ";
    const std::string lateWord = playback ? "read" : "write";
    const std::string tail = playback ? " track frames skipped at " : " frames of silence in each take at ";
    XrunReport rep;
    for (const std::string& line : Lines(out)) {
        if (line.rfind(head, 0) != 0) continue;
        ++rep.lines;
        rep.text = line;
    }
    if (rep.lines == 0) return rep;
    const std::regex whole("^" + head + "([^;]+); ([0-9]+)" + tail + "([0-9]+\\.[0-9]{2}(?:, [0-9]+\\.[0-9]{2})*) s$");
    std::smatch m;
    if (!std::regex_match(rep.text, m, whole)) return rep;
    const std::string events = m[1];
    rep.frames = std::stol(m[2]);
    const std::regex counts("^(?:([0-9]+) xruns?)?(?: and )?(?:([0-9]+) late " + lateWord + "s?)?$");
    std::smatch e;
    if (!std::regex_match(events, e, counts) || (!e[1].matched && !e[2].matched)) return rep;
    rep.xruns = e[1].matched ? std::stol(e[1]) : 0;
    rep.late = e[2].matched ? std::stol(e[2]) : 0;
    // Rebuilt from the counts, the words must come out the same: singular for
    // 1, plural otherwise, " and " only between two parts.
    std::string canon;
    if (e[1].matched) canon = std::to_string(rep.xruns) + (rep.xruns == 1 ? " xrun" : " xruns");
    if (e[2].matched)
        canon += (canon.empty() ? "" : " and ") + std::to_string(rep.late) + " late " + lateWord +
                 (rep.late == 1 ? "" : "s");
    if (canon != events) return rep;
    std::istringstream t(m[3].str());
    std::string item;
    while (std::getline(t, item, ',')) rep.times.push_back(std::stod(item));
    rep.wellFormed = true;
    return rep;
}

// True when the output reports an xrun in any form.
bool ReportsXruns(const std::string& out) {
    for (const std::string& line : Lines(out))
        if (line.rfind("Playback: ", 0) == 0 || line.rfind("Capture: ", 0) == 0 || line == "PX" || line == "RX")
            return true;
    return out.find("Underruns") != std::string::npos || out.find("Overruns") != std::string::npos;
}

// The device buffer (frames) of the "Play" or "Record" row of the set-up
// report: the period size times the periods; -1 when not found.
long DeviceBuffer(const std::string& out, const std::string& row) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("\n" + row + "\t([0-9]+)\t([0-9]+)\t"))) return -1;
    return std::stol(m[1]) * std::stol(m[2]);
}

// What a finished run left, as far as the checks below measured it.
struct RunFacts {
    long takeZeros = -1;      // zero frames in each take after its first sample of the ramp
    long playedSilent = -1;   // silent frames the card played between the lead and the last track frame
    long lead = -1;           // the card's frame that played the first track frame
};

// The checks every run must pass, silence or not: each take has the planned
// length and holds the card's ramp from its first frame on, with silence only
// where frames were lost, the same on every channel; every frame the card
// played is silence or the tracks' frame that the lead puts there; and the
// card saw no frame written too late, nor (unless the process was stopped
// mid-read) read after it was overwritten.
void CheckRun(const Rig& rig, bool plays, bool stopped, RunFacts* facts) {
    const std::string log = Slurp(rig.log);
    // A read under way when the process is stopped copies frames the card
    // overwrote meanwhile (later audio, as real hardware gives); the ramp
    // check below proves that none of them reached a take.
    if (!stopped) {
        EXPECT_EQ(CountLogged(rig.log, "capture_stale"), 0) << log;
    }
    if (plays && stopped) {
        // Stopped between its look at the device and its write, the loop
        // writes one period the card has already played (it plays silence).
        EXPECT_LE(CountLogged(rig.log, "playback_late"), kPeriod) << log;
    } else if (plays) {
        EXPECT_EQ(CountLogged(rig.log, "playback_late"), 0) << log;
    } else {
        EXPECT_LE(CountLogged(rig.log, "playback_late"), 0) << log;
    }

    std::vector<std::vector<int32_t>> takes;
    for (int ch = 0; ch < kChannels; ++ch) {
        SCOPED_TRACE(TakeName(ch));
        const std::string b = rig.p.Read(TakeName(ch));
        ASSERT_EQ(b.size(), 44 + 3 * static_cast<size_t>(kPlannedFrames)) << "the take's planned length";
        EXPECT_EQ(Field32(b, 40), 3u * kPlannedFrames) << "data size in the header";
        takes.push_back(Unpack24(b.substr(44)));
    }
    for (int ch = 1; ch < kChannels; ++ch)
        for (int k = 0; k < kPlannedFrames; ++k)
            ASSERT_EQ(takes[ch][k], takes[0][k]) << "take " << TakeName(ch) << " frame " << k << " differs from input 1";
    const std::vector<int32_t>& take = takes[0];
    int start = 0;
    while (start < kPlannedFrames && take[start] == 0) ++start;
    ASSERT_LT(start, kPlannedFrames) << "the takes hold silence only";
    const int64_t first = take[start] - 1 - start;   // the device frame of take frame 0
    ASSERT_GE(first, 0) << "take frame " << start << " holds " << take[start];
    long zeros = 0;
    for (int k = start; k < kPlannedFrames; ++k) {
        if (take[k] == 0) {
            ++zeros;
            continue;
        }
        ASSERT_EQ(take[k], Ramp(first + k)) << "take frame " << k << " is not device frame " << first + k;
    }
    facts->takeZeros = zeros;

    const std::string played = Slurp(rig.out);
    ASSERT_EQ(played.size() % kFrameBytes, 0u);
    const std::vector<int32_t> all = Unpack24(played);
    const long frames = static_cast<long>(all.size() / kChannels);
    auto silent = [&](long f) {
        for (int c = 0; c < kChannels; ++c)
            if (all[f * kChannels + c] != 0) return false;
        return true;
    };
    long lead = 0;
    while (lead < frames && silent(lead)) ++lead;
    if (!plays) {
        EXPECT_EQ(lead, frames) << "a run without playback played something";
        return;
    }
    ASSERT_LT(lead, frames) << "the card played silence only";
    long last = lead, silentFrames = 0;
    for (long f = lead; f < frames; ++f) {
        if (silent(f)) {
            ++silentFrames;
            continue;
        }
        last = f;
        for (int c = 0; c < kChannels; ++c)
            ASSERT_EQ(all[f * kChannels + c], f - lead < kTrackFrames ? TrackSample(c, f - lead) : 0)
                << "played frame " << f << " channel " << c + 1 << " is not track frame " << f - lead;
    }
    silentFrames -= frames - 1 - last;   // the silence after the last track frame is the run's end
    EXPECT_GE(last - lead + 1, kPlannedFrames) << "the playback ended before the stop";
    facts->playedSilent = silentFrames;
    facts->lead = lead;
}

// With the stall library, one stall of kPauseMs on every file of the project
// about kPauseAfterS into the run.
std::vector<std::string> StallEnv(const Rig& rig) {
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* a = std::getenv("ASAN_OPTIONS"); a && *a) asan = std::string("ASAN_OPTIONS=") + a + ":verify_asan_link_order=0";
    return {std::string("LD_PRELOAD=") + TAPEDECK_STALL_LIB,
            "TDSTALL_DIR=" + rig.p.dir(),
            "TDSTALL_MS=" + std::to_string(kPauseMs),
            "TDSTALL_FIRST_S=" + std::to_string(kPauseAfterS + 0.2),
            "TDSTALL_EVERY_S=0",
            "TDSTALL_COUNT=1",
            "TDSTALL_LOG=" + rig.stalls,
            asan};
}

constexpr const char* kRecordWithPlay = "o\n3\nr_x\nx\n";
constexpr const char* kRecordOnly = "o\n3\nR_x\nx\n";
}  // namespace

// The disk stops answering for 300 ms a second into a recording with playback:
// the disk thread's buffers carry the run through, so the card sees no xrun,
// the takes hold the ramp without a gap, the card plays every track frame, and
// tapedeck reports nothing. A loaded machine may cause an xrun of its own, so
// a run that met one gets one more try; two in a row fail.
TEST(EngineRealtime, DiskStallCostsNothing) {
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        Rig rig;
        const LiveRun r = RunLive(rig, kRecordWithPlay, StallEnv(rig), false);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(Count(Slurp(rig.stalls), "stall n=1 "), 1) << "the disk never stalled: " << Slurp(rig.stalls);
        const long xruns = XrunsLogged(rig.log, "playback") + XrunsLogged(rig.log, "capture");
        ASSERT_GE(xruns, 0) << Slurp(rig.log);
        if (xruns > 0 && attempt == 1) continue;
        EXPECT_EQ(XrunsLogged(rig.log, "playback"), 0) << Slurp(rig.log);
        EXPECT_EQ(XrunsLogged(rig.log, "capture"), 0) << Slurp(rig.log);
        RunFacts facts;
        CheckRun(rig, true, false, &facts);
        if (HasFatalFailure()) return;
        EXPECT_EQ(facts.takeZeros, 0) << "silence in the takes";
        EXPECT_EQ(facts.playedSilent, 0) << "silence among the played track frames";
        EXPECT_FALSE(ReportsXruns(r.out)) << r.out;
        break;
    }
}

// The whole process is stopped for 300 ms a second into a recording, with and
// without playback. The device runs on: capture frames are overwritten and
// playback runs dry. tapedeck counts the xrun, jumps over the lost frames and
// keeps its time line, so the takes keep their planned length with silence
// exactly where device time was lost, the tracks play on at their device
// frames, and the report after the run says how much and when.
//
// Frames lost: the stop's length less what the device buffer held (it plays
// out, or fills up, first), and at most the stop and kMarginMs more (tapedeck
// jumps a margin of up to a period beyond what was lost; the rest is time the
// process needs to run again). The playback report counts the track frames
// skipped, which play as silence: at least the silent frames the card played
// after the lead, at most a period per event more.
namespace {
struct StopCase {
    const char* name;
    const char* words;
    bool plays;
};
constexpr StopCase kStopCases[] = {{"RecordWithPlayback", kRecordWithPlay, true}, {"RecordOnly", kRecordOnly, false}};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
}  // namespace

class EngineRealtimeStopped : public ::testing::TestWithParam<StopCase> {};

namespace {
// The checks of one stopped run.
void CheckStoppedRun(const StopCase& c, const Rig& rig, const LiveRun& r) {
    ASSERT_GE(r.pausedMs, kPauseMs);
    EXPECT_GE(XrunsLogged(rig.log, "capture"), 1) << Slurp(rig.log);
    if (c.plays) {
        EXPECT_GE(XrunsLogged(rig.log, "playback"), 1) << Slurp(rig.log);
    }
    RunFacts facts;
    CheckRun(rig, c.plays, true, &facts);
    if (::testing::Test::HasFatalFailure()) return;

    const int64_t paused = FramesOf(r.pausedMs), most = paused + FramesOf(kMarginMs);
    const long recordBuffer = DeviceBuffer(r.out, "Record");
    ASSERT_GT(recordBuffer, 0) << "no device buffer in the set-up report\n" << r.out;
    EXPECT_GE(facts.takeZeros, paused - recordBuffer);
    EXPECT_LE(facts.takeZeros, most);

    const size_t runAt = r.out.find(c.plays ? "Playing and Recording..." : "Recording...");
    ASSERT_NE(runAt, std::string::npos) << r.out;
    const std::string after = r.out.substr(runAt);
    const XrunReport capture = FindXrunReport(after, false);
    EXPECT_EQ(capture.lines, 1) << after;
    EXPECT_TRUE(capture.wellFormed) << capture.text;
    EXPECT_GE(capture.xruns, 1) << capture.text;
    EXPECT_EQ(capture.frames, facts.takeZeros) << capture.text;
    EXPECT_EQ(static_cast<long>(capture.times.size()), capture.xruns + capture.late) << capture.text;
    for (double t : capture.times) {
        EXPECT_GT(t, kPauseAfterS - 0.5) << capture.text;
        EXPECT_LT(t, kPauseAfterS + 0.8) << capture.text;
    }

    const XrunReport playback = FindXrunReport(after, true);
    if (!c.plays) {
        EXPECT_EQ(playback.lines, 0) << after;
        return;
    }
    const long playBuffer = DeviceBuffer(r.out, "Play");
    ASSERT_GT(playBuffer, 0) << r.out;
    EXPECT_GE(facts.playedSilent, paused - playBuffer);
    EXPECT_LE(facts.playedSilent, most);
    EXPECT_EQ(playback.lines, 1) << after;
    EXPECT_TRUE(playback.wellFormed) << playback.text;
    EXPECT_GE(playback.xruns, 1) << playback.text;
    EXPECT_GE(playback.frames, facts.playedSilent) << playback.text;
    EXPECT_LE(playback.frames, facts.playedSilent + (playback.xruns + playback.late) * kPeriod) << playback.text;
    EXPECT_EQ(static_cast<long>(playback.times.size()), playback.xruns + playback.late) << playback.text;
    for (double t : playback.times) {
        EXPECT_GT(t, kPauseAfterS - 0.5) << playback.text;
        EXPECT_LT(t, kPauseAfterS + 0.8) << playback.text;
    }
}
}  // namespace

TEST_P(EngineRealtimeStopped, LostTimeIsSilenceInItsPlace) {
    const StopCase& c = GetParam();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        Rig rig;
        const LiveRun r = RunLive(rig, c.words, {}, true);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // A loaded machine may add xruns of its own besides the stop's one
        // per direction; such a run is tried once more.
        const bool onlyTheStop =
            XrunsLogged(rig.log, "capture") <= 1 && (!c.plays || XrunsLogged(rig.log, "playback") <= 1);
        if (!onlyTheStop && attempt == 1) continue;
        CheckStoppedRun(c, rig, r);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, EngineRealtimeStopped, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });
