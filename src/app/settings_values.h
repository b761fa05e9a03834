// settings_values.h: the rules that turn typed settings into working values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/project_settings.h"

// The meter setting as the meter uses it: -120 … -6 as typed, below -120 is
// -120, 0 stays 0 (meter off), anything else -6. Returns the range in dB (0 = off).
int NormaliseMeter(int32_t* meter);

// Crossfade half-length (xfade ÷ 2000 × rate, truncated) and full length (twice
// that); both 0 for 0 ms or less. 1 = set; 0 = too long for a position (untouched).
int CrossfadeLengths(float xfadeMs, uint32_t rate, int32_t* half, int32_t* full);

// Sets solo[n-1] = flag for every comma-separated channel n of `list` within
// 1 … ch; other pieces are ignored. Returns how many were set.
int SetSoloFlags(const std::string& list, int32_t ch, int32_t flag, std::array<int32_t, kMaxChannels>* solo);
