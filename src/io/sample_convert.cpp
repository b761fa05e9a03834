// sample_convert.cpp: sample packing loops between file bytes and 32-bit values.
//
// Every loop here runs inside the streaming pass for each mixed block: the loop
// bodies are plain integer arithmetic (no calls, no allocation). On x86
// processors with byte shuffles (SSSE3, checked once) the 24-bit loops of
// sample_convert_x86.cpp move four samples per step; the plain loops finish the
// last few samples and serve every other processor.
#include "io/sample_convert.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/sample_convert_x86.h"

namespace {
// Sign extension without shifting signed values: flipping the sign bit and
// subtracting it back maps 0x000000 … 0xFFFFFF onto -8,388,608 … 8,388,607.
constexpr uint32_t kSign24 = 0x800000u;

inline void Unpack24(const unsigned char* bytes, int32_t* values, int count) {
    for (int i = 0; i < count; ++i) {
        const unsigned char* b = bytes + kBytesPerSample * i;
        const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
        values[i] = int32_t(u ^ kSign24) - int32_t(kSign24);
    }
}

// Set by tests so the plain loops run on every processor.
bool g_plainOnly = false;

#ifdef TAPEDECK_X86_SHUFFLE
bool HaveShuffle() { return CpuHasShuffle() && !g_plainOnly; }
bool HaveWideCompare() { return CpuHasWideCompare() && !g_plainOnly; }
#endif

// Each entry point: the many-at-a-time loop where the processor has it, then the
// plain loop from where it stopped.
inline void Unpack24Fast(const unsigned char* bytes, int32_t* values, int count) {
    int done = 0;
#ifdef TAPEDECK_X86_SHUFFLE
    if (HaveShuffle()) done = Unpack24Shuffle(bytes, values, count);
#endif
    Unpack24(bytes + kBytesPerSample * done, values + done, count - done);
}

// How many of the first samples the fast limiting loops packed (0 without them).
inline int Pack24LimitFast(const int32_t* values, unsigned char* bytes, int count) {
#ifdef TAPEDECK_X86_SHUFFLE
    if (HaveWideCompare()) return Pack24LimitWide(values, bytes, count);
    if (HaveShuffle()) return Pack24LimitShuffle(values, bytes, count);
#endif
    (void)values;
    (void)bytes;
    (void)count;
    return 0;
}

inline int Pack64LimitFast(const int64_t* values, unsigned char* bytes, int count) {
#ifdef TAPEDECK_X86_SHUFFLE
    if (HaveWideCompare()) return Pack64LimitWide(values, bytes, count);
#endif
    (void)values;
    (void)bytes;
    (void)count;
    return 0;
}
}  // namespace

void UsePlainSampleLoops(bool plain) { g_plainOnly = plain; }

void CHAR_TO_NUM32(const unsigned char* bytes, int32_t* values, int count) {
    if (count < 1) return;
    Unpack24Fast(bytes, values, count);
}

void NUM24MONO_TO_CHAR_LIMIT(const int32_t* values, unsigned char* bytes, int count) {
    const int done = count > 0 ? Pack24LimitFast(values, bytes, count) : 0;
    for (int i = done; i < count; ++i) {
        int32_t v = values[i];
        v = v > kSample24Max ? kSample24Max : v;
        v = v < kSample24Min ? kSample24Min : v;
        const uint32_t u = uint32_t(v);
        unsigned char* b = bytes + kBytesPerSample * i;
        b[0] = static_cast<unsigned char>(u);
        b[1] = static_cast<unsigned char>(u >> 8);
        b[2] = static_cast<unsigned char>(u >> 16);
    }
}

