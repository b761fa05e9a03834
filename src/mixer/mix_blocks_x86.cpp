// mix_blocks_x86.cpp: the tiled AVX2 form of Mix and MixMultiple, used where
// the processor has AVX2; it gives the same bytes as the plain loops.
#include "mixer/mix_blocks_x86.h"

#ifdef TAPEDECK_MIX_AVX2
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/mix_mode.h"
#include "mixer/gains.h"
#include "mixer/mix_blocks.h"

namespace {
// The tiled form. The block is cut into chunks of 128 frames. Within a chunk,
// each mix (Mix's one, or each bus) takes its channels eight at a time; for
// each tile of 16 frames it reads the eight channels' packed bytes straight
// into 64-bit sums held in registers, added to the chunk's sums. Eight
// channels at a time, because the blocks lie 12,288 bytes (3 x 4 KB) apart:
// the same frame of every channel falls in the same set of the first-level
// cache, and a set holds only a few lines. When every sum of the chunk is
// made, each tile is scaled, measured and packed into its output blocks.
//
// Exactness: an unpacked sample sits in the top three bytes of a 32-bit lane
// (sample x 256), the whole gain is a 32-bit integer and _mm256_mul_epi32 gives
// the exact 64-bit product, so the register sums are exactly 256 x the plain
// sums. Channel gains are held below 4,096 (the volume range gives at most
// about 1,020), so with up to 256 channels a register sum stays below 2^51: it
// converts to double exactly, double to float rounds once, as the plain
// int64-to-float conversion does, and float(256 s) is exactly 256 float(s).
// Mode 3's bus 1 also holds rescaled busses; its sums are shifted back to the
// plain scale first. Calls outside these bounds take the plain path.
constexpr int kTileFrames = 16;
constexpr int kTileBytes = kTileFrames * kBytesPerSample;   // 48
constexpr int kChunkTiles = 8;                               // 128 frames
constexpr int kChunks = kBlockFrames / (kTileFrames * kChunkTiles);
constexpr int kGroupChannels = 8;                            // channels summed per pass over a chunk
constexpr int kGroupBytes = 8 * kBytesPerSample;             // one 8-sample load
constexpr int kTileLanes = 8 * 4;                            // a tile's sums: 8 registers of 4
constexpr float kFastGainLimit = 4096.0f;                   // |channel gain| below this
static_assert(kBlockFrames % (kTileFrames * kChunkTiles) == 0, "chunks cover the block");

struct Source {   // a channel in a mix: its block and whole gains
    const unsigned char* block;
    int32_t gl, gr;
};

// The channels of each bus in a call, bus after bus (busFirst[b] … busFirst[b+1]);
// Mix uses bus 0 only. Rewritten by every call of the tiled form.
Source sources[kBusCount * kMaxChannels];
int busFirst[kBusCount + 1];
// One chunk's sums per bus, tile after tile, in the registers' order (x 256).
alignas(32) int64_t chunkSums[kBusCount][kChunkTiles][kTileLanes];

// Loads 8 packed samples (24 bytes at p) for the shuffles below. The quick form
// reads from p - 4 to p + 28 (one 32-byte load: samples 0 … 3 in bytes 4 … 15
// of the low half, 4 … 7 in bytes 0 … 11 of the high half); the bytes outside
// the group belong to neighbouring samples and are never used. The edge form
// stays inside the 24 bytes (two 16-byte loads at p and p + 8) and serves the
// first and last tile of the block, where p - 4 or p + 28 may lie outside the buffer.
template <bool kEdge>
__attribute__((target("avx2"))) inline __m256i LoadGroup(const unsigned char* p) {
    if (kEdge)
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 4));
}

