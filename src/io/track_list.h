// track_list.h: list files that bind wave files to hardware channels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/project_settings.h"

constexpr int kListTextMax = 4095;   // bytes of one list file that the tables hold

// Line n (counted from 1) of a list belongs to channel n; lines[n-1].
struct TrackList {
    std::vector<std::string> lines;
};

// A skip line begins with "-".
inline bool IsSkipLine(const std::string& line) { return !line.empty() && line[0] == '-'; }

// Splits a list text at newlines (runs of newlines are one separator). Returns the line count.
int ParseTrackList(const std::string& text, TrackList* out);

// Reads a whole list file. 1 = read, 0 = cannot be opened (nothing printed).
int ReadListFile(const std::string& path, std::string* text);

// Loads the play list (ps->play[0]) and the record list (ps->rec[0]) for a run,
// asking for another name until each one opens.
void LoadRunLists(ProjectSettings* ps, std::string* playText, std::string* recText);

// The audition list: `count` lines, take name where armed[i], play list line otherwise.
void Hybridize(const std::string& playText, const std::string& takeText,
               const std::array<int32_t, kMaxChannels>& armed, int count, std::string* out);
