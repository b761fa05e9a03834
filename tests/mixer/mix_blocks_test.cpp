// mix_blocks_test.cpp: Mix and MixMultiple against a mix computed sample by sample here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/deck.h"
#include "io/sample_convert.h"
#include "mixer/gains.h"
#include "mixer/mix_blocks.h"
#include "mixer/playback_mix.h"
#include "support/console_session.h"
#include "support/project.h"

namespace {
using Samples = std::vector<int32_t>;
using Assign = std::array<std::array<int32_t, kMaxChannels>, kBusCount>;

// A block that crosses zero, reaches both ends of the 24-bit range and holds the
// values the arithmetic is easiest to check by hand.
Samples TestBlock(int seed) {
    Samples s(kBlockFrames);
    uint32_t x = 2463534242u + seed * 7919u;
    for (int j = 0; j < kBlockFrames; ++j) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        s[j] = static_cast<int32_t>(x % 16777216u) - 8388608;
    }
    s[0] = 1000000; s[1] = -1000000; s[2] = 8388607; s[3] = -8388608; s[4] = 0; s[5] = 1; s[6] = -1;
    return s;
}

std::string Set(const std::vector<Samples>& channels) {
    std::string bytes;
    for (const Samples& c : channels) bytes += Pack24(c);
    return bytes;
}

Samples BlockOf(const std::string& set, int k) {
    return Unpack24(set.substr(static_cast<size_t>(k) * kBlockBytes, kBlockBytes));
}

int64_t Scaled(int64_t sum, float g) { return static_cast<int64_t>(static_cast<float>(sum) * g); }
int32_t Limited(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, -8388608), 8388607)); }
int32_t Magnitude(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v < 0 ? -v : v, INT32_MAX)); }

struct Expected {
    Samples left, right;
    int32_t peakL = 0, peakR = 0;
};

// One stereo sum: whole gains times samples, per sample, scaled by `g`.
Expected ReferenceSum(const std::vector<Samples>& ch, const std::vector<int>& members, const float* gl,
                      const float* gr, float g, std::vector<int64_t>* rawL = nullptr,
                      std::vector<int64_t>* rawR = nullptr) {
    Expected e;
    e.left.resize(kBlockFrames);
    e.right.resize(kBlockFrames);
    for (int j = 0; j < kBlockFrames; ++j) {
        int64_t L = 0, R = 0;
        for (int k : members) {
            L += static_cast<int64_t>(static_cast<int32_t>(gl[k])) * ch[k][j];
            R += static_cast<int64_t>(static_cast<int32_t>(gr[k])) * ch[k][j];
        }
        if (rawL) { (*rawL)[j] = L; (*rawR)[j] = R; }
        const int64_t l = Scaled(L, g), r = Scaled(R, g);
        e.left[j] = Limited(l);
        e.right[j] = Limited(r);
        e.peakL = std::max(e.peakL, Magnitude(l));
        e.peakR = std::max(e.peakR, Magnitude(r));
    }
    return e;
}

void Gains(const std::vector<float>& pan, const std::vector<float>& vol, float* gl, float* gr) {
    std::vector<float> p = pan, v = vol;
    std::vector<int32_t> playing(pan.size(), 1);
    SetVolume(p.data(), v.data(), gl, gr, static_cast<int>(pan.size()), playing.data(), 256);
}
}  // namespace

struct MixRow {
    const char* name;
    float pan, vol, busLevel;
};

TEST(MixerMode1, OneChannelAtEachPanAndVolume) {
    const MixRow rows[] = {
        {"centre 0 dB", 0, 0, 0},  {"right", 100, 0, 0},  {"left", -100, 0, 0},
        {"pan -50", -50, 0, 0},    {"vol -6", 0, -6, 0},  {"vol -48 is silent", 0, -48, 0},
        {"master -6", 0, 0, -6},   {"vol +12", 0, 12, 0},
    };
    for (const MixRow& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<Samples> ch = {TestBlock(1), TestBlock(2), TestBlock(3)};
        float gl[3], gr[3];
        Gains({r.pan, 0, 0}, {r.vol, 0, 0}, gl, gr);
        const int32_t playing[3] = {1, 0, 0};
        std::string set = Set(ch);
        int32_t peakL = 0, peakR = 0;
        const float master = BusGainForLevel(r.busLevel);
        Mix(reinterpret_cast<unsigned char*>(&set[0]), 3, playing, gl, gr, &peakL, &peakR, master);
        const Expected e = ReferenceSum(ch, {0}, gl, gr, master);
        EXPECT_EQ(BlockOf(set, 0), e.left);
        EXPECT_EQ(BlockOf(set, 1), e.right);
        EXPECT_EQ(BlockOf(set, 2), ch[2]);   // channel 3 still plays on its own output
        EXPECT_EQ(peakL, e.peakL);
        EXPECT_EQ(peakR, e.peakR);
    }
}

