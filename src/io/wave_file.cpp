// wave_file.cpp: the file edge of wave header work: create, read, measure and repair files.
//
// Each function opens its file once, hands the bytes to the pure part
// (wave_header.cpp) and closes the file before it returns.
#include "io/wave_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/regular_file.h"
#include "io/track_list.h"
#include "io/wave_header.h"

namespace {
// GET_ATTRIBUTES refusals, in the order the checks run.
const char* const kMsgAttrCannotOpen = "Cannot find file in track list called %s!!\n";
const char* const kMsgAttrNoFormat = "Can't find format chunk in wave file! (%s)\n";
const char* const kMsgAttrNotMono = "%s is not a mono file and will not be played\n";
const char* const kMsgAttrNot24Bit = "%s is not a 24 bit file and will not be played\n";
const char* const kMsgAttrNoData = "Cannot find data block in file %s!\n";
const char* const kMsgAttrTooLong = "%s holds more than 2147483647 bytes and will not be played\n";
// GetPlayAttributes, after the refusals above.
const char* const kMsgAttrOtherRate = "%s is a %u Hz file in a %u Hz project and will not be played\n";

// GET_LENGTH refusals.
const char* const kMsgLenCannotOpen = "Cannot find file in track list called %s!!\n";
const char* const kMsgLenNoFormat = "Can't find format chunk in wave file! (%s)\n";
const char* const kMsgLenNotMono = "Mono files only (%s)\n";
const char* const kMsgLenNot24Bit = "24 bit wave files only! (%s)\n";
const char* const kMsgLenNoData = "Can't find data block in wave file! (%s)\n";
const char* const kMsgLenTooLong = "%s holds more than 2147483647 bytes and is not measured\n";

// SEEK_LONG_FILE.
const char* const kMsgListMissing = "Playlist file called %s was not found!\n";
const char* const kMsgChecking = "Checking file %s\n";

// MAKE_HEADER and FIX_SIZE.
const char* const kMsgCannotCreate = "Can't create wave file %s\n";
// CanBecomeWave prints this line too, so a name refused in advance and one refused at creation
// read the same.
const char* const kMsgCannotWriteHeader = "Can't write the header of %s\n";
const char* const kMsgCannotUpdate = "Can't open %s to update its data size\n";
const char* const kMsgFixNoData = "Can't find data block in wave file! (%s)\n";
const char* const kMsgFixTooLong = "%s is longer than 2147483647 bytes; its data size was left unchanged\n";
const char* const kMsgFixWriteFailed = "Can't write the data size of %s\n";

// A size repair that meets a file without a "data" tag ends the program.
constexpr int kExitNoDataTag = 2;

// The first kHeadReadBytes of an open file (fewer for a short file) and its size.
struct Head {
    std::vector<unsigned char> bytes;
    // The whole file's size, which can be far larger than bytes.size().
    int64_t fileSize = 0;
};

// Returns 0 only when a seek or the size query fails. A short file is no failure: one of 20 bytes
// gives 20 bytes, fileSize 20 and the result 1. The position is left at the end of the file, so a
// caller that writes has to seek first.
int ReadHead(std::FILE* f, Head* h) {
    h->bytes.assign(kHeadReadBytes, 0);
    if (std::fseek(f, 0, SEEK_SET) != 0) return 0;
    const size_t got = std::fread(h->bytes.data(), 1, h->bytes.size(), f);
    // Cut to what was really read, so the zero filling is not taken for bytes of the file when
    // bytes.size() is handed on.
    h->bytes.resize(got);
    if (fseeko(f, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(f);
    if (end < 0) return 0;
    h->fileSize = int64_t(end);
    return 1;
}

// Reads and judges an open file; *out untouched unless usable.
WaveVerdict JudgeFile(std::FILE* f, WaveAttributes* out) {
    Head h;
    if (!ReadHead(f, &h)) return kWaveNoFormat;   // unreadable: nothing in it can be found
    return ParseWaveHead(h.bytes.data(), h.bytes.size(), h.fileSize, out);
}

// FixSizeOpen only reports one of these and prints nothing, which lets FIX_SIZE close the file
// before it prints a message or ends the program.
enum FixResult { kFixDone, kFixNoData, kFixTooLong, kFixWriteFailed };

// Rewrites the data size (bytes from the first sample to the end of the file)
// and the RIFF size (file size - 8) of an open file.
FixResult FixSizeOpen(std::FILE* f) {
    Head h;
    if (!ReadHead(f, &h)) return kFixWriteFailed;
    const int32_t q = FindDataTag(h.bytes.data(), h.bytes.size());
    if (q < 0) return kFixNoData;
    const int64_t dataStart = int64_t(q) + kDataSamplesAt;
    // Checked before the first write, so a file that is too long keeps both of its sizes.
    if (h.fileSize > kMaxWaveFileBytes) return kFixTooLong;
    // A file that ends inside the data chunk head grows to hold its size field.
    const int64_t fileSize = h.fileSize < dataStart ? dataStart : h.fileSize;
    unsigned char field[4];
    // With the tag at 36 the samples start at 44: a file of 1,044 bytes gets data size 1,000 and
    // RIFF size 1,036. One of 40 bytes is counted as 44 and gets 0 and 36. The raised fileSize
    // keeps this subtraction from going below zero.
    Decon4(uint32_t(fileSize - dataStart), field);
    // The seek is also what C requires between reading and writing on one update stream.
    if (fseeko(f, off_t(q) + kDataSizeAt, SEEK_SET) != 0 || std::fwrite(field, 1, 4, f) != 4) return kFixWriteFailed;
    Decon4(uint32_t(fileSize - kRiffHeadBytes), field);
    if (fseeko(f, kRiffSizeAt, SEEK_SET) != 0 || std::fwrite(field, 1, 4, f) != 4) return kFixWriteFailed;
    // fwrite may only have filled the stream's buffer; flushing brings a failed write to light
    // while it can still be returned as a result.
    if (std::fflush(f) != 0) return kFixWriteFailed;
    return kFixDone;
}
}  // namespace

int MAKE_HEADER(const char* path, int32_t rate, int32_t bits, int32_t frames, int32_t channels) {
    return MAKE_HEADER_AS(path, path, rate, bits, frames, channels);
}

int CanBecomeWave(const char* path) {
    struct stat st;
    // lstat looks at the name itself, so a symbolic link is refused even when it points to a
    // regular file. A failing lstat counts as a free name.
    if (lstat(path, &st) != 0 || S_ISREG(st.st_mode)) return 1;
    std::printf(kMsgCannotCreate, path);
    return 0;
}

int MAKE_HEADER_AS(const char* path, const char* shown, int32_t rate, int32_t bits, int32_t frames, int32_t channels) {
    unsigned char header[kHeaderBytes];
    BuildHeader(header, uint32_t(rate), uint32_t(bits), frames, uint32_t(channels));
    bool notRegular = false;
    std::FILE* f = FopenRegular(path, "wb", &notRegular);
    if (!f) {
        // An open refused with notRegular set gets no message here, only the 0.
        if (!notRegular) std::printf(kMsgCannotCreate, shown);
        return 0;
    }
    const bool written = std::fwrite(header, 1, kHeaderBytes, f) == size_t(kHeaderBytes);
    // Closed even after a short write. The 44 bytes may leave the buffer only now, so a full disk
    // can show up here first, and success needs both results.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::printf(kMsgCannotWriteHeader, shown);
        return 0;
    }
    return 1;
}

int GET_ATTRIBUTES(const char* path, WaveAttributes* out) {
    bool notRegular = false;
    std::FILE* f = FopenRegular(path, "rb", &notRegular);
    if (!f) {
        if (!notRegular) std::printf(kMsgAttrCannotOpen, path);
        return 0;
    }
    const WaveVerdict v = JudgeFile(f, out);
    std::fclose(f);
    // Each refusal breaks out to the common return 0; the file is already closed by then.
    switch (v) {
        case kWaveUsable: return 1;
        case kWaveNoFormat: std::printf(kMsgAttrNoFormat, path); break;
        case kWaveNotMono: std::printf(kMsgAttrNotMono, path); break;
        case kWaveNot24Bit: std::printf(kMsgAttrNot24Bit, path); break;
        case kWaveNoData: std::printf(kMsgAttrNoData, path); break;
        case kWaveTooLong: std::printf(kMsgAttrTooLong, path); break;
    }
    return 0;
}

int GetPlayAttributes(const char* path, uint32_t projectRate, WaveAttributes* out) {
    // A local copy, because GET_ATTRIBUTES fills its target before the rate is known. Passing
    // `out` directly would change it for a file that is then refused, such as 44,100 Hz in a
    // 48,000 Hz project.
    WaveAttributes a;
    if (!GET_ATTRIBUTES(path, &a)) return 0;
    const uint32_t rate = static_cast<uint32_t>(a.sampleRate);
    if (rate != projectRate) {
        std::printf(kMsgAttrOtherRate, path, rate, projectRate);
        return 0;
    }
    *out = a;
    return 1;
}

// Judges a file exactly as GET_ATTRIBUTES does, through JudgeFile, but with its own messages. A
// usable file without samples also gives 0, so 0 alone does not tell a caller that the file was
// refused.
int32_t GET_LENGTH(const char* path) {
    bool notRegular = false;
    std::FILE* f = FopenRegular(path, "rb", &notRegular);
    if (!f) {
        if (!notRegular) std::printf(kMsgLenCannotOpen, path);
        return 0;
    }
    WaveAttributes a;
    const WaveVerdict v = JudgeFile(f, &a);
    std::fclose(f);
    switch (v) {
        case kWaveUsable: return a.length;
        case kWaveNoFormat: std::printf(kMsgLenNoFormat, path); break;
        case kWaveNotMono: std::printf(kMsgLenNotMono, path); break;
        case kWaveNot24Bit: std::printf(kMsgLenNot24Bit, path); break;
        case kWaveNoData: std::printf(kMsgLenNoData, path); break;
        case kWaveTooLong: std::printf(kMsgLenTooLong, path); break;
    }
    return 0;
}

int32_t SEEK_LONG_FILE(int count, const char* listPath) {
    std::string text;
    if (!ReadListFile(listPath, &text)) {
        std::printf(kMsgListMissing, listPath);
        return 0;
    }
    TrackList list;
    const int lines = ParseTrackList(text, &list);
    int32_t longest = 0;
    for (int n = 0; n < lines && n < count; ++n) {
        const std::string& name = list.lines[size_t(n)];
        if (IsSkipLine(name)) continue;
        std::printf(kMsgChecking, name.c_str());   // before the file's own refusal, if any
        const int32_t length = GET_LENGTH(name.c_str());
        // A refused file measures 0 and so can't win: 48,000, a refusal and 96,000 give 96,000.
        if (length > longest) longest = length;
    }
    return longest;
}

// std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
// Whatever a caller must close or finish has to be done before this call, as FIX_SIZE does with
// its file.
void ExitNoDataTag(const char* path) {
    std::printf(kMsgFixNoData, path);
    std::fflush(stdout);
    std::exit(kExitNoDataTag);
}

int FIX_SIZE(const char* path) {
    bool notRegular = false;
    // "rb+" neither creates nor truncates: a missing file is an error, and the audio stays in
    // place while the two size fields are overwritten.
    std::FILE* f = FopenRegular(path, "rb+", &notRegular);
    if (!f) {
        if (!notRegular) std::printf(kMsgCannotUpdate, path);
        return 0;
    }
    const FixResult r = FixSizeOpen(f);
    // Closed before the switch, since the kFixNoData case does not return.
    const bool closed = std::fclose(f) == 0;
    switch (r) {
        case kFixDone:
            // A failed close turns a finished repair into a write failure.
            if (closed) return 1;
            std::printf(kMsgFixWriteFailed, path);
            return 0;
        case kFixNoData:
            // Needs no break: the call is [[noreturn]], so control cannot run on into the
            // kFixTooLong case.
            ExitNoDataTag(path);
        case kFixTooLong: std::printf(kMsgFixTooLong, path); return 0;
        case kFixWriteFailed: std::printf(kMsgFixWriteFailed, path); return 0;
    }
    return 0;
}
