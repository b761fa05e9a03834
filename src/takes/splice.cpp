// splice.cpp: the crossfade of two seams, the in-place overwrite, and the splice of one take into its track.
#include "takes/splice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/sample_convert.h"
#include "io/wave_file.h"
#include "takes/file_edge.h"
#include "takes/take_files.h"

namespace {
// Console texts.
const char* const kMsgNoDataTag = "Data block not found error (%s)\n";
const char* const kMsgBadDestinationStart = "Invalid crossfade for destination file at sample %li (%s)\n";
const char* const kMsgBadSourceStart = "Invalid crossfade for source file at sample %li (%s)\n";
const char* const kMsgBlendWrite = "Can't write the crossfade to %s: %s\n";
const char* const kMsgInsertOpen = "Can't open %s to splice: %s\n";
const char* const kMsgInsertRefused = "Can't splice into %s: %s\n";
const char* const kMsgTempName = "%s is not spliced into %s: tapedeck uses that name for temporary files\n";
const char* const kMsgTrackUnreadable = "%s is not spliced: %s exists but can't be read\n";
const char* const kMsgTrackFormat = "%s is not spliced: %s is not a mono 24 bit file\n";
const char* const kMsgTakeOpen = "%s is not spliced: can't open it: %s\n";
const char* const kMsgSpliced = "%s spliced into %s at %.2f s, %s\n";
const char* const kFadesBoth = "crossfades %.1f ms";
const char* const kFadeHeadOnly = "crossfade %.1f ms at the start, hard cut at the end";
const char* const kFadeTailOnly = "hard cut at the start, crossfade %.1f ms at the end";
const char* const kFadesNone = "hard cuts";
const char* const kProgressSplice = "Splicing %s into %s";

constexpr int32_t kBlendBlock = 1024;                       // samples per crossfade block
constexpr int64_t kSampleBytes = 3;                         // mono 24-bit
constexpr int64_t kDataSizeMax = 2147483647;                // audio bytes one data chunk may hold

// One open file of a blend and where its next block starts.
struct BlendSide {
    int fd = -1;
    int64_t offset = 0;
};

// Reads `count` samples at the side's offset into bytes; samples past the end read as 0.
void ReadBlendBlock(BlendSide* side, unsigned char* bytes, int32_t count) {
    const int64_t want = kSampleBytes * count;
    const int64_t got = ReadAt(side->fd, bytes, want, side->offset);
    if (got < want) std::memset(bytes + got, 0, static_cast<size_t>(want - got));
    side->offset += want;
}

// The blend itself: `count` samples, block by block, appended to `out`.
// 1 = written.
int BlendOpen(BlendSide* first, BlendSide* second, int out, int32_t count) {
    unsigned char a[kBlendBlock * kSampleBytes], b[kBlendBlock * kSampleBytes], o[kBlendBlock * kSampleBytes];
    int32_t x[kBlendBlock], y[kBlendBlock], z[kBlendBlock];
    for (int32_t done = 0; done < count; done += kBlendBlock) {
        const int32_t n = count - done < kBlendBlock ? count - done : kBlendBlock;
        ReadBlendBlock(first, a, n);
        ReadBlendBlock(second, b, n);
        CHAR_TO_NUM32(a, x, static_cast<int>(kSampleBytes), n);
        CHAR_TO_NUM32(b, y, static_cast<int>(kSampleBytes), n);
        for (int32_t k = 0; k < n; ++k) {
            // Equal power: cos^2 + sin^2 = 1 across the whole blend, i = 0 is
            // the first file alone; the last sample is not yet the second alone.
            const double angle = (static_cast<double>(done + k) / static_cast<double>(count)) * kQuarterTurn;
            double s, c;
            sincos(angle, &s, &c);
            const long double v = static_cast<long double>(x[k]) * c + static_cast<long double>(y[k]) * s;
            z[k] = static_cast<int32_t>(v);   // toward zero; |v| <= 1.42 x 2^23 fits
        }
        NUM24MONO_TO_CHAR_LIMIT(z, o, n);
        if (write(out, o, static_cast<size_t>(kSampleBytes * n)) != static_cast<ssize_t>(kSampleBytes * n)) return 0;
    }
    return 1;
}

// Checks the starts against the files and runs the blend. CROSSFADE's result codes.
int CrossfadeOpen(int32_t firstStart, int32_t secondStart, int32_t count, BlendSide* first,
                  BlendSide* second, int out, const char* firstPath, const char* secondPath, const char* outputPath) {
    WaveLayout w1, w2, w3;
    ReadWaveLayout(first->fd, &w1);
    ReadWaveLayout(second->fd, &w2);
    ReadWaveLayout(out, &w3);
    const WaveLayout* layouts[] = {&w1, &w2, &w3};
    const char* const paths[] = {firstPath, secondPath, outputPath};
    for (int k = 0; k < 3; ++k) {
        if (layouts[k]->dataTag < 0) {
            std::printf(kMsgNoDataTag, paths[k]);
            return k + 1;
        }
    }
    first->offset = w1.dataStart + kSampleBytes * firstStart;
    second->offset = w2.dataStart + kSampleBytes * secondStart;
    if (firstStart < 0 || first->offset > w1.size) {
        std::printf(kMsgBadDestinationStart, static_cast<long>(firstStart), firstPath);
        return 1;
    }
    if (secondStart < 0 || second->offset > w2.size) {
        std::printf(kMsgBadSourceStart, static_cast<long>(secondStart), secondPath);
        return 2;
    }
    if (!BlendOpen(first, second, out, count)) {
        std::printf(kMsgBlendWrite, outputPath, std::strerror(errno));
        return 3;
    }
    return 0;
}

// The work of INSERT_FILE on the open files: 1 written in place, 2 written and
// the destination grew, 0 refused.
int InsertOpen(const char* destination, int d, const char* source, int s, int32_t start, int32_t count,
               Progress* progress) {
    WaveLayout wd, ws;
    ReadWaveLayout(d, &wd);
    if (wd.dataTag < 0) ExitNoDataTag(destination);
    ReadWaveLayout(s, &ws);
    if (ws.dataTag < 0) ExitNoDataTag(source);
    if (start < 0) {
        std::printf(kMsgInsertRefused, destination, "the start lies before its first sample");
        return 0;
    }
    int64_t sourceBytes = AudioBytes(ws);
    sourceBytes -= sourceBytes % kSampleBytes;   // whole samples only
    const int64_t bytes = count > 0 ? std::min<int64_t>(kSampleBytes * count, sourceBytes) : 0;
    if (bytes == 0) return 1;
    const int64_t at = wd.dataStart + kSampleBytes * start;
    const int64_t end = at + bytes;
    if (end - wd.dataStart > kDataSizeMax) {
        std::printf(kMsgInsertRefused, destination, "it would be longer than a wave file can be");
        return 0;
    }
    const bool grows = end > wd.size;
    // Reserve the growth first: a full disk refuses the splice before the
    // track's own samples are touched.
    if (grows) {
        const int r = posix_fallocate(d, wd.size, end - wd.size);
        if (r != 0) {
            if (ftruncate(d, wd.size) != 0) {}   // back to the old length; the old audio was not touched
            std::printf(kMsgInsertRefused, destination, std::strerror(r));
            return 0;
        }
    }
    if (progress) progress->total = bytes;
    if (!CopyRange(s, ws.dataStart, d, at, bytes, progress)) {
        std::printf(kMsgInsertRefused, destination, std::strerror(errno));
        if (grows && ftruncate(d, wd.size) != 0) {}
        return 0;
    }
    return grows ? 2 : 1;
}

bool IsTemporaryName(const char* name) {
    const char* const names[] = {kXfadeHead, kXfadeTail, kPadTemp, "temp_data.wav"};
    for (const char* t : names) {
        if (std::strcmp(name, t) == 0) return true;
    }
    return false;
}

// Audio length of the take in samples, or -1 when it can't be opened (reported).
int64_t TakeLength(const char* take) {
    const int fd = open(take, O_RDONLY);
    if (fd < 0) {
        std::printf(kMsgTakeOpen, take, std::strerror(errno));
        return -1;
    }
    WaveLayout w;
    ReadWaveLayout(fd, &w);
    close(fd);
    if (w.dataTag < 0) ExitNoDataTag(take);
    return AudioBytes(w) / kSampleBytes;
}

// 1 when the track is a mono 24-bit file (or shows no format to judge by).
int TrackIsMono24(const char* track) {
    const int fd = open(track, O_RDONLY);
    if (fd < 0) return 0;
    WaveLayout w;
    ReadWaveLayout(fd, &w);
    close(fd);
    return w.channels < 0 || (w.channels == 1 && w.bits == 24);
}
}  // namespace