TEST(MixerMode1, CentreZeroDbIs181Over256) {
    float gl[1], gr[1];
    Gains({0}, {0}, gl, gr);
    Samples s(kBlockFrames, 0);
    s[0] = 1000000;
    s[1] = -500000;
    std::string set = Set({s, Samples(kBlockFrames, 0)});
    const int32_t playing[1] = {1};
    int32_t peakL = 0, peakR = 0;
    Mix(reinterpret_cast<unsigned char*>(&set[0]), 1, playing, gl, gr, &peakL, &peakR, BusGainForLevel(0));
    EXPECT_EQ(BlockOf(set, 0)[0], 707031);   // 181,000,000 / 256 = 707,031.25
    EXPECT_EQ(BlockOf(set, 1)[0], 707031);
    EXPECT_EQ(BlockOf(set, 0)[1], -353515);  // toward zero
    EXPECT_EQ(peakL, 707031);
}

TEST(MixerMode1, PeaksAreMagnitudesAndOnlyGrow) {
    float gl[1] = {256}, gr[1] = {256};
    Samples s(kBlockFrames, 0);
    s[9] = -500000;
    std::string set = Set({s, s});
    const int32_t playing[1] = {1};
    int32_t peakL = 0, peakR = 600000;
    Mix(reinterpret_cast<unsigned char*>(&set[0]), 1, playing, gl, gr, &peakL, &peakR, BusGainForLevel(0));
    EXPECT_EQ(peakL, 500000);
    EXPECT_EQ(peakR, 600000);
}

TEST(MixerMode1, NoPlayingChannelIsSilenceOnOneAndTwo) {
    const std::vector<Samples> ch = {TestBlock(1), TestBlock(2), TestBlock(3)};
    std::string set = Set(ch);
    float gl[3] = {181, 181, 181}, gr[3] = {181, 181, 181};
    const int32_t playing[3] = {0, 0, 0};
    int32_t peakL = 0, peakR = 0;
    Mix(reinterpret_cast<unsigned char*>(&set[0]), 3, playing, gl, gr, &peakL, &peakR, BusGainForLevel(0));
    EXPECT_EQ(BlockOf(set, 0), Samples(kBlockFrames, 0));
    EXPECT_EQ(BlockOf(set, 1), Samples(kBlockFrames, 0));
    EXPECT_EQ(BlockOf(set, 2), ch[2]);
    EXPECT_EQ(peakL, 0);
}

// Two full-scale channels at unity: the sum passes 32 bits, the output holds
// full scale instead of wrapping and the peak shows the overload.
TEST(MixerMode1, OverloadedSumIsLimitedAndPeakShowsIt) {
    Samples loud(kBlockFrames, 8388607), low(kBlockFrames, -8388608);
    std::string set = Set({loud, loud, low});
    float gl[3] = {256, 256, 0}, gr[3] = {0, 0, 256};
    const int32_t playing[3] = {1, 1, 1};
    int32_t peakL = 0, peakR = 0;
    Mix(reinterpret_cast<unsigned char*>(&set[0]), 3, playing, gl, gr, &peakL, &peakR, BusGainForLevel(0));
    EXPECT_EQ(BlockOf(set, 0), Samples(kBlockFrames, 8388607));
    EXPECT_EQ(peakL, 2 * 8388607);
    EXPECT_EQ(BlockOf(set, 1), Samples(kBlockFrames, -8388608));
    EXPECT_EQ(peakR, 8388608);

    // A result of 9,000,000 packs as full scale, not as a wrapped negative.
    Samples one(kBlockFrames, 9000000 / 4);
    set = Set({one, one});
    float g4[2] = {1024, 1024};
    const int32_t p1[2] = {1, 0};
    peakL = peakR = 0;
    Mix(reinterpret_cast<unsigned char*>(&set[0]), 2, p1, g4, g4, &peakL, &peakR, BusGainForLevel(0));
    EXPECT_EQ(BlockOf(set, 0)[0], 8388607);
    EXPECT_EQ(peakL, 9000000);
}

