// jack_ramp.cpp: reading jack_ramp_client's tap file.
#include "support/jack_ramp.h"

#include <cstring>
#include <fstream>
#include <iterator>

bool ReadRampFile(const std::string& path, RampFile* file, std::string* error) {
    *file = RampFile{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open";
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (bytes.size() < 16 || bytes.compare(0, 4, "TDRP") != 0 || u32(4) != 1) {
        *error = path + ": not a ramp client file";
        return false;
    }
    file->taps = static_cast<int>(u32(8));
    file->rate = u32(12);
    file->values.assign(file->taps, {});
    size_t at = 16;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) {
            file->torn = true;
            break;
        }
        const RampCycle c{u32(at), u32(at + 4)};
        const size_t body = static_cast<size_t>(file->taps) * c.frames * 4;
        if (bytes.size() - at - 8 < body) {
            file->torn = true;
            break;
        }
        at += 8;
        for (int t = 0; t < file->taps; ++t) {
            std::vector<int32_t>& v = file->values[t];
            const size_t old = v.size();
            v.resize(old + c.frames);
            std::memcpy(v.data() + old, bytes.data() + at, static_cast<size_t>(c.frames) * 4);
            at += static_cast<size_t>(c.frames) * 4;
        }
        file->cycles.push_back(c);
    }
    return true;
}

std::vector<TapFrame> ReadTap(const std::string& path, int port) {
    RampFile f;
    std::string error;
    std::vector<TapFrame> out;
    if (!ReadRampFile(path, &f, &error) || port < 1 || port > f.taps) return out;
    const std::vector<int32_t>& v = f.values[port - 1];
    out.reserve(v.size());
    size_t k = 0;
    for (const RampCycle& c : f.cycles)
        for (uint32_t i = 0; i < c.frames; ++i, ++k) out.push_back({c.time + i, v[k]});
    return out;
}

long FirstTimeGap(const std::vector<TapFrame>& frames) {
    for (size_t k = 1; k < frames.size(); ++k)
        if (frames[k].time != frames[k - 1].time + 1) return static_cast<long>(k);
    return -1;
}

long FirstOffRamp(const std::vector<TapFrame>& frames, uint32_t delay) {
    for (size_t k = 0; k < frames.size(); ++k)
        if (frames[k].value != RampValue(frames[k].time - delay)) return static_cast<long>(k);
    return -1;
}
