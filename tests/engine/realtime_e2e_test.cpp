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

#include <algorithm>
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
#include "support/realtime_tries.h"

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
constexpr int64_t kTrackModulus = 8388607, kTrackStep = 7919;
int32_t TrackSample(int ch, int64_t i) {
    return static_cast<int32_t>((i * kTrackStep + ch * 104729) % kTrackModulus) + 1;
}

// The card's ramp at device frame f.
int32_t Ramp(int64_t f) { return static_cast<int32_t>(f % kRampModulus) + 1; }

std::string TakeName(int ch) { return "in" + std::to_string(ch + 1) + "_x.wav"; }

// A project of 16 tracks played on 16 outputs and 16 armed inputs, on a card
// that captures its ramp and keeps what it plays and its log in HOME.
struct Rig {
    // `cardKeys`: more of the card's configuration.
    explicit Rig(const std::string& cardKeys = "") {
        out = p.home() + "/card_out.raw";
        log = p.home() + "/card.log";
        stalls = p.home() + "/stalls.log";
        AddCard(p.home(), "card",
                "channels " + std::to_string(kChannels) +
                    " rates \"48000\" access \"noninterleaved\" formats \"S24_3LE\" playback_file " +
                    ConfigString(out) + " capture_ramp 1 clocked 1 xrun_log " + ConfigString(log) + " " + cardKeys);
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
    // How long the process was stopped, at most (from before the stop was
    // sent to after the continue was) and at least (from after the one to
    // before the other): a loaded machine may hold up the test between them.
    double pausedMs = 0, pausedAtLeastMs = 0;
    double takeAfterS = -1;   // seconds from the start of the process to its first take file; -1: none seen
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
// `env` ("NAME=value") added, and notes when its first take file appears.
// With `stop`, the process is stopped (SIGSTOP) kPauseAfterS after that and
// continued kPauseMs later.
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
    const auto forked = std::chrono::steady_clock::now();
    const bool started = WaitFor(std::chrono::seconds(20), [&] {
        siginfo_t info{};
        const bool ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                           info.si_pid == pid;
        return rig.p.Exists(TakeName(0)) || ended;
    }) && rig.p.Exists(TakeName(0));
    if (started) r.takeAfterS = std::chrono::duration<double>(std::chrono::steady_clock::now() - forked).count();
    if (stop) {
        if (started) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kPauseAfterS));
            const auto t0 = std::chrono::steady_clock::now();
            kill(pid, SIGSTOP);
            const auto t1 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
            const auto t2 = std::chrono::steady_clock::now();
            kill(pid, SIGCONT);
            r.pausedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            r.pausedAtLeastMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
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
// write(s)" for the disk, or both joined by " and "; the places are time line
// positions (here seconds from the play start), the first 8 of them and
// ", ..." when there are more.
struct XrunReport {
    int lines = 0;            // lines of this direction
    bool wellFormed = false;
    long xruns = 0, late = 0, frames = -1;
    std::vector<double> times;
    bool more = false;        // places left out after the first 8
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
    const std::regex whole("^" + head + "([^;]+); ([0-9]+)" + tail +
                           "(-?[0-9]+\\.[0-9]{2}(?:, -?[0-9]+\\.[0-9]{2})*)(, \\.\\.\\.)? s$");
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
    rep.more = m[4].matched;
    // Never more places than xruns; 8 of them when the rest are left out.
    if (rep.times.size() > static_cast<size_t>(rep.xruns) || (rep.more && rep.times.size() != 8)) return rep;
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

// A stretch of silence on the time line: where it begins (frames from the
// play start, which is also the record start) and how long it is.
struct Stretch {
    int64_t at = 0;
    long frames = 0;
};

// What a finished run left, as far as the checks below measured it.
struct RunFacts {
    long takeZeros = -1;      // zero frames in each take (the ramp is never 0)
    long playedSilent = -1;   // track frames up to the stop that the card played as silence
    long lead = -1;           // the card's frame that played the first track frame
    std::vector<Stretch> takeSilence, playedSilence;
};

// Frames of the stretches that begin inside [from, to) seconds.
long FramesWithin(const std::vector<Stretch>& stretches, double from, double to) {
    long n = 0;
    for (const Stretch& s : stretches)
        if (s.at >= from * kRate && s.at < to * kRate) n += s.frames;
    return n;
}

// The track frame whose channel 1 sample is `v` (TrackSample inverted).
// The inverse of kTrackStep modulo kTrackModulus, by the extended Euclid algorithm.
constexpr int64_t TrackStepInverse() {
    int64_t a = kTrackStep, m = kTrackModulus, x0 = 0, x1 = 1;
    while (a > 1) {
        const int64_t q = a / m;
        int64_t t = m;
        m = a % m;
        a = t;
        t = x0;
        x0 = x1 - q * x0;
        x1 = t;
    }
    return (x1 % kTrackModulus + kTrackModulus) % kTrackModulus;
}

long TrackFrameOf(int32_t v) {
    constexpr int64_t kInverse = TrackStepInverse();
    return static_cast<long>((static_cast<__int128>(v - 1) * kInverse) % kTrackModulus);
}

void AddSilentStretch(std::vector<Stretch>* stretches, int64_t at, long frames) { stretches->push_back({at, frames}); }

void AddSilent(std::vector<Stretch>* stretches, int64_t at) {
    if (stretches->empty() || stretches->back().at + stretches->back().frames != at) stretches->push_back({at, 0});
    ++stretches->back().frames;
}

// The checks every run must pass, silence or not: each take has the planned
// length and holds the card's ramp from its first frame on, with silence only
// where frames were lost, the same on every channel; every frame the card
// played is silence or the tracks' frame that the lead puts there; and the
// card saw no frame written too late, nor read after it was overwritten,
// except where the loop was away (`breaks` times: the process stopped, or
// xruns of a loaded machine). `slack`: how far, in frames, the takes and the
// playback may move on the card's time line at a stretch of silence (a card
// that does not show what it lost, measured by the system clock); 0 for a
// card whose position shows it.
void CheckRun(const Rig& rig, bool plays, long breaks, RunFacts* facts, int64_t slack = 0) {
    const std::string log = Slurp(rig.log);
    // A read under way when the loop is away copies frames the card
    // overwrote meanwhile (later audio, as real hardware gives); the ramp
    // check below proves that none of them reached a take.
    if (breaks == 0) {
        EXPECT_EQ(CountLogged(rig.log, "capture_stale"), 0) << log;
    }
    // Away between its look at the device and its write, the loop writes
    // one period the card has already played (it plays silence).
    EXPECT_LE(CountLogged(rig.log, "playback_late"), plays ? kPeriod * breaks : 0) << log;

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
    int64_t at = first;   // the device frame of take frame 0, as the take has it now
    for (int k = 0; k < kPlannedFrames; ++k) {
        if (take[k] == 0) {
            ++zeros;
            AddSilent(&facts->takeSilence, k);
            continue;
        }
        if (k > 0 && take[k - 1] == 0 && take[k] != Ramp(at + k) && std::llabs(take[k] - 1 - k - first) <= slack)
            at = take[k] - 1 - k;
        ASSERT_EQ(take[k], Ramp(at + k)) << "take frame " << k << " is not device frame " << at + k;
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
    if (slack > 0) {
        // A card that stops at an xrun plays nothing while stopped, and its
        // file keeps only what it played: the track frames skipped show as
        // a jump of the track's position (within the clock's slack of what
        // went by), never as a step back or a repeat.
        long expected = 0;   // the track frame the card plays next
        for (long f = lead; f < frames; ++f) {
            if (silent(f)) continue;
            const long x = TrackFrameOf(all[f * kChannels]);
            ASSERT_GE(x, expected) << "played frame " << f << " repeats or goes back to track frame " << x;
            if (x > expected && x < kPlannedFrames) {
                silentFrames += std::min<long>(x, kPlannedFrames) - expected;
                AddSilentStretch(&facts->playedSilence, expected, x - expected);
            }
            for (int c = 0; c < kChannels; ++c)
                ASSERT_EQ(all[f * kChannels + c], TrackSample(c, x)) << "played frame " << f << " channel " << c + 1;
            expected = x + 1;
            last = lead + x;
        }
        EXPECT_GE(expected, kPlannedFrames) << "the playback ended before the stop";
        facts->playedSilent = silentFrames;
        facts->lead = lead;
        return;
    }
    for (long f = lead; f < frames; ++f) {
        if (silent(f)) {
            // Past the stop the run only waits for its takes: not the run's track frames.
            if (f - lead < kPlannedFrames) {
                ++silentFrames;
                AddSilent(&facts->playedSilence, f - lead);
            }
            continue;
        }
        last = f;
        for (int c = 0; c < kChannels; ++c)
            ASSERT_EQ(all[f * kChannels + c], f - lead < kTrackFrames ? TrackSample(c, f - lead) : 0)
                << "played frame " << f << " channel " << c + 1 << " is not track frame " << f - lead;
    }
    EXPECT_GE(last - lead + 1, kPlannedFrames) << "the playback ended before the stop";
    facts->playedSilent = silentFrames;
    facts->lead = lead;
}

// Whether the place `t` (seconds, as reported to two decimals) lies in one
// of the stretches.
bool InAStretch(const std::vector<Stretch>& stretches, double t) {
    for (const Stretch& s : stretches)
        if (t * kRate >= s.at - kRate * 0.005 && t * kRate <= s.at + s.frames + kRate * 0.005) return true;
    return false;
}

// The report after the run against what the files hold, on every run: a
// direction the card saw an xrun in, or whose files hold silence, has one
// well-formed line; the capture line counts the silence in the takes
// exactly, the playback line the track frames that played as silence (and
// at most a period per xrun more: frames written too late); every place
// lies where silence is.
struct RunReports {
    XrunReport capture, playback;
};
RunReports CheckReports(const Rig& rig, const LiveRun& r, bool plays, const RunFacts& facts) {
    RunReports rep;
    const size_t runAt = r.out.find(plays ? "Playing and Recording..." : "Recording...");
    EXPECT_NE(runAt, std::string::npos) << r.out;
    const std::string after = runAt == std::string::npos ? r.out : r.out.substr(runAt);
    rep.capture = FindXrunReport(after, false);
    rep.playback = FindXrunReport(after, true);
    const XrunReport& c = rep.capture;
    if (c.lines > 0 || facts.takeZeros > 0 || XrunsLogged(rig.log, "capture") > 0) {
        EXPECT_EQ(c.lines, 1) << after;
        EXPECT_TRUE(c.wellFormed) << c.text;
        EXPECT_EQ(c.frames, facts.takeZeros) << c.text;
        for (double t : c.times) EXPECT_TRUE(InAStretch(facts.takeSilence, t)) << t << " s: " << c.text;
    }
    const XrunReport& p = rep.playback;
    if (!plays) {
        EXPECT_EQ(p.lines, 0) << after;
        return rep;
    }
    if (p.lines > 0 || facts.playedSilent > 0 || XrunsLogged(rig.log, "playback") > 0) {
        EXPECT_EQ(p.lines, 1) << after;
        EXPECT_TRUE(p.wellFormed) << p.text;
        EXPECT_GE(p.frames, facts.playedSilent) << p.text;
        EXPECT_LE(p.frames, facts.playedSilent + p.xruns * kPeriod) << p.text;
        for (double t : p.times) EXPECT_TRUE(InAStretch(facts.playedSilence, t)) << t << " s: " << p.text;
    }
    return rep;
}

// The places reported, when all of them are (not more than 8 a line).
bool AllPlaces(const RunReports& rep, std::vector<double>* places) {
    for (const XrunReport* x : {&rep.capture, &rep.playback}) {
        if (x->lines == 0) continue;
        if (!x->wellFormed || x->more) return false;
        places->insert(places->end(), x->times.begin(), x->times.end());
    }
    return true;
}

// A run that met xruns besides the disturbance the test made is tried once
// more, and says so, only when tapedeck reported them at places outside
// [from, to) seconds of the time line; inside, they may be the disturbance's
// fault (`breaks`: the disturbance itself costs xruns there, which the test
// checks on every run). The checks of the files ran all the same.
bool RetryOutside(const RunReports& rep, double from, double to, bool breaks, int attempt) {
    std::vector<double> places;
    if (attempt == kRealtimeTries || !AllPlaces(rep, &places)) return false;
    std::vector<double> outside;
    for (double t : places)
        if (t < from || t >= to) outside.push_back(t);
    if (outside.empty()) return false;
    if (!breaks && outside.size() != places.size()) return false;
    std::printf("[ retry    ] %zu xrun places outside the disturbance at %.2f to %.2f s (not made by the test); "
                "recording again\n", outside.size(), from, to);
    std::fflush(stdout);
    return true;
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
// tapedeck reports nothing. Every run's files are checked against its report;
// a loaded machine may cause an xrun of its own, so a run whose xruns
// tapedeck placed away from the stall gets one more try.
namespace {
// Where the stall was on the time line (seconds): its log gives the seconds
// since the process started; the run starts about when the first take file
// appears. A margin of half a second each side covers the difference.
bool StallWindow(const Rig& rig, const LiveRun& r, double* from, double* to) {
    const std::string log = Slurp(rig.stalls);
    double ms = 0, t = 0;
    const size_t at = log.find("stall n=1 ");
    if (at == std::string::npos || r.takeAfterS < 0) return false;
    const size_t msAt = log.find(" ms=", at), tAt = log.find(" t=", at);
    if (msAt == std::string::npos || tAt == std::string::npos) return false;
    ms = std::stod(log.substr(msAt + 4));
    t = std::stod(log.substr(tAt + 3));
    *from = t - r.takeAfterS - 0.5;
    *to = t - r.takeAfterS + ms / 1000 + 0.5;
    return true;
}
}  // namespace

TEST(EngineRealtime, DiskStallCostsNothing) {
    for (int attempt = 1; attempt <= kRealtimeTries; ++attempt) {
        SCOPED_TRACE(attempt);
        Rig rig;
        const LiveRun r = RunLive(rig, kRecordWithPlay, StallEnv(rig), false);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(Count(Slurp(rig.stalls), "stall n=1 "), 1) << "the disk never stalled: " << Slurp(rig.stalls);
        double from = 0, to = 0;
        ASSERT_TRUE(StallWindow(rig, r, &from, &to)) << Slurp(rig.stalls) << r.takeAfterS;
        const long xruns = XrunsLogged(rig.log, "playback") + XrunsLogged(rig.log, "capture");
        ASSERT_GE(xruns, 0) << Slurp(rig.log);
        RunFacts facts;
        CheckRun(rig, true, xruns, &facts);
        if (HasFatalFailure()) return;
        const RunReports reports = CheckReports(rig, r, true, facts);
        if (HasFailure()) return;
        const bool clean = xruns == 0 && facts.takeZeros == 0 && facts.playedSilent == 0 && !ReportsXruns(r.out);
        if (!clean && RetryOutside(reports, from, to, false, attempt)) continue;
        EXPECT_EQ(XrunsLogged(rig.log, "playback"), 0) << Slurp(rig.log);
        EXPECT_EQ(XrunsLogged(rig.log, "capture"), 0) << Slurp(rig.log);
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
    const char* cardKeys;   // "runs_free 0": a card that stops at every xrun, as the sound servers' plugins do
};
constexpr StopCase kStopCases[] = {{"RecordWithPlayback", kRecordWithPlay, true, ""},
                                   {"RecordOnly", kRecordOnly, false, ""},
                                   {"RecordWithPlaybackStoppingCard", kRecordWithPlay, true, "runs_free 0"},
                                   {"RecordOnlyStoppingCard", kRecordOnly, false, "runs_free 0"}};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
}  // namespace

class EngineRealtimeStopped : public ::testing::TestWithParam<StopCase> {};

namespace {
// The stop on the time line (seconds): it came kPauseAfterS after the first
// take file appeared, about when the run started; half a second of margin
// before it, and after it as much as the jumps and the report's rounding need.
constexpr double kStopFrom = kPauseAfterS - 0.5;
double StopTo(const LiveRun& r) { return kPauseAfterS + r.pausedMs / 1000 + 0.5; }

// The checks of one stopped run, on every run: the files, the report against
// them, and the stop's cost where it was. Returns the reports; *onlyTheStop
// says whether the run met no xrun but the stop's (then nothing was silent
// away from it either).
RunReports CheckStoppedRun(const StopCase& c, const Rig& rig, const LiveRun& r, bool* onlyTheStop) {
    EXPECT_GE(r.pausedMs, kPauseMs);
    const long captureXruns = XrunsLogged(rig.log, "capture"), playbackXruns = XrunsLogged(rig.log, "playback");
    EXPECT_GE(captureXruns, 1) << Slurp(rig.log);
    if (c.plays) {
        EXPECT_GE(playbackXruns, 1) << Slurp(rig.log);
    }
    // A card that does not show what it lost: the report says how far off
    // the system clock's count may be.
    int64_t slack = 0;
    std::smatch m;
    if (std::regex_search(r.out, m, std::regex("the system clock found it, to within ([0-9]+) frames a break")))
        slack = std::stol(m[1]);
    if (*c.cardKeys) {
        EXPECT_NE(r.out.find("The device did not show this lost time; the system clock found it"), std::string::npos)
            << r.out;
    }
    RunFacts facts;
    CheckRun(rig, c.plays, std::max<long>({1, captureXruns, playbackXruns}), &facts, slack);
    if (::testing::Test::HasFatalFailure()) return {};
    const RunReports rep = CheckReports(rig, r, c.plays, facts);
    const double to = StopTo(r);

    // What the stop cost, where it was.
    const int64_t paused = FramesOf(r.pausedAtLeastMs), most = FramesOf(r.pausedMs) + FramesOf(kMarginMs);
    const long recordBuffer = DeviceBuffer(r.out, "Record");
    EXPECT_GT(recordBuffer, 0) << "no device buffer in the set-up report\n" << r.out;
    const long takeStop = FramesWithin(facts.takeSilence, kStopFrom, to);
    EXPECT_GE(takeStop, paused - recordBuffer);
    EXPECT_LE(takeStop, most);
    EXPECT_GE(rep.capture.xruns, 1) << rep.capture.text;
    bool placed = false;
    for (double t : rep.capture.times) placed = placed || (t >= kStopFrom && t < to);
    EXPECT_TRUE(placed) << "the stop is not among the places: " << rep.capture.text;
    *onlyTheStop = takeStop == facts.takeZeros && captureXruns <= 1;
    if (c.plays) {
        const long playBuffer = DeviceBuffer(r.out, "Play");
        EXPECT_GT(playBuffer, 0) << r.out;
        const long playedStop = FramesWithin(facts.playedSilence, kStopFrom, to);
        EXPECT_GE(playedStop, paused - playBuffer);
        EXPECT_LE(playedStop, most);
        EXPECT_GE(rep.playback.xruns, 1) << rep.playback.text;
        placed = false;
        for (double t : rep.playback.times) placed = placed || (t >= kStopFrom && t < to);
        EXPECT_TRUE(placed) << "the stop is not among the places: " << rep.playback.text;
        *onlyTheStop = *onlyTheStop && playedStop == facts.playedSilent && playbackXruns <= 1;
    }
    return rep;
}

// No xrun but the stop's: every place the report gives is the stop's.
void ExpectOnlyTheStop(const RunReports& rep, const LiveRun& r) {
    for (const XrunReport* x : {&rep.capture, &rep.playback}) {
        EXPECT_FALSE(x->more) << x->text;
        for (double t : x->times) {
            EXPECT_GE(t, kStopFrom) << x->text;
            EXPECT_LT(t, StopTo(r)) << x->text;
        }
    }
}
}  // namespace

TEST_P(EngineRealtimeStopped, LostTimeIsSilenceInItsPlace) {
    const StopCase& c = GetParam();
    for (int attempt = 1; attempt <= kRealtimeTries; ++attempt) {
        SCOPED_TRACE(attempt);
        Rig rig(c.cardKeys);
        const LiveRun r = RunLive(rig, c.words, {}, true);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        bool onlyTheStop = false;
        const RunReports rep = CheckStoppedRun(c, rig, r, &onlyTheStop);
        if (HasFailure()) return;
        // A loaded machine may add xruns of its own besides the stop's one
        // per direction: when tapedeck placed them away from the stop, the
        // run is tried again.
        if (!onlyTheStop && RetryOutside(rep, kStopFrom, StopTo(r), true, attempt)) continue;
        EXPECT_TRUE(onlyTheStop) << "xruns or silence besides the stop's\n" << Slurp(rig.log) << rep.capture.text
                                 << "\n" << rep.playback.text;
        ExpectOnlyTheStop(rep, r);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, EngineRealtimeStopped, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });
