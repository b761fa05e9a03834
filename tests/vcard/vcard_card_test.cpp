// vcard_card_test.cpp: the virtual card "tdcard" through real ALSA in fresh
// processes (its test client, aplay, arecord): exact files unclocked, the
// capture ramp, xruns counted in real time, free-running streams that keep
// device time, and only the offered parameters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/project.h"
#include "support/vcard.h"
#include "support/realtime_tries.h"

namespace {

struct Format {
    const char* name;
    int sampleBytes;   // in the stream and in the files
    int width;         // significant bits; the float formats carry 24-bit values
    bool floating;     // value / 2^23 as a float of sampleBytes
};
constexpr Format kFormats[] = {{"S16_LE", 2, 16, false},  {"S24_3LE", 3, 24, false},   {"S24_LE", 4, 24, false},
                               {"S32_LE", 4, 32, false},  {"FLOAT_LE", 4, 24, true}, {"FLOAT64_LE", 8, 24, true}};
constexpr const char* kAllFormats = "formats \"S16_LE,S24_3LE,S24_LE,S32_LE,FLOAT_LE,FLOAT64_LE\" ";

// Bytes that differ from sample to sample and from seed to seed.
std::string Noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// The ramp the card captures at device frame f, on every channel.
std::string RampFrames(const Format& f, int channels, uint64_t first, uint64_t frames) {
    const uint64_t m = (uint64_t{1} << (f.width - 1)) - 1;
    std::string s;
    for (uint64_t i = first; i < first + frames; ++i) {
        const uint32_t v = static_cast<uint32_t>(i % m + 1);
        uint64_t bits = v;
        if (f.floating && f.sampleBytes == 4) {
            const float x = static_cast<float>(v) / 8388608.0f;
            uint32_t b32;
            std::memcpy(&b32, &x, sizeof b32);
            bits = b32;
        } else if (f.floating) {
            const double x = static_cast<double>(v) / 8388608.0;
            std::memcpy(&bits, &x, sizeof bits);
        }
        for (int c = 0; c < channels; ++c)
            for (int b = 0; b < f.sampleBytes; ++b) s.push_back(static_cast<char>(bits >> (8 * b)));
    }
    return s;
}

// The first sample of every frame of interleaved 24-bit frames.
std::vector<int32_t> FirstChannel(const std::string& raw, int channels) {
    const std::vector<int32_t> all = Unpack24(raw);
    std::vector<int32_t> out;
    for (size_t i = 0; i < all.size(); i += channels) out.push_back(all[i]);
    return out;
}

// Exact byte comparison without printing megabytes on a failure.
void ExpectSameBytes(const std::string& got, const std::string& want) {
    ASSERT_EQ(got.size(), want.size());
    size_t at = 0;
    while (at < got.size() && got[at] == want[at]) ++at;
    EXPECT_EQ(at, got.size()) << "first difference at byte " << at;
}

class VirtualCard : public ::testing::Test {
protected:
    std::string Out() const { return p.Path("out.raw"); }
    std::string In() const { return p.Path("in.raw"); }
    std::string Log() const { return p.Path("xruns.log"); }
    // The card's files, in the scratch project folder.
    std::string FileKeys() const {
        return "playback_file " + ConfigString(Out()) + " capture_file " + ConfigString(In()) + " xrun_log " +
               ConfigString(Log()) + " ";
    }
    std::string RampKeys() const {
        return "playback_file " + ConfigString(Out()) + " capture_ramp 1 xrun_log " + ConfigString(Log()) + " ";
    }
    RunResult Client(const std::string& args) const { return RunCardClient(p.home(), args); }

    ScratchProject p;
};

}  // namespace

// Unclocked: what the card plays lands exactly in the playback file, and what
// the capture file holds is read exactly, then silence; for every access and
// format, with an odd channel count and a length that is no whole number of
// periods.
TEST_F(VirtualCard, UnclockedFilesAreExactForEveryAccessAndFormat) {
    AddCard(p.home(), "exact", "channels 3 rates \"44100,48000\" access \"both\" clocked 0 " +
                                   std::string(kAllFormats) + FileKeys());
    for (const char* access : {"i", "n"}) {
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(access) + " " + f.name);
            const size_t frameBytes = 3 * static_cast<size_t>(f.sampleBytes);
            const std::string common = std::string(" --access ") + access + " --format " + f.name +
                                       " --channels 3 --rate 44100 --period 64 --buffer 256";
            const std::string played = Noise(1000 * frameBytes, f.sampleBytes);
            p.Write("play.raw", played);
            RunResult r = Client("play exact --file " + p.Path("play.raw") + common);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            ExpectSameBytes(Slurp(Out()), played);

            const std::string captured = Noise(700 * frameBytes, 100 + f.sampleBytes);
            p.Write("in.raw", captured);
            r = Client("record exact --frames 1000 --file " + p.Path("rec.raw") + common);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            ExpectSameBytes(p.Read("rec.raw"), captured + std::string(300 * frameBytes, '\0'));
        }
    }
}

// A stream stopped and prepared again goes on where it was: the playback file
// gets both runs, the capture reads on from the frame the first run ended at.
TEST_F(VirtualCard, UnclockedRunsFollowOneAnother) {
    AddCard(p.home(), "exact", "channels 2 clocked 0 " + std::string(kAllFormats) + FileKeys());
    const std::string played = Noise(500 * 6, 1);
    p.Write("play.raw", played);
    RunResult r = Client("play exact --runs 2 --period 100 --buffer 400 --file " + p.Path("play.raw"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ExpectSameBytes(Slurp(Out()), played + played);

    const std::string captured = Noise(800 * 6, 2);
    p.Write("in.raw", captured);
    r = Client("record exact --runs 2 --frames 500 --period 100 --buffer 400 --file " + p.Path("rec.raw"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ExpectSameBytes(p.Read("rec.raw"), captured + std::string(200 * 6, '\0'));
}

// aplay and arecord use the card like any device. aplay fills its last period
// with silence, so the played file is the source and then zeros.
TEST_F(VirtualCard, StandardToolsPlayAndRecordTheCard) {
    AddCard(p.home(), "exact", "channels 3 rates \"44100,48000\" clocked 0 " + std::string(kAllFormats) + FileKeys());
    const std::string played = Noise(5000 * 9, 3);
    p.Write("play.raw", played);
    RunResult r = RunWithHome(p.home(), "aplay -q -D exact --disable-resample -t raw -f S24_3LE -c 3 -r 48000 " +
                                            ShellQuote(p.Path("play.raw")));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string out = Slurp(Out());
    ASSERT_GE(out.size(), played.size());
    ExpectSameBytes(out.substr(0, played.size()), played);
    EXPECT_EQ(out.find_first_not_of('\0', played.size()), std::string::npos);

    const std::string captured = Noise(3000 * 6, 4);
    p.Write("in.raw", captured);
    r = RunWithHome(p.home(), "arecord -q -D exact --disable-resample -t raw -f S16_LE -c 3 -r 44100 -s 1000 " +
                                  ShellQuote(p.Path("rec.raw")));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ExpectSameBytes(p.Read("rec.raw"), captured.substr(0, 1000 * 6));
}

// The ramp holds (f mod M) + 1 for device frame f on every channel, in each
// format's width; device time goes on across runs, and the 16-bit ramp wraps.
TEST_F(VirtualCard, CaptureRampCountsDeviceFrames) {
    AddCard(p.home(), "ramp", "channels 2 clocked 0 " + std::string(kAllFormats) + RampKeys());
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const RunResult r = Client(std::string("record ramp --runs 2 --frames 40000 --period 1000 --buffer 4000 ") +
                                   "--format " + f.name + " --file " + p.Path("rec.raw"));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ExpectSameBytes(p.Read("rec.raw"), RampFrames(f, 2, 0, 80000));
    }
}

// The playback file starts empty with each playback stream, unless appending.
TEST_F(VirtualCard, PlaybackFileIsEmptiedAtOpenUnlessAppending) {
    struct Case {
        const char* append;
        bool keepsFirst;
    };
    for (const Case& c : {Case{"0", false}, Case{"1", true}}) {
        SCOPED_TRACE(c.append);
        ScratchProject q;
        AddCard(q.home(), "card", std::string("clocked 0 playback_append ") + c.append + " playback_file " +
                                      ConfigString(q.Path("out.raw")));
        const std::string first = Noise(300 * 6, 5), second = Noise(200 * 6, 6);
        for (const std::string* data : {&first, &second}) {
            q.Write("play.raw", *data);
            const RunResult r = RunCardClient(q.home(), "play card --file " + q.Path("play.raw"));
            ASSERT_EQ(r.status, 0) << r.out << r.err;
        }
        ExpectSameBytes(q.Read("out.raw"), c.keepsFirst ? first + second : second);
    }
}

// Every closed stream appends one line with its direction's count.
TEST_F(VirtualCard, XrunLogHasOneLinePerClosedStream) {
    AddCard(p.home(), "exact", "clocked 0 " + FileKeys());
    p.Write("in.raw", "");
    ASSERT_EQ(Client("play exact --frames 100").status, 0);
    ASSERT_EQ(Client("record exact --frames 100 --file " + p.Path("rec.raw")).status, 0);
    EXPECT_EQ(Slurp(Log()), "playback_xruns 0\ncapture_xruns 0\n");
}

// Clocked: a program that keeps up has no xrun; one that sleeps longer than the
// buffer mid-stream gets real xruns from alsa-lib, and the card's log counts
// exactly the ones the program saw. The buffer is long (about 0.7 s) so that a
// busy machine does not make xruns of its own.
namespace {
struct ClockCase {
    const char* mode;
    const char* direction;
    int sleepMs;   // 0: keeps up
};
constexpr ClockCase kClockCases[] = {
    {"play", "playback", 0}, {"record", "capture", 0}, {"play", "playback", 2000}, {"record", "capture", 2000}};
constexpr int kClockFrames = 48000, kClockBuffer = 32768, kClockPeriod = 2048;

long ClientXruns(const std::string& out) {
    const size_t at = out.find("xruns ");
    return at == std::string::npos ? -1 : std::stol(out.substr(at + 6));
}
}  // namespace

TEST_F(VirtualCard, ClockedCardCountsTheXrunsOfASlowProgram) {
    AddCard(p.home(), "clk", "channels 2 formats \"S24_3LE\" clocked 1 " + RampKeys());
    for (const ClockCase& c : kClockCases) {
        SCOPED_TRACE(std::string(c.mode) + " sleeping " + std::to_string(c.sleepMs));
        std::remove(Log().c_str());
        const std::string played = Noise(kClockFrames * 6, 7);
        p.Write("play.raw", played);
        std::string args = std::string(c.mode) + " clk --frames " + std::to_string(kClockFrames) + " --period " +
                           std::to_string(kClockPeriod) + " --buffer " + std::to_string(kClockBuffer) + " --file " +
                           p.Path(c.mode == std::string("play") ? "play.raw" : "rec.raw");
        // Playback sleeps with a full buffer queued, capture with an empty one.
        if (c.sleepMs)
            args += " --sleep-at " + std::to_string(c.mode == std::string("play") ? kClockBuffer : kClockPeriod) +
                    " --sleep-ms " + std::to_string(c.sleepMs);
        const RunResult r = Client(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const long logged = XrunsLogged(Log(), c.direction);
        if (c.sleepMs == 0) {
            EXPECT_EQ(logged, 0) << r.out;
        } else {
            EXPECT_GE(logged, 1) << r.out;
        }
        EXPECT_EQ(logged, ClientXruns(r.out)) << r.out;

        if (c.mode == std::string("play")) {
            // Underruns lose nothing the program wrote: every frame is played, in order.
            ExpectSameBytes(Slurp(Out()), played);
        } else {
            // The ramp starts at the first frame and only jumps where an overrun
            // lost frames: at least a whole buffer each time.
            const std::vector<int32_t> v = FirstChannel(p.Read("rec.raw"), 2);
            ASSERT_EQ(v.size(), size_t(kClockFrames));
            EXPECT_EQ(v[0], 1);
            long jumps = 0;
            for (size_t i = 1; i < v.size(); ++i) {
                if (v[i] == v[i - 1] + 1) continue;
                ++jumps;
                EXPECT_GT(v[i] - v[i - 1], kClockBuffer) << "at frame " << i;
            }
            EXPECT_LE(jumps, logged);
            if (c.sleepMs) {
                EXPECT_GE(jumps, 1);
            }
        }
    }
}

// Free-running streams (stop threshold at the boundary) never stop: a program
// that stalls for 200 ms finds avail beyond the buffer, the card logs one xrun,
// and every frame keeps its device frame. Forwarding over the lost frames
// (and a period more) leaves silence exactly there and nothing lost or late;
// going on without forwarding writes frames the device already played (they
// are dropped: silence took their place) or reads frames it overwrote (they
// read as the later audio that took their place), and the log counts exactly those.
namespace {
struct FreeCase {
    const char* mode;
    const char* late;   // the client's --late
    const char* direction;
    const char* lostKey;   // the log's count of frames lost to lateness
};
constexpr FreeCase kFreeCases[] = {{"play", "forward", "playback", "playback_late"},
                                   {"play", "read", "playback", "playback_late"},
                                   {"record", "forward", "capture", "capture_stale"},
                                   {"record", "read", "capture", "capture_stale"}};
constexpr int kFreeFrames = 48000, kFreeBuffer = 1024, kFreePeriod = 256, kFreeStallMs = 200;
// Frames that go by in the stall beyond what the buffer holds, at the least.
constexpr long kFreeLostAtLeast = kFreeStallMs * 48 - kFreeBuffer;

struct Skip {
    long long at, n;
};

// The client's "skip AT N" lines.
std::vector<Skip> Skips(const std::string& out) {
    std::vector<Skip> skips;
    for (size_t at = out.find("skip "); at != std::string::npos; at = out.find("skip ", at + 1)) {
        Skip s{};
        if (std::sscanf(out.c_str() + at, "skip %lld %lld", &s.at, &s.n) == 2) skips.push_back(s);
    }
    return skips;
}

// Where the client found the stream behind the device: its skips, or its
// "behind AT" lines when it does not forward (run frames).
std::vector<long long> BehindAt(const std::string& out) {
    std::vector<long long> places;
    for (const Skip& s : Skips(out)) places.push_back(s.at);
    for (size_t at = out.find("behind "); at != std::string::npos; at = out.find("behind ", at + 1)) {
        long long f = 0;
        if (std::sscanf(out.c_str() + at, "behind %lld", &f) == 1) places.push_back(f);
    }
    return places;
}

long long MaxAvail(const std::string& out) {
    const size_t at = out.find("max_avail ");
    return at == std::string::npos ? -1 : std::stoll(out.substr(at + 10));
}
}  // namespace

TEST_F(VirtualCard, FreeRunningStreamsKeepDeviceTimeThroughAStall) {
    AddCard(p.home(), "clk", "channels 2 formats \"S24_3LE\" clocked 1 " + RampKeys());
    const size_t frameBytes = 6;
    const std::string played = Noise(kFreeFrames * frameBytes, 8);
    p.Write("play.raw", played);
    for (const FreeCase& c : kFreeCases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.late);
        std::remove(Log().c_str());
        const bool play = c.mode == std::string("play");
        // Playback stalls with a full buffer queued, capture with an empty one.
        // A loaded machine may add an xrun of its own to the stall's: every
        // run's data is checked, and a run whose other xruns the client met
        // away from the stall is tried again.
        const long long sleepAt = play ? kFreeBuffer : kFreePeriod;
        for (int attempt = 1; attempt <= kRealtimeTries; ++attempt) {
            SCOPED_TRACE(attempt);
            std::remove(Log().c_str());
            const RunResult r = Client(std::string(c.mode) + " clk --free 1 --late " + c.late + " --frames " +
                                       std::to_string(kFreeFrames) + " --period " + std::to_string(kFreePeriod) +
                                       " --buffer " + std::to_string(kFreeBuffer) + " --file " +
                                       p.Path(play ? "play.raw" : "rec.raw") + " --sleep-at " +
                                       std::to_string(sleepAt) + " --sleep-ms " + std::to_string(kFreeStallMs));
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_GT(MaxAvail(r.out), kFreeBuffer) << r.out;
            const long lost = CountLogged(Log(), c.lostKey);

            // Frame f of the device holds frame f of the program's run, or silence.
            const std::string got = Slurp(play ? Out() : p.Path("rec.raw"));
            ASSERT_EQ(got.size(), kFreeFrames * frameBytes) << "a drained playback ends at its last frame";
            const std::string want = play ? played : RampFrames(kFormats[1], 2, 0, kFreeFrames);
            const std::string silence(frameBytes, '\0');
            std::vector<char> skipped(kFreeFrames, 0);
            long long skippedFrames = 0;
            for (const Skip& s : Skips(r.out)) {
                skippedFrames += s.n;
                for (long long f = s.at; f < s.at + s.n && f < kFreeFrames; ++f) skipped[f] = 1;
            }
            long zeros = 0, wrong = 0, firstWrong = -1;
            for (size_t f = 0; f < kFreeFrames; ++f) {
                const std::string frame = got.substr(f * frameBytes, frameBytes);
                if (frame == silence) {
                    ++zeros;
                } else if (skipped[f] || frame != want.substr(f * frameBytes, frameBytes)) {
                    if (wrong++ == 0) firstWrong = static_cast<long>(f);
                }
            }
            if (c.late == std::string("forward")) {
                EXPECT_EQ(wrong, 0) << "first wrong frame " << firstWrong;
                EXPECT_EQ(lost, 0);
                EXPECT_GE(skippedFrames, kFreeLostAtLeast) << r.out;
                EXPECT_EQ(zeros, skippedFrames) << r.out;
            } else if (play) {
                EXPECT_EQ(wrong, 0) << "first wrong frame " << firstWrong;
                EXPECT_EQ(skippedFrames, 0) << r.out;
                EXPECT_GE(lost, kFreeLostAtLeast);
                EXPECT_EQ(zeros, lost);
            } else {
                // Overwritten frames read as the later audio that took their place.
                EXPECT_EQ(skippedFrames, 0) << r.out;
                EXPECT_GE(lost, kFreeLostAtLeast);
                EXPECT_EQ(wrong, lost);
                EXPECT_EQ(zeros, 0);
            }
            if (HasFailure()) return;
            const long xruns = XrunsLogged(Log(), c.direction);
            if (xruns == 1) break;
            // The stall's own place: from its frame to where the stream can
            // first be found behind after it.
            const long long stallTo = sleepAt + kFreeStallMs * 48 + kFreeBuffer + kFreePeriod;
            long inside = 0, outside = 0;
            for (long long f : BehindAt(r.out)) (f >= sleepAt - kFreePeriod && f < stallTo ? inside : outside) += 1;
            if (attempt < kRealtimeTries && xruns > 1 && inside == 1 && outside == xruns - 1) {
                std::printf("[ retry    ] %ld xruns, %ld of them away from the stall (not made by the test); "
                            "running again\n", xruns, outside);
                std::fflush(stdout);
                continue;
            }
            EXPECT_EQ(xruns, 1) << Slurp(Log()) << r.out;
            break;
        }
    }
}

// A free-running playback file keeps device time across the stops between
// Runs of a free-running stream follow one another in the playback file, as
// in every mode: the time the stream was stopped is not device time.
TEST_F(VirtualCard, FreeRunningPlaybackRunsFollowOneAnother) {
    AddCard(p.home(), "clk", "channels 2 formats \"S24_3LE\" clocked 1 " + RampKeys());
    constexpr int kFrames = 9600, kPauseMs = 100;
    const std::string played = Noise(kFrames * 6, 9);
    p.Write("play.raw", played);
    // Sleeps before the second run starts, with the stream stopped.
    const RunResult r = Client("play clk --free 1 --runs 2 --period 256 --buffer 1024 --file " + p.Path("play.raw") +
                               " --sleep-at " + std::to_string(kFrames) + " --sleep-ms " + std::to_string(kPauseMs));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(XrunsLogged(Log(), "playback"), 0) << Slurp(Log());
    ExpectSameBytes(Slurp(Out()), played + played);
}

// hw_params offers only what the card was given: other rates, formats, access
// and channel counts are refused, sizes are held to the frame limits. With
// formats of two frame sizes the byte limits keep both inside their frame
// limits, so the smaller frames lose the low end and the larger the high end.
TEST_F(VirtualCard, OnlyOfferedParametersAreGranted) {
    AddCard(p.home(), "strict", "channels 2 rates \"44100,48000\" access \"interleaved\" formats \"S24_3LE\" "
                                "period_min 16 period_max 4096 buffer_max 65536 clocked 0");
    AddCard(p.home(), "mixed", "channels 2 formats \"S16_LE,S32_LE\" period_min 16 period_max 4096 clocked 0");
    AddCard(p.home(), "arrays", "channels 1 rates [ 22050 96000 ] formats [ S16_LE \"S32_LE\" ] clocked 0");
    struct Case {
        const char* args;
        int status;
        const char* says;   // in standard output (granted) or standard error (refused)
    };
    const Case cases[] = {
        {"strict --rate 32000", 4, "refused rate"},
        {"strict --rate 96000", 4, "refused rate"},
        {"strict --rate 46000", 4, "refused rate"},
        {"strict --format S16_LE", 4, "refused format"},
        {"strict --access n", 4, "refused access"},
        {"strict --channels 4", 4, "refused channels"},
        {"strict --rate 44100", 0, "granted rate 44100 channels 2 "},
        {"strict --rate 48000 --period 1024 --buffer 4096", 0, "granted rate 48000 channels 2 period 1024 buffer 4096\n"},
        {"strict --period 8", 0, " period 16 "},
        {"strict --period 9000", 0, " period 4096 "},
        {"strict --period 1024 --buffer 100000", 0, " buffer 65536\n"},
        {"mixed --format S16_LE --period 16", 0, " period 32 "},
        {"mixed --format S16_LE --period 4096", 0, " period 4096 "},
        {"mixed --format S32_LE --period 16", 0, " period 16 "},
        {"mixed --format S32_LE --period 4096", 0, " period 2048 "},
        {"arrays --channels 1 --rate 22050 --format S32_LE", 0, "granted rate 22050 channels 1 "},
        {"arrays --channels 1 --rate 96000 --format S16_LE", 0, "granted rate 96000 channels 1 "},
        {"arrays --channels 1 --rate 48000 --format S16_LE", 4, "refused rate"},
        {"nosuchcard", 3, "open nosuchcard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = Client(std::string("setup ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    }
}

// A configuration the card cannot honour fails at open, saying why, and a
// stream that never opened leaves no line in the xrun log.
TEST_F(VirtualCard, BadConfigurationFailsAtOpen) {
    struct Case {
        const char* keys;
        const char* mode;
        const char* says;   // in ALSA's message on standard error
    };
    const std::string missing = "capture_file " + ConfigString(p.Path("missing.raw"));
    const Case cases[] = {
        {"colour 1", "play", "unknown key colour"},
        {"formats \"U8\"", "play", "format U8"},
        {"access \"sideways\"", "play", "access"},
        {"rates \"fast\"", "play", "bad rate"},
        {"clocked 2", "play", "clocked is 0 or 1"},
        {"period_min 512 period_max 256", "play", "limits"},
        {"capture_ramp 1 capture_file \"/dev/null\"", "play", "exclude"},
        {missing.c_str(), "record", "capture file"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const std::string name = "bad" + std::to_string(k++);
        AddCard(p.home(), name, std::string(c.keys) + " xrun_log " + ConfigString(Log()));
        const RunResult r = Client(std::string(c.mode) + " " + name + " --frames 10");
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The capture file is the capture side's: playback opens without it.
    EXPECT_FALSE(p.Exists("xruns.log"));
    AddCard(p.home(), "playonly", missing + " xrun_log " + ConfigString(Log()));
    const RunResult r = Client("play playonly --frames 10");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Slurp(Log()), "playback_xruns 0\n");
}
