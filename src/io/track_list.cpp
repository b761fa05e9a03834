// track_list.cpp: list text parsing, its limits, reading a list file and the audition list.
#include "io/track_list.h"

#include <cstdio>

#include "core/regular_file.h"

namespace {
const char* const kMsgListTooLong =
    "List file %s is longer than 4095 bytes: only the lines within its first 4095 bytes are used\n";
const char* const kMsgListTooManyLines =
    "List file %s has more than 256 lines: only the first 256 are used\n";


// A start at or past the end of the text finds nothing, so an empty remainder also counts as only
// newlines.
bool OnlyNewlines(const std::string& text, size_t from) {
    return text.find_first_not_of('\n', from) == std::string::npos;
}

// Byte offset just past the newline that ends the `lines`-th non-empty line,
// or npos when the text has no more than that many lines.
size_t EndOfLine(const std::string& text, int lines) {
    int seen = 0;
    size_t at = 0;
    while (at < text.size()) {
        // Skipping runs of newlines makes the count agree with ParseTrackList. For "a\n\nb\n" and
        // lines = 2 the result is 5, just past the last newline.
        at = text.find_first_not_of('\n', at);
        if (at == std::string::npos) return std::string::npos;
        const size_t nl = text.find('\n', at);
        if (++seen == lines) return nl == std::string::npos ? std::string::npos : nl + 1;
        if (nl == std::string::npos) return std::string::npos;
        at = nl + 1;
    }
    return std::string::npos;
}
}  // namespace

int ParseTrackList(const std::string& text, TrackList* out) {
    out->lines.clear();
    size_t at = 0;
    while (at < text.size() && int(out->lines.size()) < kListLinesMax) {
        const size_t nl = text.find('\n', at);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        if (end > at) out->lines.emplace_back(text, at, end - at);   // empty lines are not lines
        // For a last line without a newline this lands one past the text size, which ends the
        // loop.
        at = end + 1;
    }
    return int(out->lines.size());
}

int LimitListText(std::string* text) {
    int cut = kListCutNone;
    if (text->size() > size_t(kListTextMax)) {
        if (!OnlyNewlines(*text, size_t(kListTextMax))) {
            cut |= kListCutBytes;
            // Keep whole lines only: a line running past the limit is dropped entirely.
            size_t keep = size_t(kListTextMax);
            // Index 4095 is the first byte past the limit and exists because the text is longer. A
            // newline there means the line before it fits whole. Otherwise the cut goes back to
            // the previous newline: one at 4000 keeps 4001 bytes, none at all leaves an empty
            // list.
            if ((*text)[keep] != '\n') {
                const size_t lastNl = text->rfind('\n', keep - 1);
                keep = lastNl == std::string::npos ? 0 : lastNl + 1;
            }
            text->resize(keep);
        } else {
            text->resize(size_t(kListTextMax));
        }
    }
    // Counts lines in the text already cut by bytes, so one list can report both bits.
    const size_t end = EndOfLine(*text, kListLinesMax);
    if (end != std::string::npos && !OnlyNewlines(*text, end)) {
        cut |= kListCutLines;
        text->resize(end);
    }
    return cut;
}

int ReadListFile(const std::string& path, std::string* text) {
    std::FILE* f = FopenRegular(path.c_str(), "r");
    if (!f) return 0;
    // Cleared only once the file is open, so a failed open leaves the caller's text unchanged.
    text->clear();
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text->append(chunk, got);
    std::fclose(f);
    const int cut = LimitListText(text);
    if (cut & kListCutBytes) std::printf(kMsgListTooLong, path.c_str());
    if (cut & kListCutLines) std::printf(kMsgListTooManyLines, path.c_str());
    return 1;
}

void Hybridize(const std::string& playText, const std::string& takeText,
               const std::array<int32_t, kMaxChannels>& armed, int count, std::string* out) {
    TrackList play, takes;
    ParseTrackList(playText, &play);
    ParseTrackList(takeText, &takes);
    // Keeps the index inside armed; a count of zero or less leaves the output empty.
    if (count > kMaxChannels) count = kMaxChannels;
    out->clear();
    for (int i = 0; i < count; ++i) {
        const TrackList& from = armed[size_t(i)] != 0 ? takes : play;
        // The marker holds the place of a missing line. An empty line would be dropped by
        // ParseTrackList and move later names to lower channels.
        out->append(size_t(i) < from.lines.size() ? from.lines[size_t(i)] : std::string(kSkipMarker));
        out->push_back('\n');
    }
}
