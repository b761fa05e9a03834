// wave_header_entry.cpp: the fuzz check of the wave header readers and the size repair.
#include <cstring>
#include <string>

#include "core/limits.h"
#include "fuzz_entries.h"
#include "fuzz_scratch.h"
#include "io/wave_file.h"
#include "io/wave_header.h"

namespace {
// What must hold for a file the readers accepted from a file of fileSize bytes.
std::string CheckUsable(const WaveAttributes& a, int64_t fileSize, const char* who) {
    const std::string w = who;
    if (a.length < 0) return w + ": negative length";
    if (a.dataStart < kDataSamplesAt || a.dataStart > kTagScanLast + kDataSamplesAt)
        return w + ": data start outside the scanned offsets";
    const int64_t end = int64_t(a.dataStart) + int64_t(a.length) * kBytesPerSample;
    if (a.length > 0 && end > fileSize) return w + ": length runs past the end of the file";
    if (end > kMaxWaveFileBytes) return w + ": usable data beyond 2,147,483,647 bytes";
    return "";
}

uint32_t Le4(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// FIX_SIZE on a copy: only the RIFF size and the data size may change, and they
// must then hold the file's real sizes. A file the repair had to lengthen (it
// ended inside the data chunk head) keeps every byte it had.
std::string CheckFixSize(const std::string& path, const std::string& before) {
    const unsigned char* head = reinterpret_cast<const unsigned char*>(before.data());
    const int32_t q = FindDataTag(head, before.size());
    if (q < 0) return "";   // a repair without a data tag ends the program; not tried here
    if (FIX_SIZE(path.c_str()) != 1) return "FIX_SIZE refused a writable file with a data tag";
    const std::string after = FuzzReadFile(path);
    const int64_t dataStart = int64_t(q) + kDataSamplesAt;
    const size_t want = before.size() < size_t(dataStart) ? size_t(dataStart) : before.size();
    if (after.size() != want) return "FIX_SIZE changed the file's length";
    for (size_t i = 0; i < after.size(); ++i) {
        const bool riffField = i >= size_t(kRiffSizeAt) && i < size_t(kRiffSizeAt) + 4;
        const bool dataField = i >= size_t(q) + kDataSizeAt && i < size_t(q) + kDataSizeAt + 4;
        if (riffField || dataField) continue;
        const char was = i < before.size() ? before[i] : 0;
        if (after[i] != was) return "FIX_SIZE changed a byte outside the two size fields";
    }
    // Where the two fields overlap, the later write (the RIFF size) wins.
    const bool overlap = size_t(q) + kDataSizeAt < size_t(kRiffSizeAt) + 4;
    if (!overlap && Le4(after, size_t(q) + kDataSizeAt) != uint32_t(int64_t(after.size()) - dataStart))
        return "FIX_SIZE wrote a wrong data size";
    if (Le4(after, size_t(kRiffSizeAt)) != uint32_t(after.size() - kRiffHeadBytes))
        return "FIX_SIZE wrote a wrong RIFF size";
    return "";
}
}  // namespace

std::string FuzzWaveHeader(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The pure parser, with the real size and with a size read from the input
    // (files far beyond what the bytes hold, up to 1 TiB).
    for (int pass = 0; pass < 2; ++pass) {
        int64_t fileSize = int64_t(size);
        if (pass == 1) {
            if (size < 5) break;
            int64_t extra = 0;
            for (size_t i = size - 5; i < size; ++i) extra = extra << 8 | data[i];
            fileSize += extra;
        }
        WaveAttributes a;
        a.length = -7;   // must stay untouched on refusal
        const WaveVerdict v = ParseWaveHead(data, size, fileSize, &a);
        if (v != kWaveUsable && a.length != -7) return "ParseWaveHead changed its output on refusal";
        if (v == kWaveUsable) {
            const std::string fault = CheckUsable(a, fileSize, "ParseWaveHead");
            if (!fault.empty()) return fault;
        }
    }

    const std::string path = FuzzScratchDir() + "/take.wav";
    if (!FuzzWriteFile(path, bytes)) return "";   // the scratch disk is not the subject
    WaveAttributes a;
    const int usable = GET_ATTRIBUTES(path.c_str(), &a);
    if (usable) {
        const std::string fault = CheckUsable(a, int64_t(size), "GET_ATTRIBUTES");
        if (!fault.empty()) return fault;
    }
    const int32_t length = GET_LENGTH(path.c_str());
    if (length != (usable ? a.length : 0)) return "GET_LENGTH and GET_ATTRIBUTES disagree";
    return CheckFixSize(path, bytes);
}
