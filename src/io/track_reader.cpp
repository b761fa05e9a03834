// track_reader.cpp: a track's blocks read through its read-ahead window.
#include "io/track_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/sample_convert.h"

namespace {
// Fills `window` (capacity `capacity` frames) from frame `first` of the file's
// audio, as far as the file's promised length goes. Frames the file does not
// give (a read error, a file shorter than its header says) are left out.
void FillWindow(std::FILE* f, const WaveAttributes& a, int64_t first, unsigned char* bytes, int32_t capacity,
                ReadWindow* window) {
    const int fd = fileno(f);
    const size_t want = static_cast<size_t>(std::clamp<int64_t>(a.length - first, 0, capacity)) * kBytesPerSample;
    const off_t at = static_cast<off_t>(a.dataStart + kBytesPerSample * first);
    size_t got = 0;
    while (got < want) {
        const ssize_t r = pread(fd, bytes + got, want - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    window->start = first;
    window->frames = static_cast<int32_t>(got / kBytesPerSample);
}
}  // namespace

void ReadTrackBlock(std::FILE* f, const WaveAttributes& a, int64_t readPos, int64_t fileStart, unsigned char* block,
                    unsigned char* windowBytes, int32_t windowCapacity, ReadWindow* window) {
    const int64_t filePos = readPos - fileStart;
    const int64_t lead = filePos < 0 ? std::min<int64_t>(-filePos, kBlockFrames) : 0;
    const int64_t first = filePos + lead;
    const int64_t want = std::clamp<int64_t>(a.length - first, 0, kBlockFrames - lead);
    int64_t got = 0;
    if (want > 0) {
        if (first < window->start || first + want > window->start + window->frames)
            FillWindow(f, a, first, windowBytes, windowCapacity, window);
        got = std::clamp<int64_t>(window->start + window->frames - first, 0, want);
        if (got > 0)
            std::memcpy(block + kBytesPerSample * lead, windowBytes + kBytesPerSample * (first - window->start),
                        static_cast<size_t>(kBytesPerSample * got));
    }
    std::memset(block, 0, static_cast<size_t>(kBytesPerSample * lead));
    const int64_t end = lead + got;
    std::memset(block + kBytesPerSample * end, 0, static_cast<size_t>(kBytesPerSample * (kBlockFrames - end)));
}