int CROSSFADE(int32_t firstStart, int32_t secondStart, int32_t count, const char* firstPath,
              const char* secondPath, const char* outputPath) {
    BlendSide first, second;
    first.fd = open(firstPath, O_RDONLY);
    if (first.fd < 0) return 1;
    second.fd = open(secondPath, O_RDONLY);
    if (second.fd < 0) {
        close(first.fd);
        return 2;
    }
    const int out = open(outputPath, O_RDWR | O_APPEND | O_CREAT, 0666);   // read too: its tag is checked
    if (out < 0) {
        close(first.fd);
        close(second.fd);
        return 3;
    }
    int r = CrossfadeOpen(firstStart, secondStart, count, &first, &second, out, firstPath, secondPath, outputPath);
    if (close(out) != 0 && r == 0) r = 3;
    close(first.fd);
    close(second.fd);
    return r;
}

namespace {
// INSERT_FILE with the copy counted on *progress (nullptr: not counted).
int InsertCounted(const char* destination, const char* source, int32_t start, int32_t count, Progress* progress) {
    const int d = open(destination, O_RDWR);
    if (d < 0) {
        std::printf(kMsgInsertOpen, destination, std::strerror(errno));
        return 0;
    }
    const int s = open(source, O_RDONLY);
    if (s < 0) {
        std::printf(kMsgInsertOpen, source, std::strerror(errno));
        close(d);
        return 0;
    }
    int r = InsertOpen(destination, d, source, s, start, count, progress);
    if (close(d) != 0 && r != 0) {
        std::printf(kMsgInsertRefused, destination, std::strerror(errno));
        r = 0;
    }
    close(s);
    // The data size follows the audio only after it has grown.
    if (r == 2) r = FIX_SIZE(destination) ? 1 : 0;
    return r;
}

double Seconds(int32_t samples, uint32_t rate) { return rate ? static_cast<double>(samples) / rate : 0.0; }

// The one line that tells where the take went and how its seams were made.
void SaySpliced(const char* track, const char* take, int32_t s, int32_t fade, uint32_t rate, int head, int tail) {
    const double ms = 1000.0 * Seconds(fade, rate);
    char seams[96];
    if (fade <= 0 || (!head && !tail)) {
        std::snprintf(seams, sizeof seams, "%s", kFadesNone);
    } else if (head && tail) {
        std::snprintf(seams, sizeof seams, kFadesBoth, ms);
    } else {
        std::snprintf(seams, sizeof seams, head ? kFadeHeadOnly : kFadeTailOnly, ms);
    }
    std::printf(kMsgSpliced, take, track, Seconds(s, rate), seams);
}
}  // namespace

