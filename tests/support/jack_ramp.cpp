// jack_ramp.cpp: reading jack_ramp_client's files.
#include "support/jack_ramp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// Parses a recording of cycles and tap samples, then judges whether the samples heard match the
// ramp. ReadRampFile does the parsing for both ReadTap, which flattens one port into timed frames,
// and ReadFeedLog, which keeps only the cycle times. FirstOffRamp compares such frames with the
// ramp and uses Carried to set aside those the feed log does not cover. FeedMissesExplained then
// decides whether the number set aside is acceptable.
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
    // The size test comes first, so that u32 never reads past the end of a short file.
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
        // The samples follow the 8-byte cycle header, 4 bytes each: 2 taps and 256 frames make
        // 2048 bytes. A cycle without its full body is dropped whole, which keeps all taps equally
        // long.
        const size_t body = static_cast<size_t>(file->taps) * c.frames * 4;
        if (bytes.size() - at - 8 < body) {
            file->torn = true;
            break;
        }
        at += 8;
        // Within a cycle the samples lie tap after tap, not interleaved, so each tap's block is
        // appended to its own vector.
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

namespace {
// Whether cycle k of `cycles` has a time that follows the cycle before it.
bool Follows(const std::vector<RampCycle>& cycles, size_t k) {
    // The sum is unsigned 32-bit, so a frame time that wraps past 2^32 still follows.
    return k == 0 || cycles[k].time == cycles[k - 1].time + cycles[k - 1].frames;
}
}  // namespace

std::vector<TapFrame> ReadTap(const std::string& path, int port, long* doubtful) {
    RampFile f;
    std::string error;
    std::vector<TapFrame> out;
    if (doubtful) *doubtful = 0;
    if (!ReadRampFile(path, &f, &error) || port < 1 || port > f.taps) return out;
    const std::vector<int32_t>& v = f.values[port - 1];
    out.reserve(v.size());
    size_t k = 0;
    for (size_t n = 0; n < f.cycles.size(); ++n) {
        const RampCycle& c = f.cycles[n];
        if (doubtful && !Follows(f.cycles, n)) {
            *doubtful += c.frames;
            // The skipped samples are still in v, so k must pass over them to stay in step with
            // the later cycles. With 64-frame cycles at 0, 64, 192 and 256 only the third is left
            // out, as the fourth follows it.
            k += c.frames;
            continue;
        }
        for (uint32_t i = 0; i < c.frames; ++i, ++k) out.push_back({c.time + i, v[k]});
    }
    return out;
}

long FirstTimeGap(const std::vector<TapFrame>& frames) {
    for (size_t k = 1; k < frames.size(); ++k)
        if (frames[k].time != frames[k - 1].time + 1) return static_cast<long>(k);
    return -1;
}

bool ReadFeedLog(const std::string& path, FeedLog* log, std::string* error) {
    RampFile f;
    *log = FeedLog{};
    if (!ReadRampFile(path, &f, error)) return false;
    for (size_t n = 0; n < f.cycles.size(); ++n)
        if (Follows(f.cycles, n)) log->cycles.push_back(f.cycles[n]);
    return true;
}

bool Carried(const FeedLog& log, uint32_t t) {
    // The cycles come in order of their frame times: the last that starts at or before t.
    auto at = std::upper_bound(log.cycles.begin(), log.cycles.end(), t,
                               [](uint32_t time, const RampCycle& c) { return time < c.time; });
    if (at == log.cycles.begin()) return false;
    --at;
    // With 64-frame cycles at 1000 and 1128, t = 1063 is carried, but 1064 falls in the gap.
    return t - at->time < at->frames;
}

long FirstOffRamp(const std::vector<TapFrame>& frames, uint32_t delay, const FeedLog* fed, long* unknown) {
    long first = -1;
    if (unknown) *unknown = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (fed && !Carried(*fed, frames[k].time - delay)) {
            if (unknown) ++*unknown;
            continue;
        }
        // The loop goes on after the first mismatch so that *unknown covers all frames.
        if (first < 0 && frames[k].value != RampValue(frames[k].time - delay)) first = static_cast<long>(k);
    }
    return first;
}

bool FeedMissesExplained(long unknown, size_t frames, long xruns, std::string* why) {
    if (unknown == 0) return true;
    if (xruns <= 0) {
        *why = std::to_string(unknown) + " frames heard where the feed carried nothing, with no server xrun";
        return false;
    }
    // At most a tenth may go unjudged: 10 of 100 pass, 11 do not.
    if (static_cast<size_t>(unknown) * 10 > frames) {
        *why = std::to_string(unknown) + " of " + std::to_string(frames) + " frames heard where the feed carried nothing";
        return false;
    }
    std::printf("[ note     ] %ld frames fell in cycles a client missed or ran late in (%ld server xruns): not judged\n",
                unknown, xruns);
    std::fflush(stdout);
    return true;
}