namespace {
struct BusFixture {
    std::vector<Samples> ch;
    std::vector<float> gl, gr;
    std::vector<int32_t> playing;
    Assign assign{};
    std::array<int32_t, kBusCount> active{};
    std::array<float, kBusCount> gain{};
    std::array<int32_t, kBusCount> peakL{}, peakR{};

    explicit BusFixture(int n) : gl(n), gr(n), playing(n, 1) {
        for (int k = 0; k < n; ++k) ch.push_back(TestBlock(10 + k));
        std::vector<float> pan(n), vol(n);
        for (int k = 0; k < n; ++k) { pan[k] = -60.0f + 20.0f * k; vol[k] = -3.0f * k; }
        Gains(pan, vol, gl.data(), gr.data());
        for (float& g : gain) g = BusGainForLevel(0);
    }
    void On(int bus, std::vector<int> channels) {
        for (int k : channels) assign[bus - 1][k - 1] = 1;
        active[bus - 1] = 1;
    }
    std::string Run(int busCount, int mode) {
        std::string set = Set(ch);
        MixMultiple(reinterpret_cast<unsigned char*>(&set[0]), static_cast<int>(ch.size()), playing.data(),
                    gl.data(), gr.data(), peakL.data(), peakR.data(), active.data(), assign, busCount,
                    gain.data(), mode);
        return set;
    }
};
}  // namespace

TEST(MixerMode2, ActiveBussesWithinTheOutputsReplaceTheirPairs) {
    BusFixture f(8);
    f.On(1, {3});          // channel 3 on bus 1 only
    f.On(2, {1, 2, 5});
    f.active[1] = 0;       // ... but bus 2 inactive: its pair keeps channels 3 and 4
    f.On(3, {6, 7});       // bus 3 beyond B = 2: ignored
    f.gain[0] = BusGainForLevel(-4);
    const std::string set = f.Run(2, 2);
    const Expected bus1 = ReferenceSum(f.ch, {2}, f.gl.data(), f.gr.data(), f.gain[0]);
    EXPECT_EQ(BlockOf(set, 0), bus1.left);
    EXPECT_EQ(BlockOf(set, 1), bus1.right);
    for (int k = 2; k < 8; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(BlockOf(set, k), f.ch[k]);   // block 3 still holds channel 3 itself
    }
    EXPECT_EQ(f.peakL[0], bus1.peakL);
    EXPECT_EQ(f.peakR[0], bus1.peakR);
    EXPECT_EQ(f.peakL[1], 0);
    EXPECT_EQ(f.peakL[2], 0);
}

TEST(MixerMode2, EveryBusOnItsOwnPairWithItsGain) {
    BusFixture f(6);
    f.On(1, {1, 2});
    f.On(2, {2, 3, 4});   // channel 2 in two busses
    f.On(3, {5});
    f.gain[1] = BusGainForLevel(-6);
    f.gain[2] = BusGainForLevel(15);
    f.playing[3] = 0;     // channel 4 not playing
    const std::string set = f.Run(3, 2);
    const Expected b[3] = {ReferenceSum(f.ch, {0, 1}, f.gl.data(), f.gr.data(), f.gain[0]),
                           ReferenceSum(f.ch, {1, 2}, f.gl.data(), f.gr.data(), f.gain[1]),
                           ReferenceSum(f.ch, {4}, f.gl.data(), f.gr.data(), f.gain[2])};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(BlockOf(set, 2 * i), b[i].left);
        EXPECT_EQ(BlockOf(set, 2 * i + 1), b[i].right);
        EXPECT_EQ(f.peakL[i], b[i].peakL);
        EXPECT_EQ(f.peakR[i], b[i].peakR);
    }
}

