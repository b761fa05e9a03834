// sample_convert.cpp: sample packing loops between file bytes and 32-bit values.
//
// Every loop here runs inside the streaming pass for each mixed block: the loop
// bodies are plain integer arithmetic (no calls, no allocation). On x86 processors with byte shuffles
// (SSSE3, checked once) the 24-bit loops move four samples per step; the plain
// loops finish the last few samples and serve every other processor.
#include "io/sample_convert.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAPEDECK_X86_SHUFFLE 1
#endif

#include <cstring>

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
// Decided once per program: does this processor have the byte shuffle (SSSE3),
// and the 64-bit compare (SSE4.2)?
bool HaveShuffle() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return have && !g_plainOnly;
}
bool HaveWideCompare() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.2") != 0;
    }();
    return have && !g_plainOnly;
}

// Unpacks four samples per step: a 16-byte load holds samples i … i+3 in its first
// 12 bytes; the shuffle puts each sample's 3 bytes in the top of a 32-bit lane
// (zero below) and an arithmetic shift right by 8 sign-extends it. A load reads
// 4 bytes past its samples, so the loop stops 6 samples before the end and
// returns how many it did; the plain loop does the rest.
__attribute__((target("ssse3"))) int Unpack24Shuffle(const unsigned char* bytes, int32_t* values, int count) {
    const __m128i toLanes = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    int i = 0;
    for (; i + 6 <= count; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + kBytesPerSample * i));
        v = _mm_srai_epi32(_mm_shuffle_epi8(v, toLanes), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), v);
    }
    return i;
}

// The low 3 bytes of each 32-bit lane gathered into bytes 0 … 11 (12 … 15 zero).
__attribute__((target("ssse3"))) inline __m128i Gather12(__m128i lanes) {
    const __m128i fromLanes = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    return _mm_shuffle_epi8(lanes, fromLanes);
}

// Four samples: exactly 12 bytes written (8 + 4), nothing past them.
__attribute__((target("ssse3"))) inline void Store12(__m128i lanes, unsigned char* out) {
    const __m128i packed = Gather12(lanes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const int32_t last4 = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    std::memcpy(out + 8, &last4, 4);
}

// Sixteen samples: four 12-byte groups spliced into three full 16-byte stores.
//   out +  0: a[0..11] b[0..3]
//   out + 16: b[4..11] c[0..7]
//   out + 32: c[8..11] d[0..11]
__attribute__((target("ssse3"))) inline void Store48(__m128i v0, __m128i v1, __m128i v2, __m128i v3,
                                                     unsigned char* out) {
    const __m128i a = Gather12(v0), b = Gather12(v1), c = Gather12(v2), d = Gather12(v3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
}

__attribute__((target("ssse3"))) inline __m128i Load4(const int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Values held to -8,388,608 … 8,388,607 with SSE2 compares and masks.
__attribute__((target("ssse3"))) inline __m128i Limit4(__m128i v) {
    const __m128i hi = _mm_set1_epi32(kSample24Max), lo = _mm_set1_epi32(kSample24Min);
    const __m128i over = _mm_cmpgt_epi32(v, hi);
    v = _mm_or_si128(_mm_and_si128(over, hi), _mm_andnot_si128(over, v));
    const __m128i under = _mm_cmplt_epi32(v, lo);
    return _mm_or_si128(_mm_and_si128(under, lo), _mm_andnot_si128(under, v));
}

// Packs sixteen, then four samples per step; returns how many it packed.
__attribute__((target("ssse3"))) int Pack24LimitShuffle(const int32_t* values, unsigned char* bytes, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16)
        Store48(Limit4(Load4(values + i)), Limit4(Load4(values + i + 4)), Limit4(Load4(values + i + 8)),
                Limit4(Load4(values + i + 12)), bytes + kBytesPerSample * i);
    for (; i + 4 <= count; i += 4) Store12(Limit4(Load4(values + i)), bytes + kBytesPerSample * i);
    return i;
}

// With SSE4.1 and later the limit is one min and one max per four values.
__attribute__((target("sse4.2"))) int Pack24LimitWide(const int32_t* values, unsigned char* bytes, int count) {
    const __m128i hi = _mm_set1_epi32(kSample24Max), lo = _mm_set1_epi32(kSample24Min);
    auto limit = [&](const int32_t* p) __attribute__((target("sse4.2"))) {
        return _mm_max_epi32(_mm_min_epi32(Load4(p), hi), lo);
    };
    int i = 0;
    for (; i + 16 <= count; i += 16)
        Store48(limit(values + i), limit(values + i + 4), limit(values + i + 8), limit(values + i + 12),
                bytes + kBytesPerSample * i);
    for (; i + 4 <= count; i += 4) Store12(limit(values + i), bytes + kBytesPerSample * i);
    return i;
}

// Four 64-bit sums held to the 24-bit range, narrowed to four 32-bit lanes.
__attribute__((target("sse4.2"))) inline __m128i Limit4From64(const int64_t* p) {
    const __m128i hi = _mm_set1_epi64x(kSample24Max), lo = _mm_set1_epi64x(kSample24Min);
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    a = _mm_blendv_epi8(a, hi, _mm_cmpgt_epi64(a, hi));
    a = _mm_blendv_epi8(a, lo, _mm_cmpgt_epi64(lo, a));
    b = _mm_blendv_epi8(b, hi, _mm_cmpgt_epi64(b, hi));
    b = _mm_blendv_epi8(b, lo, _mm_cmpgt_epi64(lo, b));
    // The low halves of the four 64-bit lanes (little-endian: dwords 0 and 2 of each).
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

__attribute__((target("sse4.2"))) int Pack64LimitWide(const int64_t* values, unsigned char* bytes, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16)
        Store48(Limit4From64(values + i), Limit4From64(values + i + 4), Limit4From64(values + i + 8),
                Limit4From64(values + i + 12), bytes + kBytesPerSample * i);
    for (; i + 4 <= count; i += 4) Store12(Limit4From64(values + i), bytes + kBytesPerSample * i);
    return i;
}

// The largest and smallest of sixteen samples per step, each sample held in the
// top three bytes of a 32-bit lane (zero below), which keeps their order; one
// arithmetic shift at the end gives the values. Each 16-byte load reads 4 bytes
// past its 12, so the loop stops while 2 samples remain beyond its last step.
__attribute__((target("sse4.2"))) int Peak24Wide(const unsigned char* bytes, int count, int32_t* top) {
    const __m128i toLanes = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    __m128i hi = _mm_setzero_si128(), lo = _mm_setzero_si128();
    auto lanes = [&](const unsigned char* p) __attribute__((target("sse4.2"))) {
        return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), toLanes);
    };
    int i = 0;
    for (; i + 18 <= count; i += 16) {
        const unsigned char* p = bytes + kBytesPerSample * i;
        const __m128i a = lanes(p), b = lanes(p + 12), c = lanes(p + 24), d = lanes(p + 36);
        hi = _mm_max_epi32(hi, _mm_max_epi32(_mm_max_epi32(a, b), _mm_max_epi32(c, d)));
        lo = _mm_min_epi32(lo, _mm_min_epi32(_mm_min_epi32(a, b), _mm_min_epi32(c, d)));
    }
    hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
    hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
    lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
    lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
    const int32_t most = _mm_cvtsi128_si32(_mm_srai_epi32(hi, 8));
    const int32_t least = _mm_cvtsi128_si32(_mm_srai_epi32(lo, 8));
    *top = most > -least ? most : -least;   // -least is at most 8,388,608: no overflow
    return i;
}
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
