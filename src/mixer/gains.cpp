// gains.cpp: volume and pan limits, the pan law, bus gains and bus flags.
#include "mixer/gains.h"

#include <cmath>
#include <cstdio>

namespace {
// The texts with %i go through printf and carry their own newline; the reset texts go through
// puts, which adds one.
const char* const kMsgVolumeHigh = "Volume of channel %i is too high.\n";
const char* const kMsgVolumeHighReset = "It has been reset to 12 dB, the maximum.";
const char* const kMsgVolumeLow = "Volume of channel %i is too low.\n";
const char* const kMsgVolumeLowReset = "It has been reset to -144 dB, the minimum.";
const char* const kMsgPanExtreme = "Pan of channel %i is too extreme.\n";
const char* const kMsgPanRightReset = "It has been reset to 100, fully right";
const char* const kMsgPanLeftReset = "It has been reset to -100, fully left";

// Pan law: centre is -3 dB on both sides; toward a side that side rises by
// 3 dB x |P| / 100 and the other falls linearly to silence at ±100.
void PanFactors(float pan, float* left, float* right) {
    const float c = kPanCentre;
    // At pan 50 the right side is 0.708 x 10^(1.5/20), about 0.841, and the left (100 - 50) x
    // 0.708 / 100, about 0.354. At 100 the right side reaches about 1.0 and the left 0.
    if (pan == 0.0f) {
        *left = c;
        *right = c;
    } else if (pan > 0.0f) {
        *left = (kPanMax - pan) * c / kPanMax;
        *right = static_cast<float>(c * std::pow(10.0, static_cast<double>(3.0f * pan / 100.0f / 20.0f)));
    } else {
        *left = static_cast<float>(c * std::pow(10.0, static_cast<double>(-3.0f * pan / 100.0f / 20.0f)));
        *right = (pan + kPanMax) * c / kPanMax;
    }
}
}  // namespace

int LimitVolume(int number, float* volume) {
    if (*volume > kVolumeMaxDb) {
        std::printf(kMsgVolumeHigh, number);
        std::puts(kMsgVolumeHighReset);
        *volume = kVolumeMaxDb;
        return 1;
    }
    // NaN fails every comparison, so it passes the upper check and needs its own test here.
    if (*volume < kVolumeMinDb || std::isnan(*volume)) {
        // A volume that is no number at all (a hand-edited param.txt) becomes
        // silence rather than a gain nobody can predict.
        std::printf(kMsgVolumeLow, number);
        std::puts(kMsgVolumeLowReset);
        *volume = kVolumeMinDb;
        return 1;
    }
    return 0;
}

int LimitPan(int number, float* pan) {
    if (*pan > kPanMax) {
        std::printf(kMsgPanExtreme, number);
        std::puts(kMsgPanRightReset);
        *pan = kPanMax;
        return 1;
    }
    if (*pan < -kPanMax) {
        std::printf(kMsgPanExtreme, number);
        std::puts(kMsgPanLeftReset);
        *pan = -kPanMax;
        return 1;
    }
    // NaN gets this far because both range comparisons are false for it.
    if (std::isnan(*pan)) {
        *pan = 0.0f;   // no number: centre
        return 1;
    }
    return 0;
}

// The power is taken in double and narrowed to float once, after the factor: 12 dB with factor 256
// gives about 1019.2.
float dBtoRatio(float dB, float factor) {
    return static_cast<float>(std::pow(10.0, static_cast<double>(dB) / 20.0) * factor);
}

void SetVolume(float* pan, float* volume, float* gainL, float* gainR, int count,
               const int32_t* playing, float scale) {
    if (count > kMaxChannels) count = kMaxChannels;
    for (int n = 0; n < count; ++n) {
        // Limits are applied to stopped channels too; messages count channels from 1, the arrays
        // from 0.
        LimitVolume(n + 1, &volume[n]);
        LimitPan(n + 1, &pan[n]);
    }
    for (int n = 0; n < count; ++n) {
        // A skipped channel keeps its old gains, which the mixers ignore because they test the
        // same flag.
        if (playing[n] != 1) continue;
        float left = 0, right = 0;
        PanFactors(pan[n], &left, &right);
        const float g = dBtoRatio(volume[n], scale);
        gainL[n] = g * left;
        gainR[n] = g * right;
    }
}

void UpdateBusses(const BusAssign& busAssign, BusFlags* busActive) {
    // Starts at index 1, since index 0 is bus 1, whose flag must stay as the caller set it.
    for (int b = 1; b < kBusCount; ++b) {
        int32_t any = 0;
        for (int k = 0; k < kMaxChannels && !any; ++k) any = busAssign[b][k] == 1;
        (*busActive)[b] = any;
    }
}

// Flags are only ever cleared, so a stopped channel stays stopped even when it is on a bus. Bus 1
// counts here, and whether a bus is active does not matter.
void VerifyChannels(const BusAssign& busAssign, std::array<int32_t, kMaxChannels>* playing) {
    for (int k = 0; k < kMaxChannels; ++k) {
        bool onBus = false;
        for (int b = 0; b < kBusCount && !onBus; ++b) onBus = busAssign[b][k] == 1;
        if (!onBus) (*playing)[k] = 0;
    }
}

float BusGainForLevel(float levelDb) {
    // The negated comparison is also true for NaN, which then becomes the minimum instead of the
    // maximum.
    if (!(levelDb <= kBusLevelMaxDb)) levelDb = std::isnan(levelDb) ? kBusLevelMinDb : kBusLevelMaxDb;
    if (levelDb < kBusLevelMinDb) levelDb = kBusLevelMinDb;
    // A level of 0 dB gives 1/256, which cancels the 256 carried by the channel gains.
    return dBtoRatio(levelDb, kBusGainFactor);
}
