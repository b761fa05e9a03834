// gains.h: channel gains from volume and pan, bus gains from bus levels, bus flags.
#pragma once

#include <array>
#include <cstdint>

#include "core/project_settings.h"

constexpr float kGainScale = 256.0f;            // channel gains carry this scale into the sums
constexpr float kBusGainFactor = 1.0f / kGainScale;   // a bus gain undoes the channel scale
constexpr float kVolumeMaxDb = 12.0f;
constexpr float kVolumeMinDb = -144.0f;
constexpr float kPanMax = 100.0f;               // fully right; -kPanMax fully left
constexpr float kBusLevelMaxDb = 15.0f;
constexpr float kBusLevelMinDb = -144.0f;
constexpr float kPanCentre = 0.70794576f;       // -3 dB: both sides at centre pan

using BusAssign = std::array<std::array<int32_t, kMaxChannels>, kBusCount>;
using BusFlags = std::array<int32_t, kBusCount>;

// 10^(dB/20) × factor, rounded to a float.
float dBtoRatio(float dB, float factor);

// Limit the volume (-144 … 12 dB; no number: -144) or the pan (-100 … 100; no
// number: centre) of channel `number` in place, with a message that says so.
// 1 = the value was changed, 0 = it was in range.
int LimitVolume(int number, float* volume);
int LimitPan(int number, float* pan);

// Limits volume and pan of channels 1 … count in place (one message per repair),
// then sets gainL / gainR of every playing channel (scale 256 at every call).
// Channels that are not playing keep their gains. No result.
void SetVolume(float* pan, float* volume, float* gainL, float* gainR, int count,
               const int32_t* playing, float scale);

// Active flags of busses 2 … 64 from their assignments; bus 1 is left alone.
void UpdateBusses(const BusAssign& busAssign, BusFlags* busActive);

// Clears the playing flag of every channel that is on no bus.
void VerifyChannels(const BusAssign& busAssign, std::array<int32_t, kMaxChannels>* playing);

// The gain a bus level gives: levels above 15 dB count as 15, below -144 dB as -144.
float BusGainForLevel(float levelDb);
