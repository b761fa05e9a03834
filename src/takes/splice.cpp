// splice.cpp: the crossfade of two seams, the in-place overwrite, and the splice of one take into its track.
#include "takes/splice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/limits.h"
#include "core/regular_file.h"
#include "io/sample_convert.h"
#include "io/wave_file.h"
#include "takes/file_edge.h"
#include "takes/take_files.h"
#include "takes/take_journal.h"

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
const char* const kMsgFadeShortened =
    "The %i-sample crossfade into %s is cut to %i samples in and %i out to fit the take (%i samples) and the track\n";
const char* const kMsgNotKept = "%s is not spliced: the audio of %s it would overwrite can't be kept: %s\n";
const char* const kMsgSpliced = "%s spliced into %s at %.2f s, %s\n";
const char* const kFadesBoth = "crossfades %.1f ms";
const char* const kFadeHeadOnly = "crossfade %.1f ms at the start, hard cut at the end";
const char* const kFadeTailOnly = "hard cut at the start, crossfade %.1f ms at the end";
const char* const kFadesNone = "hard cuts";
const char* const kProgressSplice = "Splicing %s into %s";

constexpr int32_t kBlendBlock = 1024;                       // samples per crossfade block

// One open file of a blend and where its next block starts.
struct BlendSide {
    int fd = -1;
    int64_t offset = 0;
};

// Reads `count` samples at the side's offset into bytes; samples past the end read as 0.
void ReadBlendBlock(BlendSide* side, unsigned char* bytes, int32_t count) {
    const int64_t want = int64_t{kBytesPerSample} * count;
    const int64_t got = ReadAt(side->fd, bytes, want, side->offset);
    if (got < want) std::memset(bytes + got, 0, static_cast<size_t>(want - got));
    side->offset += want;
}

