// sample_convert.cpp: sample packing loops between file bytes and 32-bit values.
//
// Every loop here runs inside the streaming pass for each mixed block: the sample
// width is tested once, outside the loop, and the loop bodies are plain integer
// arithmetic the compiler can unroll or vectorise (no calls, no allocation).
#include "io/sample_convert.h"

namespace {
// Sign extension without shifting signed values: flipping the sign bit and
// subtracting it back maps 0x000000 … 0xFFFFFF onto -8,388,608 … 8,388,607.
constexpr uint32_t kSign24 = 0x800000u;
constexpr uint32_t kSign16 = 0x8000u;
constexpr int32_t kShift16To24 = 256;   // a 16-bit sample lands in the upper two bytes

inline void Unpack24(const unsigned char* bytes, int32_t* values, int count) {
    for (int i = 0; i < count; ++i) {
        const unsigned char* b = bytes + 3 * i;
        const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
        values[i] = int32_t(u ^ kSign24) - int32_t(kSign24);
    }
}

inline void Unpack16(const unsigned char* bytes, int32_t* values, int count) {
    for (int i = 0; i < count; ++i) {
        const unsigned char* b = bytes + 2 * i;
        const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8;
        values[i] = (int32_t(u ^ kSign16) - int32_t(kSign16)) * kShift16To24;
    }
}

inline void Pack24(const int32_t* values, unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        const uint32_t u = uint32_t(values[i]);   // two's complement: the low 24 bits wrap
        unsigned char* b = bytes + 3 * i;
        b[0] = static_cast<unsigned char>(u);
        b[1] = static_cast<unsigned char>(u >> 8);
        b[2] = static_cast<unsigned char>(u >> 16);
    }
}
}  // namespace

void CHAR_TO_NUM32(const unsigned char* bytes, int32_t* values, int bytesPerSample, int count) {
    if (count < 1) return;
    if (bytesPerSample == 3) Unpack24(bytes, values, count);
    else if (bytesPerSample == 2) Unpack16(bytes, values, count);
    // No other width exists in a file tapedeck accepts; the values stay as they were.
}

void NUM24MONO_TO_CHAR(const int32_t* values, unsigned char* bytes, int count) {
    if (count < 1) return;
    Pack24(values, bytes, count);
}

void NUM24MONO_TO_CHAR_LIMIT(const int32_t* values, unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        int32_t v = values[i];
        v = v > kSample24Max ? kSample24Max : v;
        v = v < kSample24Min ? kSample24Min : v;
        const uint32_t u = uint32_t(v);
        unsigned char* b = bytes + 3 * i;
        b[0] = static_cast<unsigned char>(u);
        b[1] = static_cast<unsigned char>(u >> 8);
        b[2] = static_cast<unsigned char>(u >> 16);
    }
}

void NUM64_TO_CHAR24_LIMIT(const int64_t* values, unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        int64_t v = values[i];
        v = v > kSample24Max ? kSample24Max : v;
        v = v < kSample24Min ? kSample24Min : v;
        const uint32_t u = uint32_t(int32_t(v));
        unsigned char* b = bytes + 3 * i;
        b[0] = static_cast<unsigned char>(u);
        b[1] = static_cast<unsigned char>(u >> 8);
        b[2] = static_cast<unsigned char>(u >> 16);
    }
}

void CHAR_TO_NUM32_BLOCK(const unsigned char* bytes, int32_t* values) { Unpack24(bytes, values, kBlockFrames); }

void NUM24MONO_TO_CHAR_BLOCK(const int32_t* values, unsigned char* bytes) { Pack24(values, bytes, kBlockFrames); }

void INTERLEAVE_STEREO24(const unsigned char* left, const unsigned char* right, unsigned char* out, int frames) {
    for (int i = 0; i < frames; ++i) {
        const unsigned char* l = left + kBytesPerSample * i;
        const unsigned char* r = right + kBytesPerSample * i;
        unsigned char* f = out + 2 * kBytesPerSample * i;   // left sample, then right sample
        f[0] = l[0]; f[1] = l[1]; f[2] = l[2];
        f[3] = r[0]; f[4] = r[1]; f[5] = r[2];
    }
}