int INSERT_FILE(const char* destination, const char* source, int32_t start, int32_t count) {
    return InsertCounted(destination, source, start, count, nullptr);
}

int SpliceTake(const char* track, const char* take, int32_t s, int32_t fade, uint32_t rate) {
    if (IsTemporaryName(track) || IsTemporaryName(take)) {
        std::printf(kMsgTempName, take, track);
        return 0;
    }
    if (!FileReadable(track)) {
        if (NameExists(track)) {
            std::printf(kMsgTrackUnreadable, take, track);
            return 0;
        }
        // No track yet: the take, padded to the time line, becomes it.
        if (!PadTelling(take, s, rate)) return 0;
        return RenameNoReplace(take, track);
    }
    if (!TrackIsMono24(track)) {
        std::printf(kMsgTrackFormat, take, track);
        return 0;
    }
    const int64_t len64 = TakeLength(take);
    if (len64 < 0) return 0;
    const int32_t len = len64 > kDataSizeMax / kSampleBytes ? static_cast<int32_t>(kDataSizeMax / kSampleBytes)
                                                             : static_cast<int32_t>(len64);
    char what[600];
    std::snprintf(what, sizeof what, kProgressSplice, take, track);
    Progress progress;
    StartProgress(&progress, what, 0, kTakeProgressAfterSeconds);
    if (fade <= 0) {
        const int ok = InsertCounted(track, take, s, len, &progress);
        EndProgress(&progress);
        if (ok) SaySpliced(track, take, s, fade, rate, 0, 0);
        return ok;
    }

    //  track  ....old....|\ fade out      old under take    /|....old....   head blend: track from s, take from 0
    //  take              |/ fade in  ......new.......  out \|               tail blend: take from len-fade,
    //                    s          s+fade     s+len-fade   s+len             track from s+len-fade
    // Both blends are computed from the files as they are, before any write.
    MAKE_HEADER(kXfadeHead, static_cast<int32_t>(rate), 24, fade, 1);
    MAKE_HEADER(kXfadeTail, static_cast<int32_t>(rate), 24, fade, 1);
    const int64_t tailTrack = static_cast<int64_t>(s) + len - fade;
    const int r1 = CROSSFADE(s, 0, fade, track, take, kXfadeHead);
    const int r2 = tailTrack > kDataSizeMax / kSampleBytes
                       ? 2
                       : CROSSFADE(len - fade, static_cast<int32_t>(tailTrack), fade, take, track, kXfadeTail);
    // The take goes in whole first, then the blended seams over its ends; a
    // refused seam stays a hard cut. The take file itself is left as recorded.
    const int ok = InsertCounted(track, take, s, len, &progress);
    EndProgress(&progress);
    const int head = ok && r1 == 0 && INSERT_FILE(track, kXfadeHead, s, fade);
    const int tail = ok && r2 == 0 && INSERT_FILE(track, kXfadeTail, static_cast<int32_t>(tailTrack), fade);
    std::remove(kXfadeHead);
    std::remove(kXfadeTail);
    if (ok) SaySpliced(track, take, s, fade, rate, head, tail);
    return ok;
}
