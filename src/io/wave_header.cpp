// wave_header.cpp: tag scan, the 44-byte header and the reading of header fields from bytes.
#include "io/wave_header.h"

#include <cstring>

#include "core/bytes.h"
#include "core/limits.h"

namespace {
constexpr char kRiffTag[] = "RIFF";
constexpr char kWaveTag[] = "WAVE";
constexpr char kFmtTag[] = "fmt ";
constexpr char kDataTag[] = "data";
constexpr int kTagBytes = 4;
constexpr int kFmtMatchBytes = 3;          // the format chunk is found by "fmt" alone
constexpr uint32_t kFmtChunkBytes = 16;
constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kHeaderAfterRiffSize = kHeaderBytes - kRiffHeadBytes;   // 36: RIFF size = data size + 36
// Leaves room for the 36 added back when the RIFF size is stored, so at the cap that sum is
// exactly 0xFFFFFFFF and doesn't wrap.
constexpr uint64_t kMaxDataSizeField = 0xFFFFFFFFull - kHeaderAfterRiffSize;

// Copies up to `width` bytes of a field at `at`; bytes past the end of what was read are 0.
void FieldBytes(const unsigned char* head, size_t n, size_t at, int width, unsigned char* b) {
    for (int k = 0; k < width; ++k) b[k] = (at + k < n) ? head[at + k] : 0;
}
uint32_t Field2(const unsigned char* head, size_t n, size_t at) {
    unsigned char b[2];
    FieldBytes(head, n, at, 2, b);
    return Assem2(b);
}
uint32_t Field4(const unsigned char* head, size_t n, size_t at) {
    unsigned char b[4];
    FieldBytes(head, n, at, 4, b);
    return Assem4(b);
}
}  // namespace

// Compares raw bytes from the start of the head and follows no chunk sizes, so the format and data
// tags are found independently of each other.
int32_t FindTag(const unsigned char* head, size_t n, const char* tag, int len) {
    for (int32_t at = kTagScanFirst; at <= kTagScanLast; at += 2) {
        // Offsets only grow, so once the tag doesn't fit, no later offset can. With n = 44 and a
        // 4-byte tag, 40 is the last offset compared.
        if (size_t(at) + size_t(len) > n) return -1;   // past the end of a short file: no match
        if (std::memcmp(head + at, tag, size_t(len)) == 0) return at;
    }
    return -1;
}

int32_t FindDataTag(const unsigned char* head, size_t n) { return FindTag(head, n, kDataTag, kTagBytes); }

void BuildHeader(unsigned char* h, uint32_t rate, uint32_t bits, int32_t frames, uint32_t channels) {
    const uint64_t bytesPerSample = bits / 8;
    // Computed in 64 bits so the cap sees the true size: 2,147,483,647 frames of 24-bit stereo
    // need 12,884,901,882 bytes, which 32 bits would wrap.
    const uint64_t wanted = bytesPerSample * uint64_t(frames < 0 ? 0 : frames) * channels;
    const uint32_t dataSize = uint32_t(wanted > kMaxDataSizeField ? kMaxDataSizeField : wanted);
    const uint32_t byteRate = uint32_t(bytesPerSample) * rate * channels;
    const uint32_t blockAlign = (bits * channels) / 8;

    std::memcpy(h + 0, kRiffTag, kTagBytes);
    Decon4(dataSize + kHeaderAfterRiffSize, h + 4);
    std::memcpy(h + 8, kWaveTag, kTagBytes);
    std::memcpy(h + 12, kFmtTag, kTagBytes);
    Decon4(kFmtChunkBytes, h + 16);
    Decon2(kFormatPcm, h + 20);
    Decon2(channels, h + 22);
    Decon4(rate, h + 24);
    Decon4(byteRate, h + 28);
    Decon2(blockAlign, h + 32);
    Decon2(bits, h + 34);
    std::memcpy(h + 36, kDataTag, kTagBytes);
    Decon4(dataSize, h + 40);
}

WaveVerdict ParseWaveHead(const unsigned char* head, size_t n, int64_t fileSize, WaveAttributes* out) {
    const int32_t p = FindTag(head, n, kFmtTag, kFmtMatchBytes);
    if (p < 0) return kWaveNoFormat;
    // A tag too close to the end of the head yields 0 channels here and is refused as not mono.
    const int32_t channels = int32_t(Field2(head, n, size_t(p) + kFmtChannelsAt));
    if (channels != 1) return kWaveNotMono;
    const int32_t bits = int32_t(Field2(head, n, size_t(p) + kFmtBitsAt));
    if (bits != kSampleBits) return kWaveNot24Bit;
    const int32_t q = FindDataTag(head, n);
    if (q < 0) return kWaveNoData;

    const int64_t dataStart = int64_t(q) + kDataSamplesAt;
    const int64_t headerBytes = int64_t(Field4(head, n, size_t(q) + kDataSizeAt));
    // Uses the real file size, not n, since the samples usually run far past the head.
    int64_t fileBytes = fileSize - dataStart;
    if (fileBytes < 0) fileBytes = 0;   // the file ends inside the data chunk head
    const int64_t frameBytes = int64_t(kBytesPerSample) * channels;
    const int64_t headerLength = headerBytes / frameBytes;
    const int64_t fileLength = fileBytes / frameBytes;
    // Both divisions drop a partial frame. With samples starting at 44, a 1,044-byte file and a
    // header size of 900 give min(333, 300) = 300. A header size of 0 gives a usable file of
    // length 0.
    const int64_t length = fileLength < headerLength ? fileLength : headerLength;
    // Must precede the narrowing to 32 bits below. It measures only the usable samples, so extra
    // bytes after them don't cause a refusal.
    if (dataStart + length * frameBytes > kMaxWaveFileBytes) return kWaveTooLong;

    out->sampleRate = int32_t(Field4(head, n, size_t(p) + kFmtRateAt));
    out->dataStart = int32_t(dataStart);
    out->length = int32_t(length);
    return kWaveUsable;
}

int ReadLayoutHead(const unsigned char* head, size_t n, int64_t fileSize, WaveLayout* out) {
    WaveLayout w;
    w.size = fileSize;
    // Scanned separately because ParseWaveHead returns before looking for the data tag when the
    // format is refused.
    w.dataTag = FindDataTag(head, n);
    w.dataStart = w.dataTag >= 0 ? w.dataTag + kDataSamplesAt : -1;
    WaveAttributes a;
    w.verdict = ParseWaveHead(head, n, fileSize, &a);
    *out = w;
    const int32_t p = FindTag(head, n, kFmtTag, kFmtMatchBytes);
    // The bits field is the furthest one read after the format tag, so its end covers channels and
    // rate too. With tags at 12 and 36, n = 44 settles it and n = 43 doesn't; *out is filled
    // either way.
    return p >= 0 && size_t(p) + kFmtBitsAt + 2 <= n && w.dataTag >= 0 && size_t(w.dataStart) <= n;
}
