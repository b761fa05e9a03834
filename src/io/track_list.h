// track_list.h: list files that bind wave files to hardware channels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/project_settings.h"
#include "io/wave_file.h"

constexpr int kListTextMax = 4095;           // bytes of one list file that the tables hold
constexpr int kListLinesMax = kMaxChannels;  // channel lines of one list file

// One flag per channel, entry n-1 for channel n (play, armed, punch-in).
using ChannelFlags = std::array<int32_t, kMaxChannels>;

// Line n (counted from 1) of a list belongs to channel n; lines[n-1].
struct TrackList {
    std::vector<std::string> lines;
};

// A skip line begins with kSkipMarker.
inline bool IsSkipLine(const std::string& line) { return !line.empty() && line[0] == kSkipMarker[0]; }

// Line i (counted from 0) of a list; an empty line when the list has no line i.
inline const std::string& ListLine(const TrackList& l, int i) {
    static const std::string none;
    return i >= 0 && i < static_cast<int>(l.lines.size()) ? l.lines[static_cast<size_t>(i)] : none;
}

// Splits a list text at newlines (runs of newlines are one separator; names stay
// exactly as written, a carriage return included). Keeps at most kListLinesMax
// lines. Returns the line count.
int ParseTrackList(const std::string& text, TrackList* out);

// What LimitListText cut (bits).
enum ListCut : int32_t { kListCutNone = 0, kListCutBytes = 1, kListCutLines = 2 };

// Holds a list text to kListTextMax bytes and kListLinesMax lines, cutting at the
// end of the last whole line that fits, so no name is ever cut in two. Returns
// the ListCut bits of what was dropped (newlines alone do not count).
int LimitListText(std::string* text);

// Reads a whole list file. 1 = read, 0 = cannot be opened (nothing printed).
// A file beyond kListTextMax bytes or kListLinesMax lines is cut by
// LimitListText with a one-line note naming the file for each limit.
int ReadListFile(const std::string& path, std::string* text);

// The audition list: `count` lines (0 … 256), where armed[i] (channel i+1) takes
// line i+1 of takeText, otherwise line i+1 of playText; "-" where that list is short.
void Hybridize(const std::string& playText, const std::string& takeText,
               const std::array<int32_t, kMaxChannels>& armed, int count, std::string* out);