// Shuffles that put a sample's 3 bytes in bytes 1 … 3 of the low half of a
// 64-bit lane (byte 0 zero): the lane's low 32 bits are then sample x 256, all
// _mm256_mul_epi32 reads. "A" takes samples 0, 1 | 4, 5 of a group, "B" 2, 3 | 6, 7.
// The first sample of a half is at byte `lo` of the low half and `hi` of the high.
#define TD_LANE(x) -1, (x), (x) + 1, (x) + 2, -1, -1, -1, -1, -1, (x) + 3, (x) + 4, (x) + 5, -1, -1, -1, -1
#define TD_MASK_A(lo, hi) _mm256_setr_epi8(TD_LANE(lo), TD_LANE(hi))
#define TD_MASK_B(lo, hi) _mm256_setr_epi8(TD_LANE((lo) + 6), TD_LANE((hi) + 6))

// One tile (16 frames at byte `offset` of each block) of n channels added to
// its sums; `first` starts them from zero instead. Register order: left A0, B0,
// A1, B1 (frames 0, 1 | 4, 5; 2, 3 | 6, 7; then the same for frames 8 … 15), right likewise.
template <bool kEdge>
__attribute__((target("avx2"))) void SumTile(const Source* s, int n, size_t offset, int64_t* sums, bool first) {
    const __m256i maskA = kEdge ? TD_MASK_A(0, 4) : TD_MASK_A(4, 0);
    const __m256i maskB = kEdge ? TD_MASK_B(0, 4) : TD_MASK_B(4, 0);
    __m256i* acc = reinterpret_cast<__m256i*>(sums);
    __m256i la0 = _mm256_setzero_si256(), lb0 = la0, la1 = la0, lb1 = la0;
    __m256i ra0 = la0, rb0 = la0, ra1 = la0, rb1 = la0;
    if (!first) {
        la0 = _mm256_load_si256(acc); lb0 = _mm256_load_si256(acc + 1);
        la1 = _mm256_load_si256(acc + 2); lb1 = _mm256_load_si256(acc + 3);
        ra0 = _mm256_load_si256(acc + 4); rb0 = _mm256_load_si256(acc + 5);
        ra1 = _mm256_load_si256(acc + 6); rb1 = _mm256_load_si256(acc + 7);
    }
    for (int c = 0; c < n; ++c) {
        const unsigned char* p = s[c].block + offset;
        const __m256i v0 = LoadGroup<kEdge>(p), v1 = LoadGroup<kEdge>(p + kGroupBytes);
        const __m256i gl = _mm256_set1_epi32(s[c].gl), gr = _mm256_set1_epi32(s[c].gr);
        const __m256i a0 = _mm256_shuffle_epi8(v0, maskA), b0 = _mm256_shuffle_epi8(v0, maskB);
        const __m256i a1 = _mm256_shuffle_epi8(v1, maskA), b1 = _mm256_shuffle_epi8(v1, maskB);
        la0 = _mm256_add_epi64(la0, _mm256_mul_epi32(a0, gl));
        lb0 = _mm256_add_epi64(lb0, _mm256_mul_epi32(b0, gl));
        la1 = _mm256_add_epi64(la1, _mm256_mul_epi32(a1, gl));
        lb1 = _mm256_add_epi64(lb1, _mm256_mul_epi32(b1, gl));
        ra0 = _mm256_add_epi64(ra0, _mm256_mul_epi32(a0, gr));
        rb0 = _mm256_add_epi64(rb0, _mm256_mul_epi32(b0, gr));
        ra1 = _mm256_add_epi64(ra1, _mm256_mul_epi32(a1, gr));
        rb1 = _mm256_add_epi64(rb1, _mm256_mul_epi32(b1, gr));
    }
    _mm256_store_si256(acc, la0); _mm256_store_si256(acc + 1, lb0);
    _mm256_store_si256(acc + 2, la1); _mm256_store_si256(acc + 3, lb1);
    _mm256_store_si256(acc + 4, ra0); _mm256_store_si256(acc + 5, rb0);
    _mm256_store_si256(acc + 6, ra1); _mm256_store_si256(acc + 7, rb1);
}
#undef TD_MASK_A
#undef TD_MASK_B
#undef TD_LANE

