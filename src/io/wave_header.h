// wave_header.h: the pure part of wave header work: tag scan, header bytes, field reading.
//
// Nothing here touches a file. The file edge (wave_file.cpp) reads the first
// kHeadReadBytes of a file once and hands them here, so tests can feed byte arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/wave_file.h"

// Tags are looked for at every even offset from 2 up to and including 128 KiB;
// offset 0 (the "RIFF" tag) is never tried. The first match wins.
constexpr int32_t kTagScanFirst = 2;
constexpr int32_t kTagScanLast = 131072;

// Field distances from the "fmt" tag and from the "data" tag.
constexpr int32_t kFmtChannelsAt = 10;   // 2 bytes
constexpr int32_t kFmtRateAt = 12;       // 4 bytes
constexpr int32_t kFmtBitsAt = 22;       // 2 bytes
constexpr int32_t kDataSizeAt = 4;       // 4 bytes
constexpr int32_t kDataSamplesAt = 8;    // the first sample follows the 8-byte chunk head
constexpr int32_t kRiffSizeAt = 4;       // 4 bytes: file size - 8
constexpr int32_t kRiffHeadBytes = 8;    // "RIFF" and the RIFF size are not counted in it

// Enough of the file for every tag the scan can find and every field read
// after it: the bits field of a "fmt" tag at the last scanned offset ends here.
constexpr size_t kHeadReadBytes = size_t(kTagScanLast) + kFmtBitsAt + 2;   // 131,096

// Offset of the first match of the `len` bytes of `tag` at an even offset
// kTagScanFirst … kTagScanLast inside head[0 … n); -1 when none matches.
int32_t FindTag(const unsigned char* head, size_t n, const char* tag, int len);

// Offset of the "data" tag (the same scan), -1 when none.
int32_t FindDataTag(const unsigned char* head, size_t n);

// Fills the 44-byte header tapedeck writes. Data size = bits/8 × frames × channels;
// a negative frame count counts as 0, and a size beyond what the 32-bit RIFF size
// can carry is held at 4,294,967,259 (readers take the shorter of header and file).
void BuildHeader(unsigned char* h, uint32_t rate, uint32_t bits, int32_t frames, uint32_t channels);

// Why a file was refused, in the order the checks run: a stereo 16-bit file is
// refused as not mono before its bits are looked at.
enum WaveVerdict : int32_t {
    kWaveUsable = 1,
    kWaveNoFormat = 2,   // no "fmt" tag within the scanned offsets
    kWaveNotMono = 3,
    kWaveNot24Bit = 4,
    kWaveNoData = 5,     // no "data" tag within the scanned offsets
    kWaveTooLong = 6,    // usable data reaches beyond kMaxWaveFileBytes
};

// Reads the header fields of a file of `fileSize` bytes whose first `n` bytes are
// in head. Bytes beyond n read as 0. On kWaveUsable *out holds all six fields
// (length = the shorter of header and file, never negative); otherwise *out
// is untouched.
WaveVerdict ParseWaveHead(const unsigned char* head, size_t n, int64_t fileSize, WaveAttributes* out);

// The header as the steps that move audio bytes see it (pad, copy, splice):
// where the "data" tag lies whatever the format, and ParseWaveHead's verdict.
struct WaveLayout {
    int64_t dataTag = -1;     // offset of the "data" tag, -1 when there is none
    int64_t dataStart = -1;   // dataTag + 8: where sample 0 lies
    WaveVerdict verdict = kWaveNoFormat;
    int64_t size = -1;        // file size in bytes
};

// Fills *out from the first n bytes of a file of `fileSize` bytes. 1 = those
// bytes settle it (both tags found, with every field read after them inside
// the n bytes), 0 = a longer head of the same file may find more.
int ReadLayoutHead(const unsigned char* head, size_t n, int64_t fileSize, WaveLayout* out);
