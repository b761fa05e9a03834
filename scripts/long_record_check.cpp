// long_record_check.cpp: makes the inputs of the long recording run and checks its takes.
//
//   long_record_check in   FILE CHANNELS FRAMES      capture input: interleaved 24-bit frames of a pattern
//   long_record_check wave FILE FRAMES               a mono 24-bit track of a ramp
//   long_record_check take FILE CHANNEL FRAMES KIND  KIND = pattern | silence: the take holds exactly FRAMES
//                                                    samples, its header says so, and every sample is right
//
// Built and run by scripts/long_record.sh; reads and writes in large blocks so
// tens of gigabytes pass in minutes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr size_t kBlockFrames = 1 << 16;

// Sample of channel k (0-based) at frame j of the capture input: no two nearby
// frames or channels share a value, so a shift or a swap shows.
inline uint32_t Pattern(uint64_t j, uint32_t k) {
    return uint32_t((j * 2654435761u) ^ (uint64_t(k) * 40503u) ^ (j >> 11)) & 0xffffffu;
}

inline void Put24(unsigned char* p, uint32_t v) {
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
    p[2] = (v >> 16) & 0xff;
}

inline uint32_t Le(const unsigned char* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

int MakeInput(const char* path, uint32_t channels, uint64_t frames) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return std::perror(path), 1;
    std::vector<unsigned char> buf(kBlockFrames * channels * 3);
    for (uint64_t j0 = 0; j0 < frames; j0 += kBlockFrames) {
        const uint64_t n = frames - j0 < kBlockFrames ? frames - j0 : kBlockFrames;
        unsigned char* p = buf.data();
        for (uint64_t j = j0; j < j0 + n; ++j)
            for (uint32_t k = 0; k < channels; ++k, p += 3) Put24(p, Pattern(j, k));
        if (std::fwrite(buf.data(), 1, size_t(p - buf.data()), f) != size_t(p - buf.data())) return std::perror(path), 1;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int MakeWave(const char* path, uint64_t frames) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return std::perror(path), 1;
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0};
    const uint32_t rate = 48000, bytes = uint32_t(frames * 3);
    auto put4 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) h[at + i] = (v >> (8 * i)) & 0xff; };
    put4(4, 36 + bytes);
    put4(24, rate);
    put4(28, rate * 3);
    h[32] = 3;
    h[34] = 24;
    std::memcpy(h + 36, "data", 4);
    put4(40, bytes);
    std::fwrite(h, 1, 44, f);
    std::vector<unsigned char> buf(kBlockFrames * 3);
    for (uint64_t j0 = 0; j0 < frames; j0 += kBlockFrames) {
        const uint64_t n = frames - j0 < kBlockFrames ? frames - j0 : kBlockFrames;
        for (uint64_t j = 0; j < n; ++j) Put24(&buf[j * 3], uint32_t(((j0 + j) * 97) % 6000000));
        std::fwrite(buf.data(), 3, n, f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int CheckTake(const char* path, uint32_t channel, uint64_t frames, const std::string& kind) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return std::perror(path), 1;
    unsigned char h[44];
    if (std::fread(h, 1, 44, f) != 44) return std::fprintf(stderr, "%s: header cut short\n", path), 1;
    std::fseek(f, 0, SEEK_END);
    const uint64_t size = uint64_t(ftello(f));
    std::fseek(f, 44, SEEK_SET);
    const bool header = std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVEfmt ", 8) == 0 &&
                        Le(h + 22, 2) == 1 && Le(h + 34, 2) == 24 && std::memcmp(h + 36, "data", 4) == 0;
    if (!header) return std::fprintf(stderr, "%s: not the 44-byte mono 24-bit header\n", path), 1;
    if (size != 44 + frames * 3)
        return std::fprintf(stderr, "%s: %llu samples, not %llu\n", path, (unsigned long long)((size - 44) / 3),
                            (unsigned long long)frames), 1;
    if (Le(h + 40, 4) != uint32_t(frames * 3) || Le(h + 4, 4) != uint32_t(size - 8))
        return std::fprintf(stderr, "%s: header sizes do not match the file\n", path), 1;
    std::vector<unsigned char> buf(kBlockFrames * 3);
    for (uint64_t j0 = 0; j0 < frames; j0 += kBlockFrames) {
        const uint64_t n = frames - j0 < kBlockFrames ? frames - j0 : kBlockFrames;
        if (std::fread(buf.data(), 3, n, f) != n) return std::fprintf(stderr, "%s: short read\n", path), 1;
        for (uint64_t j = 0; j < n; ++j) {
            const uint32_t want = kind == "pattern" ? Pattern(j0 + j, channel - 1) : 0;
            if (Le(&buf[j * 3], 3) != want)
                return std::fprintf(stderr, "%s: sample %llu is %06x, not %06x\n", path, (unsigned long long)(j0 + j),
                                    Le(&buf[j * 3], 3), want), 1;
        }
    }
    std::fclose(f);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "in" && argc == 5) return MakeInput(argv[2], uint32_t(std::atoi(argv[3])), std::strtoull(argv[4], nullptr, 10));
    if (mode == "wave" && argc == 4) return MakeWave(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (mode == "take" && argc == 6)
        return CheckTake(argv[2], uint32_t(std::atoi(argv[3])), std::strtoull(argv[4], nullptr, 10), argv[5]);
    std::fprintf(stderr, "usage: see the top of long_record_check.cpp\n");
    return 2;
}
