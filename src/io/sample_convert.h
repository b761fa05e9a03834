// sample_convert.h: packed 24-bit samples <-> signed 32-bit values.
#pragma once

#include <cstdint>

#include "core/limits.h"

// Unpacks `count` packed samples; nothing when count < 1.
void CHAR_TO_NUM32(const unsigned char* bytes, int32_t* values, int count);
// Packs `count` values limited to -8,388,608 … 8,388,607 (mixes and crossfades):
// a value beyond the range packs as the nearest end instead of wrapping.
void NUM24MONO_TO_CHAR_LIMIT(const int32_t* values, unsigned char* bytes, int count);
// 64-bit sums limited to -8,388,608 … 8,388,607, then packed (mixer sums).
void NUM64_TO_CHAR24_LIMIT(const int64_t* values, unsigned char* bytes, int count);

// The largest magnitude among `count` packed 24-bit samples (0 when count < 1);
// at most 8,388,608, for a sample of -8,388,608.
int32_t PEAK24(const unsigned char* bytes, int count);

// The unpacking fixed at kBlockFrames samples, otherwise the same.
void CHAR_TO_NUM32_BLOCK(const unsigned char* bytes, int32_t* values);

// Interleaves two packed mono channels into packed stereo frames of 6 bytes,
// the left sample's 3 bytes first. `out` holds frames × 6 bytes.
void INTERLEAVE_STEREO24(const unsigned char* left, const unsigned char* right, unsigned char* out, int frames);

// Packed samples to floats, v / 2^23: exact, as every 24-bit value is a float.
void PACKED24_TO_FLOAT(const unsigned char* bytes, float* values, int64_t count);
// Floats to packed samples: × 2^23, rounded to the nearest (halves away from
// zero), limited to full scale; NaN becomes silence. A float made from a
// sample gives that sample back.
void FLOAT_TO_PACKED24(const float* values, unsigned char* bytes, int64_t count);

// Tests: true runs the plain one-sample-at-a-time loops even where the processor
// offers the faster ones, so both give the same bytes.
void UsePlainSampleLoops(bool plain);
