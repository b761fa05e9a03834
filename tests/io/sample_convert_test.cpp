// sample_convert_test.cpp: unpacking, packing, limiting and interleaving of 24-bit samples.
#include "io/sample_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <cmath>
#include <vector>

namespace {
// The bytes are in file order, lowest first; the top bit of the third one carries the sign. FF FF
// 80 is 65535 - 8388608 = -8323073.
struct UnpackRow {
    std::array<unsigned char, 3> bytes;
    int32_t value;
};

TEST(IoSampleConvert, UnpacksEdgeValues) {
    const UnpackRow rows[] = {
        {{0xFF, 0xFF, 0x7F}, 8388607},  {{0x00, 0x00, 0x80}, -8388608}, {{0xFF, 0xFF, 0xFF}, -1},
        {{0x01, 0x00, 0x00}, 1},        {{0x00, 0x00, 0x00}, 0},        {{0xFF, 0x00, 0x00}, 255},
        {{0x00, 0x80, 0x00}, 32768},    {{0x00, 0x00, 0x01}, 65536},    {{0xFF, 0xFF, 0x80}, -8323073},
    };
    for (const UnpackRow& r : rows) {
        SCOPED_TRACE(::testing::Message() << "value " << r.value);
        // Differs from the value of each row, so an output that was never written can't pass.
        int32_t v = 12345;
        CHAR_TO_NUM32(r.bytes.data(), &v, 1);
        EXPECT_EQ(v, r.value);
    }
}

// One set of expected bytes serves both the 32-bit and the 64-bit packer, which must limit alike.
struct PackRow {
    int32_t value;
    std::array<unsigned char, 3> limited;   // nearest end of the range
};

TEST(IoSampleConvert, PacksLimiting) {
    // The rows just outside the range tell limiting from cutting off high bits. 16777217 is 2^24 +
    // 1, so keeping its low 24 bits would give 1 instead of full scale.
    const PackRow rows[] = {
        {-1, {0xFF, 0xFF, 0xFF}},
        {0, {0x00, 0x00, 0x00}},
        {8388607, {0xFF, 0xFF, 0x7F}},
        {-8388608, {0x00, 0x00, 0x80}},
        {8388608, {0xFF, 0xFF, 0x7F}},
        {16777217, {0xFF, 0xFF, 0x7F}},
        {-8388609, {0x00, 0x00, 0x80}},
        {std::numeric_limits<int32_t>::max(), {0xFF, 0xFF, 0x7F}},
        {std::numeric_limits<int32_t>::min(), {0x00, 0x00, 0x80}},
    };
    for (const PackRow& r : rows) {
        SCOPED_TRACE(::testing::Message() << "value " << r.value);
        std::array<unsigned char, 3> out{};
        NUM24MONO_TO_CHAR_LIMIT(&r.value, out.data(), 1);
        EXPECT_EQ(out, r.limited);
        const int64_t wide = r.value;
        NUM64_TO_CHAR24_LIMIT(&wide, out.data(), 1);
        EXPECT_EQ(out, r.limited);
    }
}

TEST(IoSampleConvert, SixtyFourBitSumsBeyondThirtyTwoBitsAreLimited) {
    // Limiting has to happen before the value is narrowed. The low 32 bits of 2^40 are 0 and those
    // of 4294967296 + 5 are 5, so a packer that narrowed first would write near silence where full
    // scale belongs.
    const int64_t sums[] = {int64_t(1) << 40, -(int64_t(1) << 40), std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min(), int64_t(4294967296) + 5};
    std::vector<unsigned char> out(3 * 5);
    NUM64_TO_CHAR24_LIMIT(sums, out.data(), 5);
    const std::vector<unsigned char> expect = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF,
                                               0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(out, expect);
}

// Every 24-bit value survives a pack and an unpack unchanged.
TEST(IoSampleConvert, EveryTwentyFourBitValueRoundTrips) {
    std::vector<int32_t> values(kBlockFrames), back(kBlockFrames);
    std::vector<unsigned char> bytes(kBlockBytes);
    // The blocks cover the range exactly as long as kBlockFrames divides 2^24. With another block
    // size the last block would run past kSample24Max, be limited, and no longer compare equal.
    for (int32_t base = kSample24Min; base <= kSample24Max; base += kBlockFrames) {
        for (int i = 0; i < kBlockFrames; ++i) values[size_t(i)] = base + i;
        NUM24MONO_TO_CHAR_LIMIT(values.data(), bytes.data(), kBlockFrames);
        CHAR_TO_NUM32_BLOCK(bytes.data(), back.data());
        // Stops at the first bad block, as one fault in the conversion would otherwise be reported
        // for block after block.
        ASSERT_EQ(back, values) << "block from " << base;
    }
}

// The count is signed, and zero or less means no work. A loop that tested for "not zero", or that
// turned the count into an unsigned size, would run far past these small arrays on -1.
TEST(IoSampleConvert, CountBelowOneLeavesOutputUntouched) {
    const unsigned char in[6] = {1, 2, 3, 4, 5, 6};
    const int32_t vals[2] = {7, 8};
    for (int count : {0, -1, -4096}) {
        SCOPED_TRACE(count);
        int32_t v[2] = {111, 222};
        CHAR_TO_NUM32(in, v, count);
        EXPECT_EQ(v[0], 111);
        EXPECT_EQ(v[1], 222);
        // The three writers share this buffer, so one check of the nines at the end covers them
        // all.
        unsigned char b[6] = {9, 9, 9, 9, 9, 9};
        NUM24MONO_TO_CHAR_LIMIT(vals, b, count);
        const int64_t wide[2] = {7, 8};
        NUM64_TO_CHAR24_LIMIT(wide, b, count);
        INTERLEAVE_STEREO24(in, in, b, count);
        for (unsigned char c : b) EXPECT_EQ(c, 9);
    }
}

// The block form gives exactly what the general form gives, and touches only one block.
TEST(IoSampleConvert, BlockFormMatchesGeneralForm) {
    // Three bytes more than a block, so that a whole further sample lies behind it. If the block
    // form converted one too many, the result would land in the extra -7 slot of `block`.
    std::vector<unsigned char> bytes(kBlockBytes + 3, 0xAB);
    uint32_t x = 12345;
    for (int i = 0; i < kBlockBytes; ++i) {
        x = x * 1103515245u + 12345u;
        // A fixed seed makes the bytes the same on every run. They are taken from the upper half
        // of x because the low bits of such a generator repeat after a few steps.
        bytes[size_t(i)] = static_cast<unsigned char>(x >> 16);
    }
    std::vector<int32_t> general(kBlockFrames + 1, -7), block(kBlockFrames + 1, -7);
    CHAR_TO_NUM32(bytes.data(), general.data(), kBlockFrames);
    CHAR_TO_NUM32_BLOCK(bytes.data(), block.data());
    EXPECT_EQ(block, general);
    EXPECT_EQ(block[kBlockFrames], -7);
}

// Reference forms written byte by byte, as the file format states them.
int32_t RefUnpack(const unsigned char* b) {
    int32_t v = b[0] + 256 * b[1] + 65536 * static_cast<signed char>(b[2]);
    return v;
}
// Keeps the low 24 bits and does not limit, so callers must pass a value already in range or put
// it through Limit first. -1 becomes FF FF FF.
void RefPack(int64_t v, unsigned char* b) {
    const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
    b[0] = u & 255;
    b[1] = (u >> 8) & 255;
    b[2] = (u >> 16) & 255;
}
// Works in 64 bits so that the sums given to the 64-bit packer can be limited before RefPack
// narrows them.
int64_t Limit(int64_t v) { return v > kSample24Max ? kSample24Max : (v < kSample24Min ? kSample24Min : v); }

// Every count from 0 to 70 and an odd start address: the many-at-a-time loops and
// the plain loop that finishes them agree with the reference, sample for sample,
// and write nothing past the last sample; so do the plain loops alone.
class IoSampleLoops : public ::testing::TestWithParam<bool> {
protected:
    // The parameter picks the loops: true forces the plain ones. The choice outlives the test, so
    // TearDown has to switch it back, or later tests would run on the plain loops too.
    void SetUp() override { UsePlainSampleLoops(GetParam()); }
    void TearDown() override { UsePlainSampleLoops(false); }
};
INSTANTIATE_TEST_SUITE_P(IoSampleFastAndPlain, IoSampleLoops, ::testing::Values(false, true));

TEST_P(IoSampleLoops, EveryCountAndAlignmentMatchesTheReference) {
    const int kMax = 70;
    const unsigned char kGuard = 0xE7;
    uint32_t x = 99;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    // The offset moves the byte buffers by one byte and the unpacked output by one whole int32_t,
    // so the loops meet different start addresses on both sides.
    for (int offset : {0, 1}) {
        for (int count = 0; count <= kMax; ++count) {
            SCOPED_TRACE(::testing::Message() << "count " << count << " offset " << offset);
            std::vector<unsigned char> in(size_t(3 * kMax + 8));
            for (unsigned char& c : in) c = static_cast<unsigned char>(next() >> 24);
            const unsigned char* bytes = in.data() + offset;

            // Room for the largest case: at count 70 and offset 1 the samples end at index 70 and
            // the marker after them is at 71.
            std::vector<int32_t> values(size_t(kMax + 2), -12345);
            CHAR_TO_NUM32(bytes, values.data() + offset, count);
            for (int i = 0; i < count; ++i) ASSERT_EQ(values[size_t(i + offset)], RefUnpack(bytes + 3 * i)) << i;
            EXPECT_EQ(values[size_t(count + offset)], -12345);

            std::vector<int64_t> wide(size_t(kMax + 1));
            std::vector<int32_t> narrow(size_t(kMax + 1));
            for (size_t i = 0; i < wide.size(); ++i) {
                // Mixes sizes on purpose. Every third value is scaled up by 32 and can reach 2^36,
                // beyond 32 bits; the others stay within 2^24, so some of them fit in 24 bits and
                // some must be limited.
                wide[i] = static_cast<int64_t>(static_cast<int32_t>(next())) * (i % 3 == 0 ? 4096 : 1) / 128;
                // A quarter of the value: the unscaled ones stay within 4194304 and pass
                // unlimited, while the large ones may wrap in the cast. That does no harm, because
                // the expected bytes are worked out from `narrow` itself.
                narrow[i] = static_cast<int32_t>(wide[i] / 4);
            }
            const char* const packers[] = {"NUM24MONO_TO_CHAR_LIMIT", "NUM64_TO_CHAR24_LIMIT"};
            for (int p = 0; p < 2; ++p) {
                SCOPED_TRACE(packers[p]);
                std::vector<unsigned char> out(size_t(3 * kMax + 8), kGuard);
                unsigned char* o = out.data() + offset;
                if (p == 0) NUM24MONO_TO_CHAR_LIMIT(narrow.data(), o, count);
                if (p == 1) NUM64_TO_CHAR24_LIMIT(wide.data(), o, count);
                for (int i = 0; i < count; ++i) {
                    const int64_t v = p == 1 ? wide[size_t(i)] : narrow[size_t(i)];
                    unsigned char expect[3];
                    RefPack(Limit(v), expect);
                    ASSERT_TRUE(o[3 * i] == expect[0] && o[3 * i + 1] == expect[1] && o[3 * i + 2] == expect[2])
                        << "sample " << i << " value " << v;
                }
                // Loops that store several samples at once could write a full group for a shorter
                // rest. These guard bytes catch that behind the last sample, and the next loop
                // checks the byte before the first.
                for (size_t k = size_t(3 * count + offset); k < out.size(); ++k) ASSERT_EQ(out[k], kGuard) << k;
                for (int k = 0; k < offset; ++k) ASSERT_EQ(out[size_t(k)], kGuard);
            }
        }
    }
}

// The peak of every count from 0 to 70: random samples with a loud one planted
// at each place in turn, full scale of either sign included. The buffer ends at
// the last sample (ASan catches a read past it) and the bytes after a shorter
// count hold a full-scale sample that must not be seen.
TEST_P(IoSampleLoops, PeakIsTheLargestMagnitudeOfExactlyTheGivenSamples) {
    const int kMax = 70;
    // kSample24Min has the magnitude 8388608, one more than the largest positive sample, so a peak
    // limited to 24-bit range would come out one short.
    const int32_t planted[] = {kSample24Min, kSample24Max, -8388607, 4194304};
    uint32_t x = 7;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    for (int count = 0; count <= kMax; ++count) {
        // The last turn, at == count, plants nothing: it checks the quiet samples alone, and for
        // count 0 an expected peak of 0.
        for (int at = 0; at <= count; ++at) {
            SCOPED_TRACE(::testing::Message() << "count " << count << " planted at " << at);
            std::vector<unsigned char> bytes(size_t(3 * kMax));
            // Each byte is at most 63, so a quiet sample is at most 4144959, just below the
            // smallest planted value of 4194304. The planted sample is therefore the peak wherever
            // it lies.
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(next() >> 26);  // quiet
            if (at < count) RefPack(planted[(count + at) % 4], &bytes[size_t(3 * at)]);
            for (int i = count; i < kMax; ++i) RefPack(kSample24Min, &bytes[size_t(3 * i)]);
            int32_t expect = 0;
            for (int i = 0; i < count; ++i) expect = std::max(expect, std::abs(RefUnpack(&bytes[size_t(3 * i)])));
            // A copy of exactly `count` samples on the heap. In `bytes` itself a read too far
            // would still be inside the allocation, and ASan would not report it.
            const std::vector<unsigned char> exact(bytes.begin(), bytes.begin() + 3 * count);
            ASSERT_EQ(PEAK24(exact.data(), count), expect);
        }
    }
}

TEST(IoSampleConvert, InterleavesLeftThenRightThreeBytesEach) {
    const int32_t left[3] = {1, -1, 8388607};
    const int32_t right[3] = {-8388608, 2, 0x123456};
    unsigned char l[9], r[9], out[19];
    // One byte past three stereo frames of six bytes each; it must survive the call.
    out[18] = 0x5A;
    NUM24MONO_TO_CHAR_LIMIT(left, l, 3);
    NUM24MONO_TO_CHAR_LIMIT(right, r, 3);
    INTERLEAVE_STEREO24(l, r, out, 3);
    // The first frame is left 1 and then right -8388608, that is 01 00 00 00 00 80. The last right
    // sample, 0x123456, has three different bytes, so a wrong byte order within a sample would
    // show.
    const unsigned char expect[18] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF,
                                      0x02, 0x00, 0x00, 0xFF, 0xFF, 0x7F, 0x56, 0x34, 0x12};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(out[i], expect[i]) << "byte " << i;
    EXPECT_EQ(out[18], 0x5A);
}
}  // namespace