TEST(MixerMode3, BussesSummedIntoBusOne) {
    BusFixture f(10);            // B = 5 when ch = 10; use B = 4 as for ch = 8
    f.On(1, {1});
    f.On(2, {2, 3});
    f.On(3, {4});
    f.On(4, {5, 1});
    f.On(5, {6});                // bus 5 at or beyond B: not heard
    f.active[2] = 0;             // bus 3 inactive: not heard
    f.gain[1] = BusGainForLevel(-6);
    f.gain[3] = BusGainForLevel(3);
    f.gain[0] = BusGainForLevel(-2);
    // channels 7 … 10 are on no bus
    const std::string set = f.Run(4, 3);

    std::vector<int64_t> L1(kBlockFrames), R1(kBlockFrames), L(kBlockFrames), R(kBlockFrames);
    ReferenceSum(f.ch, {0}, f.gl.data(), f.gr.data(), 1, &L1, &R1);
    const Expected b2 = ReferenceSum(f.ch, {1, 2}, f.gl.data(), f.gr.data(), f.gain[1], &L, &R);
    std::vector<int64_t> sumL = L1, sumR = R1;
    for (int j = 0; j < kBlockFrames; ++j) {
        sumL[j] += 256 * Scaled(L[j], f.gain[1]);
        sumR[j] += 256 * Scaled(R[j], f.gain[1]);
    }
    const Expected b4 = ReferenceSum(f.ch, {4, 0}, f.gl.data(), f.gr.data(), f.gain[3], &L, &R);
    Expected out;
    for (int j = 0; j < kBlockFrames; ++j) {
        sumL[j] += 256 * Scaled(L[j], f.gain[3]);
        sumR[j] += 256 * Scaled(R[j], f.gain[3]);
        const int64_t l = Scaled(sumL[j], f.gain[0]), r = Scaled(sumR[j], f.gain[0]);
        out.left.push_back(Limited(l));
        out.right.push_back(Limited(r));
        out.peakL = std::max(out.peakL, Magnitude(l));
        out.peakR = std::max(out.peakR, Magnitude(r));
    }
    EXPECT_EQ(BlockOf(set, 0), out.left);
    EXPECT_EQ(BlockOf(set, 1), out.right);
    for (int k = 2; k < 10; ++k) EXPECT_EQ(BlockOf(set, k), f.ch[k]) << "block " << k;
    EXPECT_EQ(f.peakL[0], out.peakL);
    EXPECT_EQ(f.peakR[0], out.peakR);
    EXPECT_EQ(f.peakL[1], b2.peakL);
    EXPECT_EQ(f.peakR[3], b4.peakR);
    EXPECT_EQ(f.peakL[2], 0);
    EXPECT_EQ(f.peakL[4], 0);
}

TEST(MixerMode3, LoudBussesRescaledPastThirtyTwoBitsStillAddUp) {
    BusFixture f(4);
    for (Samples& s : f.ch) std::fill(s.begin(), s.end(), 8388607);
    for (int k = 0; k < 4; ++k) f.gl[k] = f.gr[k] = 256;
    f.On(1, {1});
    f.On(2, {2, 3, 4});
    f.gain[0] = BusGainForLevel(-20);
    const std::string set = f.Run(2, 3);
    // bus 2: 3 x 8,388,607 x 256 back on the sample scale (float product: 25,165,820);
    // bus 1: its own channel plus bus 2 rescaled by 256, then -20 dB
    const int64_t bus2 = Scaled(3LL * 8388607 * 256, f.gain[1]);
    EXPECT_EQ(bus2, 25165820);
    EXPECT_EQ(f.peakL[1], bus2);
    const int64_t sum = 8388607LL * 256 + 256 * bus2;
    EXPECT_EQ(BlockOf(set, 0)[0], Limited(Scaled(sum, f.gain[0])));
    EXPECT_EQ(f.peakL[0], Scaled(sum, f.gain[0]));
}

// The transport's entry: a project of one track still mixes without touching
// memory past its one block.
TEST(MixerPlayback, OneTrackProjectMixesIntoItsOnlyBlock) {
    Deck d;
    DefaultSettings(&d.ps);
    d.ps.ch = 1;
    d.ps.outputs = 1;
    d.ps.mix = 1;
    d.engine.blockChannels = 1;
    d.engine.tables.playing[0] = 1;
    PrepareMixForRun(&d);
    std::vector<unsigned char> one(kBlockBytes);
    const std::string in = Pack24(TestBlock(4));
    std::copy(in.begin(), in.end(), one.begin());
    MixPlaybackBlock(&d, one.data(), d.engine.tables.playing);
    const Expected e = ReferenceSum({TestBlock(4)}, {0}, d.mixer.gainL.data(), d.mixer.gainR.data(),
                                    d.ps.busGain[0]);
    EXPECT_EQ(Unpack24(std::string(one.begin(), one.end())), e.left);
    EXPECT_EQ(d.mixer.outputPeakR, e.peakR);
}