// Chunk `chunk` of one bus: its n channels, eight at a time, tile by tile.
__attribute__((target("avx2"))) void SumChunk(const Source* s, int n, int chunk, int64_t (*sums)[kTileLanes]) {
    for (int g = 0; g == 0 || g < n; g += kGroupChannels) {   // once with no channel: zero sums
        const int in = std::min(kGroupChannels, n - g);
        for (int k = 0; k < kChunkTiles; ++k) {
            const int t = chunk * kChunkTiles + k;
            const size_t offset = static_cast<size_t>(t) * kTileBytes;
            if (t == 0 || t == kChunks * kChunkTiles - 1) SumTile<true>(s + g, in, offset, sums[k], g == 0);
            else SumTile<false>(s + g, in, offset, sums[k], g == 0);
        }
    }
}

// 256 x sums back on the plain scale: an arithmetic shift right by 8, made of a
// logical shift and the sign's top byte (AVX2 has no 64-bit arithmetic shift).
__attribute__((target("avx2"))) inline __m256i Down8(__m256i x) {
    const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), x);
    return _mm256_or_si256(_mm256_srli_epi64(x, 8), _mm256_slli_epi64(sign, 56));
}

// Four 64-bit integers below 2^51 in magnitude, as doubles, exactly: added to
// the bits of 1.5 x 2^52 they land in the mantissa; subtracting 1.5 x 2^52 leaves them.
__attribute__((target("avx2"))) inline __m256d ToDouble(__m256i x) {
    const __m256i bias = _mm256_set1_epi64x(0x4338000000000000LL);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(x, bias)), _mm256_set1_pd(6755399441055744.0));
}

// Eight sums held as registers A (frames 0, 1 | 4, 5) and B (2, 3 | 6, 7), on
// the x 256 scale, as the floats of their plain values, in the order
// 0, 1, 4, 5, 2, 3, 6, 7. Double to float rounds once, as int64 to float does,
// and float(256 s) is exactly 256 float(s). kWide: sums up to 2^63 (bus 1 in
// mode 3, which holds rescaled busses) are brought to the plain scale first.
template <bool kWide>
__attribute__((target("avx2"))) inline __m256 PlainFloats(__m256i a, __m256i b) {
    if (kWide) {
        a = Down8(a);
        b = Down8(b);
    }
    const __m128 fa = _mm256_cvtpd_ps(ToDouble(a)), fb = _mm256_cvtpd_ps(ToDouble(b));
    const __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(fa), fb, 1);
    return kWide ? f : _mm256_mul_ps(f, _mm256_set1_ps(1.0f / kGainScale));
}

// |trunc(y)|, and 2^31 - 1 wherever that does not fit (the conversion gives
// 0x80000000 there; subtracting its top bit turns it into 0x7fffffff).
__attribute__((target("avx2"))) inline __m256i Magnitude(__m256 y) {
    const __m256i m = _mm256_cvttps_epi32(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), y));
    return _mm256_sub_epi32(m, _mm256_srli_epi32(m, 31));
}

// trunc(y) held to the 24-bit range; limiting the float first gives the same
// value as truncating and then limiting, since both ends are whole numbers.
__attribute__((target("avx2"))) inline __m256i Limited(__m256 y) {
    const __m256 hi = _mm256_set1_ps(static_cast<float>(kSample24Max));
    const __m256 lo = _mm256_set1_ps(static_cast<float>(kSample24Min));
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(y, lo), hi));
}

// Eight 32-bit values in frame order packed into bytes 0 … 23 (the low 3 bytes
// of each, gathered within each half, then the halves' 12 bytes joined).
__attribute__((target("avx2"))) inline __m256i Pack8(__m256i v) {
    const __m256i bytes = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, bytes), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
}

// The same from the order 0, 1, 4, 5, 2, 3, 6, 7 (its own inverse).
__attribute__((target("avx2"))) inline __m256i Pack8Interleaved(__m256i v) {
    return Pack8(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7)));
}

