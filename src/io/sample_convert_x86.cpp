// sample_convert_x86.cpp: the SSSE3 and SSE4.2 forms of the sample loops of
// sample_convert.cpp, for x86 processors that have them.
#include "io/sample_convert_x86.h"

#ifdef TAPEDECK_X86_SHUFFLE
#include <immintrin.h>

#include <cstring>

#include "core/limits.h"

namespace {
// Unpacks four samples per step: a 16-byte load holds samples i … i+3 in its first

// 12 bytes; the shuffle puts each sample's 3 bytes in the top of a 32-bit lane

// (zero below) and an arithmetic shift right by 8 sign-extends it. A load reads

// 4 bytes past its samples, so the loop stops 6 samples before the end and

// returns how many it did; the plain loop does the rest.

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

// With SSE4.1 and later the limit is one min and one max per four values.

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

// The largest and smallest of sixteen samples per step, each sample held in the

// top three bytes of a 32-bit lane (zero below), which keeps their order; one

// arithmetic shift at the end gives the values. Each 16-byte load reads 4 bytes

// past its 12, so the loop stops while 2 samples remain beyond its last step.
}  // namespace

bool CpuHasShuffle() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return have;
}

bool CpuHasWideCompare() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.2") != 0;
    }();
    return have;
}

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

__attribute__((target("ssse3"))) int Pack24LimitShuffle(const int32_t* values, unsigned char* bytes, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16)
        Store48(Limit4(Load4(values + i)), Limit4(Load4(values + i + 4)), Limit4(Load4(values + i + 8)),
                Limit4(Load4(values + i + 12)), bytes + kBytesPerSample * i);
    for (; i + 4 <= count; i += 4) Store12(Limit4(Load4(values + i)), bytes + kBytesPerSample * i);
    return i;
}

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

__attribute__((target("sse4.2"))) int Pack64LimitWide(const int64_t* values, unsigned char* bytes, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16)
        Store48(Limit4From64(values + i), Limit4From64(values + i + 4), Limit4From64(values + i + 8),
                Limit4From64(values + i + 12), bytes + kBytesPerSample * i);
    for (; i + 4 <= count; i += 4) Store12(Limit4From64(values + i), bytes + kBytesPerSample * i);
    return i;
}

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
