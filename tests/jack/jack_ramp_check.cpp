// jack_ramp_check.cpp: checks wave files recorded from jack_ramp_client's
// feed ports, for the benchmarks.
//
//   jack_ramp_check [--frames N] FILE.wav...
//
// Each file holds one or more channels of integer PCM (16, 24 or 32 bits) or
// 32-bit float, plain or extensible. A sample is read as the 24-bit value the
// ramp put on the port (integers scaled to 24 bits, floats × 8388608). Every
// channel of every file must then be the same ramp: sample k of each channel
// is (F + k) mod 2^23, where F is the first sample of the first file. So a
// lost, repeated, shifted or corrupted sample anywhere, or one channel out of
// step with the others, is found. With --frames every file must also hold
// exactly N frames.
//
// Prints per file "FILE channels=C frames=N first=F wrong=W" (W: samples off
// the ramp; the first few are named) and at the end "exact" or "not exact".
// Exit status: 0 exact, 1 not exact, 2 a file unreadable or not a wave file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMask = (1u << 23) - 1;

uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Wave {
    int channels = 0, bits = 0;
    bool isFloat = false;
    long dataAt = -1;
    uint64_t dataBytes = 0;
};

bool ReadHeader(FILE* f, Wave* w) {
    unsigned char h[12];
    if (std::fread(h, 1, 12, f) != 12 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0)
        return false;
    unsigned char c[8];
    while (std::fread(c, 1, 8, f) == 8) {
        const uint32_t size = Le32(c + 4);
        if (std::memcmp(c, "fmt ", 4) == 0) {
            std::vector<unsigned char> fmt(size);
            if (size < 16 || std::fread(fmt.data(), 1, size, f) != size) return false;
            uint16_t tag = Le16(&fmt[0]);
            w->channels = Le16(&fmt[2]);
            w->bits = Le16(&fmt[14]);
            if (tag == 0xFFFE && size >= 26) tag = Le16(&fmt[24]);   // extensible: the subformat's tag
            w->isFloat = tag == 3;
            if (!(tag == 1 || tag == 3)) return false;
            if (size & 1) std::fseek(f, 1, SEEK_CUR);
        } else if (std::memcmp(c, "data", 4) == 0) {
            w->dataAt = std::ftell(f);
            w->dataBytes = size;
            // A recorder stopped hard may leave the size unset: take the rest of the file.
            std::fseek(f, 0, SEEK_END);
            const uint64_t rest = static_cast<uint64_t>(std::ftell(f) - w->dataAt);
            if (w->dataBytes == 0 || w->dataBytes == 0xFFFFFFFFu || w->dataBytes > rest) w->dataBytes = rest;
            std::fseek(f, w->dataAt, SEEK_SET);
            return w->channels > 0 && (w->isFloat ? w->bits == 32 : (w->bits == 16 || w->bits == 24 || w->bits == 32));
        } else {
            std::fseek(f, size + (size & 1), SEEK_CUR);
        }
    }
    return false;
}

uint32_t Value(const unsigned char* p, const Wave& w) {
    if (w.isFloat) {
        float x;
        std::memcpy(&x, p, 4);
        return static_cast<uint32_t>(std::lrint(static_cast<double>(x) * 8388608.0)) & kMask;
    }
    int32_t v = 0;
    if (w.bits == 16) v = static_cast<int16_t>(Le16(p)) * 256;
    else if (w.bits == 24) v = static_cast<int32_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
    else v = static_cast<int32_t>(Le32(p)) >> 8;
    return static_cast<uint32_t>(v) & kMask;
}

}  // namespace

int main(int argc, char** argv) {
    long long wantFrames = -1;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--frames") == 0) {
        wantFrames = std::atoll(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: jack_ramp_check [--frames N] FILE.wav...\n");
        return 2;
    }
    bool exact = true, haveStart = false;
    uint32_t start = 0;
    for (int a = first; a < argc; ++a) {
        FILE* f = std::fopen(argv[a], "rb");
        Wave w;
        if (!f || !ReadHeader(f, &w)) {
            std::fprintf(stderr, "%s: not a wave file this checker reads\n", argv[a]);
            if (f) std::fclose(f);
            return 2;
        }
        const int bytes = w.bits / 8, frameBytes = bytes * w.channels;
        const uint64_t frames = w.dataBytes / frameBytes;
        std::vector<unsigned char> buf(static_cast<size_t>(frameBytes) * 65536);
        uint64_t k = 0, wrong = 0;
        int told = 0;
        uint32_t fileFirst = 0;
        while (k < frames) {
            const size_t n = std::fread(buf.data(), frameBytes, 65536, f);
            if (n == 0) break;
            for (size_t i = 0; i < n; ++i, ++k) {
                for (int ch = 0; ch < w.channels; ++ch) {
                    const uint32_t v = Value(&buf[i * frameBytes + ch * bytes], w);
                    if (!haveStart) {
                        start = v;
                        haveStart = true;
                    }
                    if (k == 0 && ch == 0) fileFirst = v;
                    const uint32_t want = static_cast<uint32_t>(start + k) & kMask;
                    if (v != want) {
                        ++wrong;
                        if (told++ < 4)
                            std::fprintf(stderr, "%s: frame %llu channel %d: %u, expected %u\n", argv[a],
                                         static_cast<unsigned long long>(k), ch + 1, v, want);
                    }
                }
            }
        }
        std::fclose(f);
        std::printf("%s channels=%d frames=%llu first=%u wrong=%llu\n", argv[a], w.channels,
                    static_cast<unsigned long long>(frames), fileFirst, static_cast<unsigned long long>(wrong));
        if (wrong > 0 || k != frames) exact = false;
        if (wantFrames >= 0 && static_cast<long long>(frames) != wantFrames) {
            std::fprintf(stderr, "%s: %llu frames, expected %lld\n", argv[a], static_cast<unsigned long long>(frames),
                         wantFrames);
            exact = false;
        }
    }
    std::puts(exact ? "exact" : "not exact");
    return exact ? 0 : 1;
}
