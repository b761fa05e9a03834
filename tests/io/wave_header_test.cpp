// wave_header_test.cpp: the tag scan, the 44-byte header and field reading, on byte arrays.
#include "io/wave_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io_scratch.h"

namespace {
// Copies by iterator, so zero bytes inside the string are kept.
std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// A zeroed buffer of `size` bytes with `tag` written at each of `offsets`.
std::vector<unsigned char> WithTags(size_t size, const char* tag, std::vector<size_t> offsets) {
    // The zero fill lets `tag` match only where an offset put it.
    std::vector<unsigned char> b(size, 0);
    for (size_t at : offsets)   // a tag cut by the end keeps only the bytes that fit
        for (size_t k = 0; k < std::strlen(tag) && at + k < size; ++k) b[at + k] = static_cast<unsigned char>(tag[k]);
    return b;
}

struct ScanRow {
    const char* name;
    size_t size;
    std::vector<size_t> offsets;
    int32_t found;
};

TEST(IoWaveTagScan, EvenOffsetsTwoToOneHundredTwentyEightKiBFirstMatchWins) {
    // At offset 40 a 42-byte buffer holds only "da", while 44 bytes hold the whole tag, since 40 +
    // 4 = 44. Offsets are written in the order given, so {40, 12} shows that the lowest match
    // counts, not the first one written.
    const ScanRow rows[] = {
        {"offset 0 is never tried", 64, {0}, -1},
        {"offset 2 is the first tried", 64, {2}, 2},
        {"odd offset is not found", 64, {37}, -1},
        {"first even match wins", 64, {40, 12}, 12},
        {"odd before even: even wins", 64, {11, 20}, 20},
        {"last offset tried", kHeadReadBytes, {131072}, 131072},
        {"beyond the last offset", kHeadReadBytes, {131074}, -1},
        {"tag cut by the end of the bytes", 42, {40}, -1},
        {"tag ending at the last byte", 44, {40}, 40},
    };
    for (const ScanRow& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<unsigned char> b = WithTags(r.size, "data", r.offsets);
        EXPECT_EQ(FindTag(b.data(), b.size(), "data", 4), r.found);
        EXPECT_EQ(FindDataTag(b.data(), b.size()), r.found);
    }
}

TEST(IoWaveHeader, MonoZeroFramesHeaderBytes) {
    unsigned char h[kHeaderBytes];
    BuildHeader(h, 44100, 24, 0, 1);
    // The RIFF size leaves out its own tag and size field, so a header without data says 44 - 8 =
    // 36. A mono 24-bit frame is 3 bytes, hence 3 * 44100 bytes per second.
    const std::string expect = std::string("RIFF") + Le(36, 4) + "WAVE" + "fmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) +
                               Le(44100, 4) + Le(3 * 44100, 4) + Le(3, 2) + Le(24, 2) + "data" + Le(0, 4);
    // The length is passed because the header holds zero bytes, where a plain C string would end.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h), kHeaderBytes), expect);
}

TEST(IoWaveHeader, StereoHeaderBytes) {
    unsigned char h[kHeaderBytes];
    BuildHeader(h, 48000, 24, 1000, 2);
    // 1,000 frames x 2 channels x 3 bytes = 6,000 data bytes.
    const std::string expect = std::string("RIFF") + Le(6000 + 36, 4) + "WAVE" + "fmt " + Le(16, 4) + Le(1, 2) +
                               Le(2, 2) + Le(48000, 4) + Le(6 * 48000, 4) + Le(6, 2) + Le(24, 2) + "data" +
                               Le(6000, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h), kHeaderBytes), expect);
}

struct SizeRow {
    int32_t frames;
    uint32_t channels;
    uint32_t dataSize;
};

