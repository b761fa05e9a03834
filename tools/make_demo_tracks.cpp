// make_demo_tracks.cpp: writes the short mono 24-bit tone tracks of the demo project.
//
// Usage: make_demo_tracks DIR RATE SECONDS NAME=HZ ...
// Each track is a sine tone at -12 dBFS with short fades, written with tapedeck's
// own header writer and sample packing; HZ 0 writes silence.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/limits.h"
#include "io/sample_convert.h"
#include "io/wave_file.h"

namespace {

constexpr double kLevel = 0.25;          // -12 dBFS
constexpr double kFadeSeconds = 0.05;
constexpr double kTwoPi = 6.283185307179586;

int WriteTone(const std::string& path, int rate, int frames, double hz) {
    if (!MAKE_HEADER(path.c_str(), rate, kSampleBits, frames, 1)) return 0;
    std::vector<int32_t> values(static_cast<size_t>(frames));
    const double fade = kFadeSeconds * rate;
    for (int n = 0; n < frames; n++) {
        double gain = kLevel;
        if (n < fade) gain *= n / fade;
        if (frames - n < fade) gain *= (frames - n) / fade;
        const double s = gain * kSample24Max * std::sin(kTwoPi * hz * n / rate);
        values[static_cast<size_t>(n)] = static_cast<int32_t>(std::lround(s));
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(frames) * kBytesPerSample);
    NUM24MONO_TO_CHAR_LIMIT(values.data(), bytes.data(), frames);
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return 0;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (std::fclose(f) == 0 && ok) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DIR RATE SECONDS NAME=HZ ...\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int rate = std::atoi(argv[2]);
    const int frames = static_cast<int>(std::atof(argv[3]) * rate);
    for (int a = 4; a < argc; a++) {
        const std::string track = argv[a];
        const size_t eq = track.find('=');
        if (eq == std::string::npos) continue;
        const std::string path = dir + "/" + track.substr(0, eq);
        if (!WriteTone(path, rate, frames, std::atof(track.c_str() + eq + 1))) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
