// limits.h: the fixed sizes and markers the layers share, each named once.
#pragma once

#include <cstdint>

constexpr int kMaxChannels = 256;      // every per-channel table has this many entries
constexpr int kBusCount = 64;          // stereo busses; bus n plays on outputs 2n-1 and 2n

// Every track and take is mono, 24 bits a sample, packed in 3 bytes (S24_3LE).
constexpr int kSampleBits = 24;
constexpr int kBytesPerSample = 3;
constexpr int32_t kSample24Max = 8388607;    // full scale, positive
constexpr int32_t kSample24Min = -8388608;   // full scale, negative

// Files are read, mixed and written in blocks of this many frames per channel.
constexpr int kBlockFrames = 4096;
constexpr int kBlockBytes = kBlockFrames * kBytesPerSample;   // 12,288 bytes per channel block

constexpr int kHeaderBytes = 44;   // every file tapedeck writes has its first sample here

// The last byte of usable sample data must lie within the first 2,147,483,647
// bytes of a file, so every position and byte offset fits a signed 32-bit value.
constexpr int64_t kMaxWaveFileBytes = 2147483647;

// A list line starting with this leaves its channel silent (play list) or its
// input off (record list).
constexpr char kSkipMarker[] = "-";
