// settings_values.h: the rules that turn typed settings into working values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/project_settings.h"

// The meter setting as the meter uses it: -120 … -6 as typed, below -120 is
// -120, 0 stays 0 (meter off), anything else -6. Returns the range in dB (0 = off).
int NormaliseMeter(int32_t* meter);

// 1 when a crossfade of xfadeMs milliseconds at `rate` has a half-length
// (xfade ÷ 2000 × rate samples) that a position can hold twice; 0 otherwise
// (too long, infinite or not a number).
int CrossfadeFits(double xfadeMs, uint32_t rate);

// Sets solo[n-1] = flag for every comma-separated channel n of `list` within
// 1 … ch; other pieces are ignored. Returns how many were set.
int SetSoloFlags(const std::string& list, int32_t ch, int32_t flag, std::array<int32_t, kMaxChannels>* solo);