// The float forms of a sound server's ports: every 24-bit sample goes out as
// a float and comes back as itself; floats from elsewhere round to the
// nearest sample and stop at full scale.
TEST(IoSampleConvertFloat, EverySampleSurvivesAndOutsideFloatsAreLimited) {
    // All 2^24 sample values, with value v at index v + 2^23. The round trip can be exact because
    // a float has 24 significant bits and scaling by 2^23 changes only its exponent.
    constexpr int32_t kAll = 1 << 24;
    std::vector<int32_t> values(kAll);
    for (int32_t i = 0; i < kAll; ++i) values[i] = i - (1 << 23);
    std::vector<unsigned char> packed(3u * kAll), back(3u * kAll);
    NUM24MONO_TO_CHAR_LIMIT(values.data(), packed.data(), kAll);
    std::vector<float> floats(kAll);
    PACKED24_TO_FLOAT(packed.data(), floats.data(), kAll);
    // Index 0 holds -8388608, so this fixes the scale at 2^23 and not 8388607; a round trip alone
    // would not notice if both directions used the same wrong factor.
    EXPECT_EQ(floats[0], -1.0f);
    EXPECT_EQ(floats[1 << 23], 0.0f);
    FLOAT_TO_PACKED24(floats.data(), back.data(), kAll);
    EXPECT_TRUE(back == packed) << "a sample did not survive the round trip";

    struct Row { float in; int32_t out; };
    // Ties round away from zero: half a step gives 1 and -1, where rounding to even would give 0.
    // 1.0 would be 8388608, one above the largest sample, so it is limited, while -1.0 fits
    // exactly. NaN must become silence.
    const Row rows[] = {
        {1.0f, 8388607},          {2.0f, 8388607},          {-1.0f, -8388608},
        {-3.5f, -8388608},        {0.5f / 8388608, 1},      {-0.5f / 8388608, -1},
        {0.49f / 8388608, 0},     {1.5f / 8388608, 2},      {std::nanf(""), 0},
        {INFINITY, 8388607},      {-INFINITY, -8388608},
    };
    // One at a time, and all together (most of them then four at a time).
    std::vector<float> all;
    for (const Row& r : rows) all.push_back(r.in);
    std::vector<unsigned char> bytes(3 * all.size());
    FLOAT_TO_PACKED24(all.data(), bytes.data(), static_cast<int64_t>(all.size()));
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rows[i].in);
        unsigned char b[3];
        FLOAT_TO_PACKED24(&rows[i].in, b, 1);
        // Both results must match the row, so a value's conversion may not depend on how many are
        // converted with it or on its place among them.
        int32_t alone = 0, together = 0;
        CHAR_TO_NUM32(b, &alone, 1);
        CHAR_TO_NUM32(bytes.data() + 3 * i, &together, 1);
        EXPECT_EQ(alone, rows[i].out);
        EXPECT_EQ(together, rows[i].out);
    }
}
