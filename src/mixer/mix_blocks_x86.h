// mix_blocks_x86.h: what the plain mixing loops (mix_blocks.cpp) and their
// tiled AVX2 form (mix_blocks_x86.cpp) share. Only those two files include it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/limits.h"

#if defined(__x86_64__) || defined(__i386__)
#define TAPEDECK_MIX_AVX2 1
#endif

constexpr float kSumLimit = 9.0e18f;   // keeps the float-to-64-bit truncation defined

// The plain formula for one sum: the float product, kept inside the range
// where truncation to 64 bits is defined.
inline int64_t ScaledPlain(int64_t sum, float gain) {
    float x = static_cast<float>(sum) * gain;
    x = std::min(std::max(x, -kSumLimit), kSumLimit);
    return static_cast<int64_t>(x);
}

// Block `index` of a block set.
inline unsigned char* Block(unsigned char* data, int index) { return data + static_cast<size_t>(index) * kBlockBytes; }

#ifdef TAPEDECK_MIX_AVX2
// Decided once per program: does this processor have AVX2?
bool HaveAvx2();

// Mix in tiles; false (nothing touched) when the call is outside its bounds.
bool MixTiled(unsigned char* data, int count, const int32_t* playing, const float* gainL, const float* gainR,
              int32_t* outputPeakL, int32_t* outputPeakR, float master);

// MixMultiple in tiles; false (nothing touched) when the call is outside its bounds.
bool MixMultipleTiled(unsigned char* data, int count, const int32_t* playing, const float* gainL,
                      const float* gainR, int32_t* busPeakL, int32_t* busPeakR, const int32_t* busActive,
                      const std::array<std::array<int32_t, kMaxChannels>, kBusCount>& busAssign, int busCount,
                      const float* busGain, int mode);
#endif