// Two packed groups (24 bytes each) written as exactly 48 bytes.
__attribute__((target("avx2"))) inline void Store48(__m256i p0, __m256i p1, unsigned char* out) {
    const __m128i lo0 = _mm256_castsi256_si128(p0), hi0 = _mm256_extracti128_si256(p0, 1);
    const __m128i lo1 = _mm256_castsi256_si128(p1), hi1 = _mm256_extracti128_si256(p1, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpacklo_epi64(hi0, lo1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_alignr_epi8(hi1, lo1, 8));
}

// One side of a tile (registers A0, B0, A1, B1 at x) scaled by the bus or
// master gain, measured into *peak and packed (limited) into 48 bytes at out.
template <bool kWide>
__attribute__((target("avx2"))) void FinishSide(const int64_t* x, float gain, __m256i* peak, unsigned char* out) {
    const __m256i* r = reinterpret_cast<const __m256i*>(x);
    const __m256 g = _mm256_set1_ps(gain);
    const __m256 y0 = _mm256_mul_ps(PlainFloats<kWide>(_mm256_load_si256(r), _mm256_load_si256(r + 1)), g);
    const __m256 y1 = _mm256_mul_ps(PlainFloats<kWide>(_mm256_load_si256(r + 2), _mm256_load_si256(r + 3)), g);
    *peak = _mm256_max_epi32(*peak, _mm256_max_epi32(Magnitude(y0), Magnitude(y1)));
    Store48(Pack8Interleaved(Limited(y0)), Pack8Interleaved(Limited(y1)), out);
}

// Mode 3: one side of bus b's tile scaled by its gain, measured into *peak and
// added (x 256) to bus 1's registers at `one`. True when a result does not fit
// in 32 bits (then what was added there is wrong and the tile is redone plainly).
__attribute__((target("avx2"))) bool FinishIntoBusOne(const int64_t* x, float gain, __m256i* peak, int64_t* one) {
    const __m256i* r = reinterpret_cast<const __m256i*>(x);
    __m256i* to = reinterpret_cast<__m256i*>(one);
    const __m256 g = _mm256_set1_ps(gain);
    const __m256i overflow = _mm256_set1_epi32(std::numeric_limits<int32_t>::min());
    __m256i wide = _mm256_setzero_si256();
    static_assert(kMode3BusRescale == 256, "the shift below is the rescale, on the x 256 scale");
    for (int h = 0; h < 2; ++h) {
        const __m256 y = _mm256_mul_ps(PlainFloats<false>(_mm256_load_si256(r + 2 * h), _mm256_load_si256(r + 2 * h + 1)), g);
        *peak = _mm256_max_epi32(*peak, Magnitude(y));
        const __m256i v = _mm256_cvttps_epi32(y);   // A's frames in the low half, B's in the high
        wide = _mm256_or_si256(wide, _mm256_cmpeq_epi32(v, overflow));
        const __m256i a = _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)), 16);
        const __m256i b = _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)), 16);
        _mm256_store_si256(to + 2 * h, _mm256_add_epi64(_mm256_load_si256(to + 2 * h), a));
        _mm256_store_si256(to + 2 * h + 1, _mm256_add_epi64(_mm256_load_si256(to + 2 * h + 1), b));
    }
    return _mm256_movemask_epi8(wide) != 0;
}

// A holds frames 0, 1 | 4, 5 of a group and B frames 2, 3 | 6, 7: stored as frames 0 … 7.
__attribute__((target("avx2"))) inline void StoreGroup(const int64_t* a, const int64_t* b, int64_t* out) {
    const __m256i va = _mm256_load_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i vb = _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Down8(_mm256_permute2x128_si256(va, vb, 0x20)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4), Down8(_mm256_permute2x128_si256(va, vb, 0x31)));
}

// A tile's registers -> plain-scale sums in frame order, 16 per side.
__attribute__((target("avx2"))) void TileInOrder(const int64_t* x, int64_t* left, int64_t* right) {
    StoreGroup(x, x + 4, left);
    StoreGroup(x + 8, x + 12, left + 8);
    StoreGroup(x + 16, x + 20, right);
    StoreGroup(x + 24, x + 28, right + 8);
}