// The blend itself: `count` samples, block by block, appended to `out`.
// 1 = written.
int BlendOpen(BlendSide* first, BlendSide* second, int out, int32_t count) {
    unsigned char a[kBlendBlock * kBytesPerSample], b[kBlendBlock * kBytesPerSample], o[kBlendBlock * kBytesPerSample];
    int32_t x[kBlendBlock], y[kBlendBlock], z[kBlendBlock];
    for (int32_t done = 0; done < count; done += kBlendBlock) {
        const int32_t n = count - done < kBlendBlock ? count - done : kBlendBlock;
        ReadBlendBlock(first, a, n);
        ReadBlendBlock(second, b, n);
        CHAR_TO_NUM32(a, x, n);
        CHAR_TO_NUM32(b, y, n);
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
        const size_t bytes = static_cast<size_t>(n) * kBytesPerSample;
        if (write(out, o, bytes) != static_cast<ssize_t>(bytes)) return 0;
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
    first->offset = w1.dataStart + int64_t{kBytesPerSample} * firstStart;
    second->offset = w2.dataStart + int64_t{kBytesPerSample} * secondStart;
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
    sourceBytes -= sourceBytes % kBytesPerSample;   // whole samples only
    const int64_t bytes = count > 0 ? std::min<int64_t>(int64_t{kBytesPerSample} * count, sourceBytes) : 0;
    if (bytes == 0) return 1;
    const int64_t at = wd.dataStart + int64_t{kBytesPerSample} * start;
    const int64_t end = at + bytes;
    if (end - wd.dataStart > kMaxWaveFileBytes) {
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
    const int fd = OpenRegular(take, O_RDONLY);
    if (fd < 0) {
        if (fd != kNotRegularFile) std::printf(kMsgTakeOpen, take, std::strerror(errno));
        return -1;
    }
    WaveLayout w;
    ReadWaveLayout(fd, &w);
    close(fd);
    if (w.dataTag < 0) ExitNoDataTag(take);
    return AudioBytes(w) / kBytesPerSample;
}

// Keeps the track's header and the span the splice of `len` samples at `s`
// overwrites (the take and both crossfades lie within it), so that a kill in
// the middle of the splice can be undone at the next start. 1 = kept, or the
// track has no data tag (the splice then ends the program before any write).
int KeepTrackSpan(const char* track, const char* take, int32_t s, int32_t len) {
    const int fd = OpenRegular(track, O_RDONLY);
    if (fd < 0) {
        std::printf(kMsgNotKept, take, track, std::strerror(errno));
        return 0;
    }
    WaveLayout w;
    ReadWaveLayout(fd, &w);
    int kept = 1;
    if (w.dataTag >= 0) kept = KeepSplicedSpan(track, fd, w.dataStart, w.dataStart + kBytesPerSample * s, kBytesPerSample * len);
    const int err = errno;
    close(fd);
    if (!kept) std::printf(kMsgNotKept, take, track, std::strerror(err ? err : EIO));
    return kept;
}

// 1 when the track is a mono 24-bit file, judged as GET_ATTRIBUTES judges it;
// *samples is then its audio length.
int TrackIsMono24(const char* track, int64_t* samples) {
    const int fd = OpenRegular(track, O_RDONLY);
    if (fd < 0) return 0;
    WaveLayout w;
    ReadWaveLayout(fd, &w);
    close(fd);
    *samples = AudioBytes(w) / kBytesPerSample;
    return w.verdict != kWaveNoFormat && w.verdict != kWaveNotMono && w.verdict != kWaveNot24Bit;
}
}  // namespace

int CROSSFADE(int32_t firstStart, int32_t secondStart, int32_t count, const char* firstPath,
              const char* secondPath, const char* outputPath) {
    BlendSide first, second;
    first.fd = OpenRegular(firstPath, O_RDONLY);
    if (first.fd < 0) return 1;
    second.fd = OpenRegular(secondPath, O_RDONLY);
    if (second.fd < 0) {
        close(first.fd);
        return 2;
    }
    const int out = OpenRegular(outputPath, O_RDWR | O_APPEND | O_CREAT);   // read too: its tag is checked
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
    const int d = OpenRegular(destination, O_RDWR);
    if (d < 0) {
        if (d != kNotRegularFile) std::printf(kMsgInsertOpen, destination, std::strerror(errno));
        return 0;
    }
    const int s = OpenRegular(source, O_RDONLY);
    if (s < 0) {
        if (s != kNotRegularFile) std::printf(kMsgInsertOpen, source, std::strerror(errno));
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
    int64_t trackLen = 0;
    if (!TrackIsMono24(track, &trackLen)) {
        std::printf(kMsgTrackFormat, take, track);
        return 0;
    }
    const int64_t len64 = TakeLength(take);
    if (len64 < 0) return 0;
    const int32_t len = len64 > kMaxWaveFileBytes / kBytesPerSample ? static_cast<int32_t>(kMaxWaveFileBytes / kBytesPerSample)
                                                             : static_cast<int32_t>(len64);
    if (!KeepTrackSpan(track, take, s, len)) return 0;
    char what[600];
    std::snprintf(what, sizeof what, kProgressSplice, take, track);
    Progress progress;
    StartProgress(&progress, what, 0, kTakeProgressAfterSeconds);
    // Both blends lie inside the take's span and never overlap, so nothing of
    // the track outside [s, s + len) changes. Each takes at most half the take,
    // and blends only where the old track has audio to fade: the head needs the
    // track from s on, the tail needs it up to s + len.
    const int32_t half = len / 2;
    const int64_t trackFromS = trackLen > s ? trackLen - s : 0;
    const int32_t headFade = fade > 0 ? static_cast<int32_t>(std::min<int64_t>({fade, half, trackFromS})) : 0;
    const int32_t tailFade = fade > 0 && trackLen >= static_cast<int64_t>(s) + len ? std::min(fade, half) : 0;
    if (fade > 0 && (headFade < fade || tailFade < fade)) {
        std::printf(kMsgFadeShortened, fade, track, headFade, tailFade, len);
    }
    if (headFade <= 0 && tailFade <= 0) {
        const int ok = InsertCounted(track, take, s, len, &progress);
        EndProgress(&progress);
        RemoveSpliceJournal();
        if (ok) SaySpliced(track, take, s, fade, rate, 0, 0);
        return ok;
    }

    //  track  ....old....|\ fade out      old under take    /|....old....   head blend: track from s, take from 0
    //  take              |/ fade in  ......new.......  out \|               tail blend: take from len-fade,
    //                    s          s+fade     s+len-fade   s+len             track from s+len-fade
    // Both blends are computed from the files as they are, before any write.
    MAKE_HEADER(kXfadeHead, static_cast<int32_t>(rate), kSampleBits, headFade, 1);
    MAKE_HEADER(kXfadeTail, static_cast<int32_t>(rate), kSampleBits, tailFade, 1);
    const int64_t tailTrack = static_cast<int64_t>(s) + len - tailFade;
    const int r1 = headFade > 0 ? CROSSFADE(s, 0, headFade, track, take, kXfadeHead) : 1;
    const int r2 = tailFade <= 0 || tailTrack > kMaxWaveFileBytes / kBytesPerSample
                       ? 2
                       : CROSSFADE(len - tailFade, static_cast<int32_t>(tailTrack), tailFade, take, track, kXfadeTail);
    // The take goes in whole first, then the blended seams over its ends; a
    // refused seam stays a hard cut. The take file itself is left as recorded.
    const int ok = InsertCounted(track, take, s, len, &progress);
    EndProgress(&progress);
    const int head = ok && r1 == 0 && INSERT_FILE(track, kXfadeHead, s, headFade);
    const int tail = ok && r2 == 0 && INSERT_FILE(track, kXfadeTail, static_cast<int32_t>(tailTrack), tailFade);
    std::remove(kXfadeHead);
    std::remove(kXfadeTail);
    RemoveSpliceJournal();
    if (ok) SaySpliced(track, take, s, head ? headFade : tailFade, rate, head, tail);
    return ok;
}
