// sample_convert_x86.h: the x86 forms of the sample loops (sample_convert_x86.cpp).
// Each returns how many of the first samples it did; the plain loops of
// sample_convert.cpp do the rest. Only sample_convert.cpp includes this.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define TAPEDECK_X86_SHUFFLE 1

// Decided once per program: does this processor have the byte shuffle (SSSE3),
// and the 64-bit compare (SSE4.2)?
bool CpuHasShuffle();
bool CpuHasWideCompare();

// SSSE3: unpacking; packing limited to the 24-bit range.
int Unpack24Shuffle(const unsigned char* bytes, int32_t* values, int count);
int Pack24LimitShuffle(const int32_t* values, unsigned char* bytes, int count);
// SSE4.2: limited packing of 32-bit values and of 64-bit sums; the peak
// magnitude of packed samples into *top.
int Pack24LimitWide(const int32_t* values, unsigned char* bytes, int count);
int Pack64LimitWide(const int64_t* values, unsigned char* bytes, int count);
int Peak24Wide(const unsigned char* bytes, int count, int32_t* top);
#endif