// One side of bus 1's tile by the plain formulas, for sums of any size.
__attribute__((target("avx2"))) void FinishSidePlain(const int64_t* sums, float gain, __m256i* peak, unsigned char* out) {
    int64_t top = 0;
    alignas(32) int32_t v[kTileFrames];
    for (int j = 0; j < kTileFrames; ++j) {
        const int64_t x = ScaledPlain(sums[j], gain);
        const int64_t m = x < 0 ? -x : x;
        top = m > top ? m : top;
        v[j] = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(x, kSample24Min), kSample24Max));
    }
    const int32_t mag = static_cast<int32_t>(std::min<int64_t>(top, std::numeric_limits<int32_t>::max()));
    *peak = _mm256_max_epi32(*peak, _mm256_set1_epi32(mag));
    const __m256i* p = reinterpret_cast<const __m256i*>(v);
    Store48(Pack8(_mm256_load_si256(p)), Pack8(_mm256_load_si256(p + 1)), out);
}

// Mode 3, a tile where some bus result did not fit in 32 bits: bus 1 made
// again from its channels and every bus's results, in 64 bits, as the plain form does.
__attribute__((target("avx2"))) void BusOneTilePlain(int k, const bool* needed, int busCount, const float* gain,
                                                      __m256i* peakL, __m256i* peakR, unsigned char* outL,
                                                      unsigned char* outR) {
    alignas(32) int64_t oneL[kTileFrames], oneR[kTileFrames], busL[kTileFrames], busR[kTileFrames];
    TileInOrder(chunkSums[0][k], oneL, oneR);
    for (int b = 1; b < busCount; ++b) {
        if (!needed[b]) continue;
        TileInOrder(chunkSums[b][k], busL, busR);
        for (int j = 0; j < kTileFrames; ++j) {
            oneL[j] += kMode3BusRescale * ScaledPlain(busL[j], gain[b]);
            oneR[j] += kMode3BusRescale * ScaledPlain(busR[j], gain[b]);
        }
    }
    FinishSidePlain(oneL, gain[0], peakL, outL);
    FinishSidePlain(oneR, gain[0], peakR, outR);
}

__attribute__((target("avx2"))) void RaisePeak(__m256i top, int32_t* peak) {
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    const int32_t mag = _mm_cvtsi128_si32(m);
    if (mag > *peak) *peak = mag;
}

// Adds channel i to the source list when it plays with a gain that adds
// something; false when its gain is outside what the tiled form takes.
bool AddSource(unsigned char* data, int i, const float* gainL, const float* gainR, int* n) {
    const float l = gainL[i], r = gainR[i];
    if (!(std::fabs(l) < kFastGainLimit && std::fabs(r) < kFastGainLimit)) return false;
    const int32_t gl = static_cast<int32_t>(l), gr = static_cast<int32_t>(r);   // toward zero
    if (gl == 0 && gr == 0) return true;   // adds nothing
    sources[(*n)++] = Source{Block(data, i), gl, gr};
    return true;
}