TEST(IoWaveHeader, DataSizeNeverWrapsOrGoesNegative) {
    // 2,147,483,647 x 3 = 6,442,450,941 is more than 32 bits hold, so the size stops at
    // 4,294,967,259.
    const SizeRow rows[] = {
        {-5, 1, 0},                                  // a negative plan claims nothing
        {715827882, 1, 2147483646u},                 // the longest mono file the model holds
        {2147483647, 1, 4294967295u - 36},           // held where the RIFF size still fits
        {2147483647, 2, 4294967295u - 36},
    };
    for (const SizeRow& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.frames << " frames x " << r.channels);
        unsigned char h[kHeaderBytes];
        BuildHeader(h, 44100, 24, r.frames, r.channels);
        const std::string s(reinterpret_cast<char*>(h), kHeaderBytes);
        EXPECT_EQ(Field32(s, 40), r.dataSize);
        // In the capped rows the sum is 4,294,967,295, the largest 32-bit value, so it does not
        // wrap either.
        EXPECT_EQ(Field32(s, 4), r.dataSize + 36);
    }
}

// The pure reader on bytes: fields at fixed distances from the tags.
TEST(IoWaveParse, ReadsFieldsFromTheTags) {
    // 30 data bytes make 10 mono frames of 3 bytes. They start after 12 bytes of RIFF head, 24 of
    // "fmt " chunk and 8 of data chunk head: 44.
    const std::string file = Riff(Chunk("fmt ", FmtBody(1, 24, 96000)) + Chunk("data", std::string(30, '\1')));
    const std::vector<unsigned char> b = Bytes(file);
    WaveAttributes a;
    ASSERT_EQ(ParseWaveHead(b.data(), b.size(), int64_t(b.size()), &a), kWaveUsable);
    EXPECT_EQ(a.dataStart, 44);
    EXPECT_EQ(a.length, 10);
}

// `fileSize` is passed apart from the bytes, so files of several GiB are tested with a short head
// in memory.
struct LimitRow {
    const char* name;
    uint32_t headerData;
    int64_t fileSize;
    WaveVerdict verdict;
    int32_t length;
};

// Usable data must end within the first 2,147,483,647 bytes of the file.
TEST(IoWaveParse, LengthsAtTheTwoGigabyteLimit) {
    // The smaller of the header's size and the bytes left in the file sets the length: 344 - 44 =
    // 300 bytes give 100 frames. 2,147,483,601 + 44 is inside the limit, 2,147,483,604 + 44 =
    // 2,147,483,648 is one past it. A 40-byte file ends before byte 44, which must give 0 and not
    // a negative length.
    const LimitRow rows[] = {
        {"header claims 4 GiB, file is small", 0xFFFFFFFFu, 44 + 300, kWaveUsable, 100},
        {"file at the limit", 0xFFFFFFFFu, 2147483647, kWaveUsable, (2147483647 - 44) / 3},
        {"file beyond the limit, header too", 0xFFFFFFFFu, 2147483647 + int64_t(44), kWaveTooLong, 0},
        {"header at the limit, file longer", 2147483601u, int64_t(1) << 33, kWaveUsable, 2147483601 / 3},
        {"header beyond the limit, file longer", 2147483604u, int64_t(1) << 33, kWaveTooLong, 0},
        {"file ends inside the data chunk head", 300, 40, kWaveUsable, 0},
    };
    for (const LimitRow& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string head = Riff(Chunk("fmt ", FmtBody(1, 24, 44100))) + "data" + Le(r.headerData, 4);
        const std::vector<unsigned char> b = Bytes(head);
        WaveAttributes a;
        // A marker value: a rejected head must leave the caller's length as it was.
        a.length = -99;
        EXPECT_EQ(ParseWaveHead(b.data(), b.size(), r.fileSize, &a), r.verdict);
        EXPECT_EQ(a.length, r.verdict == kWaveUsable ? r.length : -99);
    }
}

// A "fmt" tag found near the end of what was read: fields past the bytes read are 0.
TEST(IoWaveParse, FieldsPastTheEndReadAsZero) {
    // These are 16 bytes with "fmt " at offset 12, so the channel count, 10 bytes after the tag,
    // would lie at 22. It reads as 0, which is not one channel, hence the verdict.
    const std::vector<unsigned char> b = Bytes(std::string("RIFF") + Le(100, 4) + "WAVE" + "fmt ");
    WaveAttributes a;
    a.length = 77;
    EXPECT_EQ(ParseWaveHead(b.data(), b.size(), int64_t(b.size()), &a), kWaveNotMono);
    EXPECT_EQ(a.length, 77);
}
}  // namespace
