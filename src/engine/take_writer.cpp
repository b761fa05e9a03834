// take_writer.cpp: opening, writing and closing the take files of a recording.
#include "engine/take_writer.h"

#include <climits>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/deck.h"
#include "core/regular_file.h"
#include "io/sample_convert.h"
#include "io/wave_file.h"

namespace {
const char* const kMsgCantRecord = "Can't open %s for recording\n";
const char* const kMsgShortTake = "Take file %s is short by %lld samples (%.2f sec): %s\n";
}  // namespace

int OpenTakeFiles(Deck* d) {
    RunTables& t = d->engine.tables;
    const int inputs = std::min(d->ps.inputs, kMaxChannels);
    int open = 0;
    for (int k = 0; k < inputs; ++k) {
        t.takeFiles[k] = nullptr;
        t.takeWritten[k] = 0;
        t.takeError[k] = 0;
        if (!t.armed[k]) continue;
        const char* path = t.takePaths[k].c_str();
        std::FILE* f = nullptr;
        if (GET_ATTRIBUTES(path, &t.takeAttr[k])) f = FopenRegular(path, "ab");
        if (!f) {
            std::printf(kMsgCantRecord, path);
            t.armed[k] = 0;
            continue;
        }
        // Unbuffered: each block goes to the file as one write, so a failed write
        // is seen at once and a crash loses nothing that was handed over.
        std::setvbuf(f, nullptr, _IONBF, 0);
        t.takeFiles[k] = f;
        ++open;
    }
    return open;
}

void WriteTakeParts(RunTables* t, int k, iovec* parts, int count) {
    std::FILE* f = t->takeFiles[k];
    if (!f || t->takeError[k]) return;
    iovec* part = parts;
    int left = count;
    const int fd = fileno(f);
    size_t put = 0;
    // A write may take part of what it was given (a nearly full disk); the rest
    // is offered again until it is all in or the file refuses more.
    while (left > 0) {
        if (part->iov_len == 0) { ++part; --left; continue; }
        const ssize_t r = writev(fd, part, std::min(left, IOV_MAX));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            t->takeError[k] = r < 0 && errno ? errno : EIO;
            break;
        }
        put += static_cast<size_t>(r);
        size_t done = static_cast<size_t>(r);
        while (left > 0 && done >= part->iov_len) {
            done -= part->iov_len;
            ++part;
            --left;
        }
        if (left > 0) {
            part->iov_base = static_cast<unsigned char*>(part->iov_base) + done;
            part->iov_len -= done;
        }
    }
    t->takeWritten[k] += static_cast<int64_t>(put / kBytesPerSample);
}

int CloseTakeFiles(Deck* d, int64_t plannedFrames) {
    RunTables& t = d->engine.tables;
    const int inputs = std::min(d->ps.inputs, kMaxChannels);
    int shortTakes = 0;
    for (int k = 0; k < inputs; ++k) {
        std::FILE* f = t.takeFiles[k];
        if (!f) continue;
        t.takeFiles[k] = nullptr;
        if (std::fclose(f) != 0 && !t.takeError[k]) t.takeError[k] = errno ? errno : EIO;
        const char* path = t.takePaths[k].c_str();
        if (t.takeError[k]) {
            // A write cut off inside a sample leaves a torn sample at the end.
            const int64_t whole = t.takeAttr[k].dataStart + t.takeWritten[k] * kBytesPerSample;
            if (truncate(path, static_cast<off_t>(whole)) != 0) { /* the header fix below still reads the size */ }
        }
        FIX_SIZE(path);
        const int64_t missing = plannedFrames - t.takeWritten[k];
        if (missing > 0) {
            const double seconds = d->ps.sr ? static_cast<double>(missing) / d->ps.sr : 0.0;
            std::printf(kMsgShortTake, path, static_cast<long long>(missing), seconds,
                        t.takeError[k] ? std::strerror(t.takeError[k]) : "recording ended early");
            ++shortTakes;
        }
    }
    std::fflush(stdout);
    return shortTakes;
}