// The mixes of the call, once their sources are listed: every bus b with
// needed[b], scaled by gain[b] and measured into peakL[b] / peakR[b]. Mode 2
// writes bus b to blocks 2b, 2b + 1 (Mix is bus 0 of a mode 2 call); mode 3
// adds busses 1 … busCount - 1 into bus 0 and writes that to blocks 0 and 1.
__attribute__((target("avx2"))) void MixChunks(unsigned char* data, const bool* needed, int busCount,
                                               const float* gain, int mode, int32_t* peakL, int32_t* peakR) {
    constexpr int kSide = kTileLanes / 2;   // a side's registers in a tile's sums
    __m256i topL[kBusCount], topR[kBusCount];
    for (int b = 0; b < kBusCount; ++b) topL[b] = topR[b] = _mm256_setzero_si256();
    for (int c = 0; c < kChunks; ++c) {
        // Every bus of the chunk is summed before any block of the chunk is written.
        for (int b = 0; b < kBusCount; ++b)
            if (needed[b]) SumChunk(sources + busFirst[b], busFirst[b + 1] - busFirst[b], c, chunkSums[b]);
        for (int k = 0; k < kChunkTiles; ++k) {
            const size_t offset = static_cast<size_t>(c * kChunkTiles + k) * kTileBytes;
            if (mode == kMixBusOutputs) {
                for (int b = 0; b < busCount; ++b) {
                    if (!needed[b]) continue;
                    FinishSide<false>(chunkSums[b][k], gain[b], &topL[b], Block(data, 2 * b) + offset);
                    FinishSide<false>(chunkSums[b][k] + kSide, gain[b], &topR[b], Block(data, 2 * b + 1) + offset);
                }
                continue;
            }
            alignas(32) int64_t one[kTileLanes];   // bus 1's registers with the busses added
            std::copy(chunkSums[0][k], chunkSums[0][k] + kTileLanes, one);
            bool wide = false;
            for (int b = 1; b < busCount; ++b) {
                if (!needed[b]) continue;
                wide |= FinishIntoBusOne(chunkSums[b][k], gain[b], &topL[b], one);
                wide |= FinishIntoBusOne(chunkSums[b][k] + kSide, gain[b], &topR[b], one + kSide);
            }
            if (wide) {
                BusOneTilePlain(k, needed, busCount, gain, &topL[0], &topR[0], Block(data, 0) + offset,
                                Block(data, 1) + offset);
            } else {
                FinishSide<true>(one, gain[0], &topL[0], Block(data, 0) + offset);
                FinishSide<true>(one + kSide, gain[0], &topR[0], Block(data, 1) + offset);
            }
        }
    }
    for (int b = 0; b < kBusCount; ++b) {
        if (!needed[b]) continue;   // exactly the busses the plain form measures
        RaisePeak(topL[b], &peakL[b]);
        RaisePeak(topR[b], &peakR[b]);
    }
}
}  // namespace

bool HaveAvx2() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}

// Mix in tiles; false (nothing touched) when the call is outside its bounds.
bool MixTiled(unsigned char* data, int count, const int32_t* playing, const float* gainL, const float* gainR,
              int32_t* outputPeakL, int32_t* outputPeakR, float master) {
    if (!std::isfinite(master)) return false;
    count = std::min(count, kMaxChannels);
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (playing[i] == 1 && !AddSource(data, i, gainL, gainR, &n)) return false;
    busFirst[0] = 0;
    busFirst[1] = n;
    bool needed[kBusCount] = {true};   // bus 0 only
    MixChunks(data, needed, 1, &master, 2, outputPeakL, outputPeakR);
    return true;
}

// MixMultiple in tiles; false (nothing touched) when the call is outside its bounds.
bool MixMultipleTiled(unsigned char* data, int count, const int32_t* playing, const float* gainL,
                      const float* gainR, int32_t* busPeakL, int32_t* busPeakR, const int32_t* busActive,
                      const std::array<std::array<int32_t, kMaxChannels>, kBusCount>& busAssign, int busCount,
                      const float* busGain, int mode) {
    if (mode != kMixBusOutputs && mode != kMixBusStereo) return true;   // the plain form, too, writes nothing then
    count = std::min(count, kMaxChannels);
    busCount = std::max(0, std::min(busCount, kBusCount));
    bool needed[kBusCount];
    int n = 0;
    for (int b = 0; b < kBusCount; ++b) {
        needed[b] = (b < busCount && busActive[b] == 1) || (mode == kMixBusStereo && b == 0);
        busFirst[b] = n;
        if (!needed[b]) continue;
        if (!std::isfinite(busGain[b])) return false;
        for (int i = 0; i < count; ++i)
            if (playing[i] == 1 && busAssign[b][i] == 1 && !AddSource(data, i, gainL, gainR, &n)) return false;
    }
    busFirst[kBusCount] = n;
    MixChunks(data, needed, busCount, busGain, mode, busPeakL, busPeakR);
    return true;
}
#endif