void NUM64_TO_CHAR24_LIMIT(const int64_t* values, unsigned char* bytes, int count) {
    const int done = count > 0 ? Pack64LimitFast(values, bytes, count) : 0;
    for (int i = done; i < count; ++i) {
        int64_t v = values[i];
        v = v > kSample24Max ? kSample24Max : v;
        v = v < kSample24Min ? kSample24Min : v;
        const uint32_t u = uint32_t(int32_t(v));
        unsigned char* b = bytes + kBytesPerSample * i;
        b[0] = static_cast<unsigned char>(u);
        b[1] = static_cast<unsigned char>(u >> 8);
        b[2] = static_cast<unsigned char>(u >> 16);
    }
}

int32_t PEAK24(const unsigned char* bytes, int count) {
    int32_t top = 0;
    int done = 0;
#ifdef TAPEDECK_X86_SHUFFLE
    if (count > 0 && HaveWideCompare()) done = Peak24Wide(bytes, count, &top);
#endif
    for (int i = done; i < count; ++i) {
        const unsigned char* b = bytes + kBytesPerSample * i;
        const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
        const int32_t v = int32_t(u ^ kSign24) - int32_t(kSign24);
        const int32_t m = v < 0 ? -v : v;   // at most 8,388,608: no overflow
        top = m > top ? m : top;
    }
    return top;
}

void CHAR_TO_NUM32_BLOCK(const unsigned char* bytes, int32_t* values) { Unpack24Fast(bytes, values, kBlockFrames); }

void INTERLEAVE_STEREO24(const unsigned char* left, const unsigned char* right, unsigned char* out, int frames) {
    for (int i = 0; i < frames; ++i) {
        const unsigned char* l = left + kBytesPerSample * i;
        const unsigned char* r = right + kBytesPerSample * i;
        unsigned char* f = out + 2 * kBytesPerSample * i;   // left sample, then right sample
        f[0] = l[0]; f[1] = l[1]; f[2] = l[2];
        f[3] = r[0]; f[4] = r[1]; f[5] = r[2];
    }
}

namespace {
// The float conversions go through a stretch of 32-bit values at a time, so
// each step is a loop the compiler turns into vector code.
constexpr int64_t kConvertFrames = 1024;
constexpr float kFloatScale = 8388608.0f;   // 2^23: full scale of a 24-bit sample
}  // namespace

void PACKED24_TO_FLOAT(const unsigned char* in, float* out, int64_t frames) {
    std::array<int32_t, kConvertFrames> values;
    for (int64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min(frames - done, kConvertFrames));
        CHAR_TO_NUM32(in + 3 * done, values.data(), n);
        for (int i = 0; i < n; ++i) out[done + i] = static_cast<float>(values[i]) * (1.0f / kFloatScale);
        done += n;
    }
}

void FLOAT_TO_PACKED24(const float* in, unsigned char* out, int64_t frames) {
    std::array<int32_t, kConvertFrames> values;
    for (int64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min(frames - done, kConvertFrames));
        int i = 0;
#if defined(__SSE2__)
        // Four at a time, the same steps: NaN to 0, limited, half away from zero, cut.
        const __m128 scale = _mm_set1_ps(kFloatScale), low = _mm_set1_ps(-kFloatScale);
        const __m128 high = _mm_set1_ps(kFloatScale - 1), half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
        for (; i + 4 <= n; i += 4) {
            __m128 y = _mm_mul_ps(_mm_loadu_ps(in + done + i), scale);
            y = _mm_and_ps(y, _mm_cmpord_ps(y, y));
            y = _mm_min_ps(_mm_max_ps(y, low), high);
            y = _mm_add_ps(y, _mm_or_ps(half, _mm_and_ps(y, sign)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values.data() + i), _mm_cvttps_epi32(y));
        }
#endif
        for (; i < n; ++i) {
            float y = in[done + i] * kFloatScale;
            y = y == y ? y : 0.0f;   // NaN
            y = std::min(std::max(y, -kFloatScale), kFloatScale - 1);
            values[i] = static_cast<int32_t>(y + (y >= 0 ? 0.5f : -0.5f));
        }
        NUM24MONO_TO_CHAR_LIMIT(values.data(), out + 3 * done, n);
        done += n;
    }
}
