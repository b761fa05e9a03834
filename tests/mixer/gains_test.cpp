// gains_test.cpp: the pan law, volume and pan limits, bus gains and bus flags.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mixer/gains.h"
#include "support/console_session.h"

namespace {
// Gains out of 256, worked out by hand from the pan law: centre c = 0.70794576
// (-3 dB) both sides; panned by p toward one side, that side c x 10^(3|p|/2000)
// and the other c x (100 - |p|) / 100; all times 10^(vol/20) x 256.
struct GainRow {
    float pan, vol;
    double left, right;   // the gains, to four decimals
    int wholeL, wholeR;   // what the mix applies, out of 256
};
}  // namespace

TEST(MixerGains, PanLawAndVolumeGiveTheseWholeGains) {
    const GainRow rows[] = {
        {0, 0, 181.2341, 181.2341, 181, 181},   // centre: -3 dB each side
        {100, 0, 0, 256.0, 0, 256},             // fully right: 0.70794576 x 10^0.15 rounds to 1
        {-100, 0, 256.0, 0, 256, 0},
        {-50, 0, 215.3971, 90.6171, 215, 90},   // L = c x 10^0.075 ~ 0.841, R ~ 0.354
        {50, 0, 90.6171, 215.3971, 90, 215},
        {0, -6, 90.8322, 90.8322, 90, 90},      // 256 x 0.501187 x c
        {0, -45, 1.0192, 1.0192, 1, 1},         // the quietest audible volume at centre
        {0, -48, 0.7215, 0.7215, 0, 0},         // 0.72 truncates to silence
        {0, 12, 721.5060, 721.5060, 721, 721},  // 256 x 3.981072 x c
    };
    for (const GainRow& r : rows) {
        SCOPED_TRACE("pan " + std::to_string(r.pan) + " vol " + std::to_string(r.vol));
        float pan = r.pan, vol = r.vol, gl = -1, gr = -1;
        const int32_t playing = 1;
        SetVolume(&pan, &vol, &gl, &gr, 1, &playing, 256);
        EXPECT_NEAR(gl, r.left, 0.001);
        EXPECT_NEAR(gr, r.right, 0.001);
        EXPECT_EQ(static_cast<int>(gl), r.wholeL);
        EXPECT_EQ(static_cast<int>(gr), r.wholeR);
    }
}

TEST(MixerGains, CentreGainIs181Point23) {
    float pan = 0, vol = 0, gl = 0, gr = 0;
    const int32_t playing = 1;
    SetVolume(&pan, &vol, &gl, &gr, 1, &playing, 256);
    EXPECT_NEAR(gl, 181.23, 0.005);
    EXPECT_EQ(gl, gr);
}

TEST(MixerGains, OutOfRangeSettingsAreRepairedWithMessages) {
    float pan[4] = {0, 150, -101, 0};
    float vol[4] = {0, 0, 20, -200};
    float gl[4] = {7, 7, 7, 7}, gr[4] = {7, 7, 7, 7};
    const int32_t playing[4] = {0, 1, 1, 0};
    ConsoleSession console("");
    SetVolume(pan, vol, gl, gr, 4, playing, 256);
    const std::string out = console.Output();
    EXPECT_EQ(out,
              "Pan of channel 2 is too extreme.\nIt has been reset to 100, fully right\n"
              "Volume of channel 3 is too high.\nIt has been reset to 12 dB, the maximum.\n"
              "Pan of channel 3 is too extreme.\nIt has been reset to -100, fully left\n"
              "Volume of channel 4 is too low.\nIt has been reset to -144 dB, the minimum.\n");
    EXPECT_EQ(pan[1], 100);
    EXPECT_EQ(vol[2], 12);
    EXPECT_EQ(pan[2], -100);
    EXPECT_EQ(vol[3], -144);   // limited although not playing
    EXPECT_EQ(gl[0], 7);       // channels that do not play keep their gains
    EXPECT_EQ(gl[3], 7);
    EXPECT_EQ(gl[1], 0);       // fully right
}

TEST(MixerGains, VolumeThatIsNoNumberBecomesSilence) {
    float pan = 0, vol = NAN, gl = 0, gr = 0;
    const int32_t playing = 1;
    ConsoleSession console("");
    SetVolume(&pan, &vol, &gl, &gr, 1, &playing, 256);
    const std::string out = console.Output();
    EXPECT_EQ(vol, -144);
    EXPECT_EQ(static_cast<int>(gl), 0);
    EXPECT_NE(out.find("too low"), std::string::npos);
}

TEST(MixerGains, BusGainsFromLevels) {
    struct Row { float level; double expected; } rows[] = {
        {0, 1.0 / 256},
        {-6, std::pow(10.0, -0.3) / 256},
        {15, std::pow(10.0, 0.75) / 256},
        {20, std::pow(10.0, 0.75) / 256},     // above 15 counts as 15
        {-144, std::pow(10.0, -7.2) / 256},
        {-500, std::pow(10.0, -7.2) / 256},   // below -144 counts as -144
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        EXPECT_EQ(BusGainForLevel(r.level), static_cast<float>(r.expected));
    }
    EXPECT_EQ(dBtoRatio(0, 0.00390625f), 0.00390625f);
    EXPECT_EQ(dBtoRatio(20, 1), 10.0f);
}

TEST(MixerGains, BusFlagsFollowAssignmentsExceptBusOne) {
    BusAssign assign{};
    BusFlags active{};
    active[0] = 1;     // bus 1 keeps its flag without channels
    active[5] = 1;     // bus 6 has none: cleared
    assign[1][3] = 1;  // bus 2 has channel 4
    UpdateBusses(assign, &active);
    EXPECT_EQ(active[0], 1);
    EXPECT_EQ(active[1], 1);
    EXPECT_EQ(active[5], 0);

    std::array<int32_t, kMaxChannels> playing;
    playing.fill(1);
    assign[63][255] = 1;
    VerifyChannels(assign, &playing);
    for (int k = 0; k < kMaxChannels; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(playing[k], (k == 3 || k == 255) ? 1 : 0);
    }
}