TEST(MixerPlayback, PeakSummaryPerMode) {
    Deck d;
    DefaultSettings(&d.ps);
    d.ps.busActive[0] = d.ps.busActive[2] = 1;
    d.mixer.busPeakL[0] = 8388607;
    d.mixer.busPeakR[2] = 4194304;
    d.mixer.outputPeakL = 8388608;
    struct Row { int mode; const char* out; } rows[] = {
        {0, "\nOutput Channel Peaks:\n\n"},
        {1, "\nOutput Channel Peaks:\nchannel 1: 0.00 dBFS OVER!! \nchannel 2: -144 dBFS\n\n"},
        {2, "\nBus Peaks:\n\nBus 3 L: -144 dBFS\nBus 3 R: -6.02 dBFS\n\n"
            "\nOutput Channel Peaks:\nchannel 1: -0.00 dBFS WARNING!\nchannel 2: -144 dBFS\n\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        d.ps.mix = r.mode;
        ConsoleSession console("");
        ShowMixPeaks(&d);
        EXPECT_EQ(console.Output(), r.out);
    }
}

namespace {
// Random inputs for comparing the tiled form with the plain loops: samples
// anywhere in the 24-bit range with runs at both full-scale ends, gains of
// either sign (some truncating to 0), play flags other than 1, and busses with
// random members and active flags.
struct RandomCall {
    int mode, count, busCount;
    uint32_t seed;
    float gainSpan;       // channel gains drawn from -gainSpan … gainSpan
    float bigGain;        // gain of channel 1 when not 0 (far outside the volume range)
    float busLevelLow;    // bus levels drawn from busLevelLow … 15 dB
    float rawBusGain = 0; // when not 0, bus gains of rawBusGain x 0.5 … 1 instead of levels
    float busOneGain = 0; // when not 0, bus 1's gain
    bool loud = false;    // every block mostly at positive full scale, every gain 0 … gainSpan
};

struct MixRun {
    std::vector<unsigned char> set;
    std::array<int32_t, kBusCount> peakL{}, peakR{};
};

uint32_t Next(uint32_t* x) {
    *x ^= *x << 13; *x ^= *x >> 17; *x ^= *x << 5;
    return *x;
}

MixRun RunRandom(const RandomCall& c, bool reference) {
    uint32_t x = c.seed;
    const int blocks = std::max({c.count, 2, 2 * c.busCount});
    MixRun r;
    r.set.resize(static_cast<size_t>(blocks) * kBlockBytes);   // exactly the blocks: ASan sees any overrun
    for (int k = 0; k < blocks; ++k) {
        Samples s(kBlockFrames);
        const int kind = c.loud ? 1 : Next(&x) % 4;   // 0 random, 1 mostly full-scale positive, 2 negative, 3 quiet
        for (int j = 0; j < kBlockFrames; ++j) {
            const uint32_t u = Next(&x);
            if (kind == 1 && u % 8 != 0) s[j] = kSample24Max;
            else if (kind == 2 && u % 8 != 0) s[j] = kSample24Min;
            else if (kind == 3) s[j] = static_cast<int32_t>(u % 2001) - 1000;
            else s[j] = static_cast<int32_t>(u % 16777216u) - 8388608;
        }
        const std::string bytes = Pack24(s);
        std::copy(bytes.begin(), bytes.end(), r.set.begin() + static_cast<size_t>(k) * kBlockBytes);
    }
    std::array<int32_t, kMaxChannels> playing{};
    std::array<float, kMaxChannels> gl{}, gr{};
    for (int i = 0; i < kMaxChannels; ++i) {
        const uint32_t u = Next(&x);
        playing[i] = u % 5 == 0 ? 0 : (u % 7 == 0 ? 2 : 1);
        const auto draw = [&] {
            const uint32_t v = Next(&x);
            if (v % 6 == 0) return static_cast<float>(static_cast<int32_t>(v % 5) - 2) * 0.3f;   // truncates to 0
            return (static_cast<float>(v % 200001) / 100000.0f - (c.loud ? 0.0f : 1.0f)) * c.gainSpan;
        };
        gl[i] = draw();
        gr[i] = draw();
    }
    if (c.bigGain != 0) {
        gl[0] = gr[0] = c.bigGain;
        playing[0] = 1;
    }
    Assign assign{};
    std::array<int32_t, kBusCount> active{};
    std::array<float, kBusCount> busGain{};
    for (int b = 0; b < kBusCount; ++b) {
        for (int i = 0; i < kMaxChannels; ++i) assign[b][i] = Next(&x) % 4 == 0 ? 1 : 0;
        active[b] = Next(&x) % 5 == 0 ? 0 : 1;
        const float share = static_cast<float>(Next(&x) % 1000) / 999.0f;
        busGain[b] = c.rawBusGain != 0 ? c.rawBusGain * (0.5f + share / 2)
                                       : BusGainForLevel(c.busLevelLow + share * (15 - c.busLevelLow));
        r.peakL[b] = static_cast<int32_t>(Next(&x) % 3000000);   // peaks only grow from here
        r.peakR[b] = static_cast<int32_t>(Next(&x) % 3000000);
    }
    if (c.busOneGain != 0) busGain[0] = c.busOneGain;
    UseReferenceMix(reference);
    if (c.mode == 1) {
        Mix(r.set.data(), c.count, playing.data(), gl.data(), gr.data(), &r.peakL[0], &r.peakR[0], busGain[0]);
    } else {
        MixMultiple(r.set.data(), c.count, playing.data(), gl.data(), gr.data(), r.peakL.data(), r.peakR.data(),
                    active.data(), assign, c.busCount, busGain.data(), c.mode);
    }
    UseReferenceMix(false);
    return r;
}
}  // namespace

// The tiled form (where the processor has it) gives the same bytes and peaks as
// the plain loops, whatever the inputs.
TEST(MixerTiled, SameBytesAndPeaksAsThePlainLoops) {
    const RandomCall rows[] = {
        // mode, count, busCount, seed, gainSpan, bigGain, busLevelLow[, rawBusGain, busOneGain, loud]
        {1, 16, 0, 1u, 400, 0, -20},          // volume-range gains, some truncated to 0, both signs
        {1, 3, 0, 2u, 1100, 0, 0},            // loud: sums overload and must limit
        {1, 1, 0, 3u, 300, 0, -144},          // one channel, data of two blocks
        {1, 0, 0, 4u, 300, 0, -6},            // no channel: silence on 1 and 2
        {1, 64, 0, 5u, 4000, 0, -144},        // gains near the tiled form's bound
        {1, 37, 0, 6u, 300, 3.0e6f, -3, 0, 1e-9f},   // one gain far beyond it: the plain loops run
        {1, 256, 0, 7u, 1020, 0, 15},         // every channel there is
        {2, 20, 10, 8u, 400, 0, -20},         // busses on their output pairs, some inactive
        {2, 64, 32, 9u, 1020, 0, 10},
        {2, 5, 0, 10u, 400, 0, 0},            // no bus: nothing written
        {3, 64, 32, 11u, 400, 0, -30},        // busses summed into bus 1
        {3, 9, 4, 12u, 1020, 0, 15},
        {3, 64, 32, 13u, 4000, 0, 15},        // bus results past 32 bits before joining bus 1
        {3, 64, 32, 16u, 4000, 0, 0, 2.0f, 1e-13f},    // ... and bus 1's sums far past 2^51
        {3, 128, 64, 17u, 2000, 0, 0, 0.004f, 4e-8f, true},   // busses just within 32 bits, bus 1 past 2^43
        {3, 2, 0, 14u, 400, 0, -10},          // bus 1 alone, whatever its flag
        {4, 8, 4, 15u, 400, 0, 0},            // no such mode: nothing written
    };
    for (const RandomCall& c : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.count << " channels, seed " << c.seed);
        const MixRun plain = RunRandom(c, true), tiled = RunRandom(c, false);
        EXPECT_TRUE(plain.set == tiled.set);
        for (int b = 0; b < kBusCount; ++b) {
            EXPECT_EQ(plain.peakL[b], tiled.peakL[b]) << "bus " << b + 1;
            EXPECT_EQ(plain.peakR[b], tiled.peakR[b]) << "bus " << b + 1;
        }
    }
}
