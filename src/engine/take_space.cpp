// take_space.cpp: size checks of a recording before it rolls.
#include "engine/take_space.h"

#include <sys/statvfs.h>

#include <cstdio>

#include "core/limits.h"
#include "io/sample_convert.h"
#include "io/wave_file.h"

namespace {
const char* const kMsgTakeTooLong =
    "A take of %lld samples would pass the 2,147,483,647-byte wave file limit; recording refused.\n";
const char* const kMsgDiskShort = "Disk space for %.1f seconds of this recording only; recording anyway.\n";
}  // namespace

int64_t PlannedTakeBytes(int takes, int64_t frames) {
    if (takes <= 0) return 0;
    return static_cast<int64_t>(takes) * (frames * kBytesPerSample + kHeaderBytes);
}

// PrepareTakes refuses the recording when this returns 0, but ignores the result of CheckTakeRoom,
// whose message is only a warning.
int TakeFitsWaveLimit(int64_t frames) {
    if (frames * kBytesPerSample <= kMaxWaveFileBytes) return 1;
    std::printf(kMsgTakeTooLong, static_cast<long long>(frames));
    return 0;
}

double SecondsThatFit(uint64_t freeBytes, int takes, uint32_t sampleRate) {
    if (takes <= 0 || sampleRate == 0) return 0.0;
    const uint64_t headers = static_cast<uint64_t>(takes) * kHeaderBytes;
    // Must come before the subtraction below: both values are unsigned, so a smaller freeBytes
    // would wrap to a huge count.
    if (freeBytes <= headers) return 0.0;
    // One frame costs a sample in every take, and the integer division drops a frame that not all
    // takes could hold: room for 11 samples over 2 takes gives 5 frames.
    const double frames = static_cast<double>((freeBytes - headers) / (static_cast<uint64_t>(takes) * kBytesPerSample));
    return frames / sampleRate;
}

int CheckTakeRoom(const char* directory, int takes, int64_t frames, uint32_t sampleRate) {
    struct statvfs fs;
    // fs is filled only when statvfs succeeds, so a failure returns before it is read.
    if (takes <= 0 || statvfs(directory, &fs) != 0) return 1;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
    const uint64_t freeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    if (static_cast<uint64_t>(PlannedTakeBytes(takes, frames)) <= freeBytes) return 1;
    std::printf(kMsgDiskShort, SecondsThatFit(freeBytes, takes, sampleRate));
    std::fflush(stdout);
    return 0;
}
