// track_list_entry.cpp: the fuzz check of list texts, arming and the audition list.
#include <algorithm>
#include <string>

#include "fuzz_entries.h"
#include "fuzz_scratch.h"
#include "io/run_lists.h"
#include "io/track_list.h"

namespace {
// Decodes one fuzz input into a line count, an input count, armed flags and two list texts, then
// holds the list functions to rules computed here independently. Each check returns an empty
// string when its rules hold, or a message for the first broken one, which ends the run. The texts
// go through the limit check first and are then parsed. The parsed lists become the expected
// source for the audition text, the arming count and the punch-in call. A round trip through a
// scratch file comes last.
constexpr size_t kFlagBytes = kMaxChannels / 8;   // one bit per channel
constexpr size_t kLeadBytes = 2 + kFlagBytes;      // count, inputs, armed flags

int CountChar(const std::string& s, char c) { return int(std::count(s.begin(), s.end(), c)); }

// LimitListText keeps a prefix of whole lines within the limits.
std::string CheckLimit(const std::string& text) {
    std::string kept = text;
    LimitListText(&kept);
    if (kept.size() > size_t(kListTextMax)) return "LimitListText kept more than 4095 bytes";
    // If kept were longer than text, compare would use the shorter text and still differ, so
    // growth is caught here too.
    if (text.compare(0, kept.size(), kept) != 0) return "LimitListText kept something that is not a prefix";
    TrackList lines;
    ParseTrackList(kept, &lines);
    TrackList all;
    ParseTrackList(text, &all);
    for (size_t i = 0; i < lines.lines.size(); ++i) {
        // Every kept line is the whole line of the original text.
        if (i >= all.lines.size() || lines.lines[i] != all.lines[i]) return "LimitListText cut a name in two";
    }
    const std::string rest = text.substr(kept.size());
    const bool onlyNewlines = rest.find_first_not_of('\n') == std::string::npos;
    // An empty rest is fine here: index 0 then reads the terminating null, and onlyNewlines is
    // already true. For "ab\ncd", keeping "ab" passes because rest starts with a newline, while
    // keeping "a" leaves "b\ncd" and fails.
    const bool atLineEnd = kept.empty() || kept.back() == '\n' || rest[0] == '\n';
    if (!onlyNewlines && !atLineEnd) return "LimitListText cut inside a line";
    return "";
}

// The parsed list stays with the caller, which reuses it as the reference for the later checks.
std::string CheckParse(const std::string& text, TrackList* list) {
    const int n = ParseTrackList(text, list);
    if (n != int(list->lines.size()) || n > kListLinesMax) return "ParseTrackList count wrong or over 256";
    for (const std::string& line : list->lines)
        if (line.empty() || line.find('\n') != std::string::npos) return "ParseTrackList made an empty or joined line";
    return "";
}
}  // namespace

std::string FuzzTrackList(const uint8_t* data, size_t size) {
    if (size < kLeadBytes) return "";
    const int count = int(data[0]) * 2 - 100;    // -100 … 410: below, inside and beyond the tables
    // Same mapping as count: byte 0 gives -100, byte 50 gives 0, so negative input counts are
    // tried too.
    const int32_t inputs = int32_t(data[1]) * 2 - 100;
    ChannelFlags armed{};
    // Channel 10, for example, reads bit 2 of data[3].
    for (int k = 0; k < kMaxChannels; ++k) armed[size_t(k)] = (data[2 + k / 8] >> (k % 8)) & 1;
    const std::string rest(reinterpret_cast<const char*>(data) + kLeadBytes, size - kLeadBytes);
    // The first null byte separates the texts; without one, everything is play text and the take
    // text is empty.
    const size_t cut = rest.find('\0');
    const std::string playText = rest.substr(0, cut);
    const std::string takeText = cut == std::string::npos ? std::string() : rest.substr(cut + 1);

    for (const std::string* text : {&playText, &takeText}) {
        const std::string fault = CheckLimit(*text);
        if (!fault.empty()) return fault;
    }

    TrackList play, take;
    std::string fault = CheckParse(playText, &play);
    if (fault.empty()) fault = CheckParse(takeText, &take);
    if (!fault.empty()) return fault;

    // The audition list has exactly `count` lines (0 … 256), each from its source or "-".
    std::string audition;
    Hybridize(playText, takeText, armed, count, &audition);
    const int want = std::clamp(count, 0, kMaxChannels);
    if (CountChar(audition, '\n') != want) return "Hybridize made the wrong number of lines";
    size_t at = 0;
    for (int i = 0; i < want; ++i) {
        // The newline count checked above guarantees that this search succeeds for each i below
        // want.
        const size_t nl = audition.find('\n', at);
        const std::string line = audition.substr(at, nl - at);
        at = nl + 1;
        const TrackList& from = armed[size_t(i)] ? take : play;
        // A source with three lines must give "-" from index 3 on.
        const std::string expect = size_t(i) < from.lines.size() ? from.lines[size_t(i)] : "-";
        if (line != expect) return "Hybridize line " + std::to_string(i + 1) + " is not from its source";
    }

    ChannelFlags arm{}, punch{};
    const int nArmed = ArmInputs(take, inputs, &arm);
    int expectArmed = 0;
    // A zero or negative inputs value stops this loop at once, so no arming is expected.
    for (int n = 0; n < int(take.lines.size()) && n < inputs; ++n) expectArmed += IsSkipLine(take.lines[size_t(n)]) ? 0 : 1;
    if (nArmed != expectArmed) return "ArmInputs armed the wrong number of inputs";
    const int nPunch = MarkPunchIns(play, take, inputs, &punch);
    if (nPunch < 0 || nPunch > std::min(nArmed + kMaxChannels, kMaxChannels)) return "MarkPunchIns count out of range";

    // The file reader gives what the text limits keep.
    const std::string path = FuzzScratchDir() + "/play.txt";
    // A failed scratch write skips the comparison instead of reporting a fault.
    if (FuzzWriteFile(path, playText)) {
        std::string read;
        if (!ReadListFile(path, &read)) return "ReadListFile could not read a list file";
        std::string kept = playText;
        LimitListText(&kept);
        if (read != kept) return "ReadListFile and LimitListText disagree";
    }
    return "";
}
