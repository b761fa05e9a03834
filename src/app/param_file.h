// param_file.h: reading and writing param.txt, the project's settings file.
//
// One setting per line: the key, a tab, then tab-separated fields. The reader
// overlays what it finds on the record it is given; the writers compose the whole
// text first and then replace param.txt in one step (a temporary file renamed over
// it), so a crash or a full disk never leaves half a settings file behind.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/project_settings.h"
#include "core/transport_points.h"

constexpr const char* kParamFileName = "param.txt";

// Overlays every setting stored in `text` on *ps (keys, limits and rules of the
// file format), then activates the stored bus assignments. Prints only the
// range-name error, the messages about fields too long for their slot and the
// ones about a `dbuf` value that is refused (outside its limits or no number)
// or a `lat` that is no number (the setting keeps its value).
void ParseParams(const std::string& text, ProjectSettings* ps);

// Reads the whole open file (any length), closes it, and parses it as above.
void GET_PARAMS(std::FILE* file, ProjectSettings* ps);

// Sets busAssign and busActive from the 64 stored bus texts ("1,2,"): every
// comma-separated piece whose value lies in 1 … 256 assigns that channel and
// activates the bus. Entries are only ever set, never cleared.
void ActivateBusses(const std::array<std::string, kBusCount>& busText,
                    std::array<std::array<int32_t, kMaxChannels>, kBusCount>* busAssign,
                    std::array<int32_t, kBusCount>* busActive);

// The seven lines of a fresh file.
std::string ComposeFreshParams(int32_t ch, int32_t inputs, int32_t outputs, const std::string& dv,
                               uint32_t sr, int32_t buf, int32_t intf);

// The complete file: every setting, with the current transport points for i, o,
// e and mem and the limited period `buf`. Keys added later (`dbuf`, `lat` when
// it is not 0) follow the last section, each on its own line, so the lines
// before them are as they were.
std::string ComposeSettings(const ProjectSettings& ps, const TransportPoints& tp, int32_t buf);

// Replaces `path` with `text` through a temporary file in the same directory.
// 1 = written; 0 = not written (one-line message naming the file; the old file,
// if any, is left as it was).
int ReplaceFile(const char* path, const std::string& text);

// First run: writes the fresh param.txt and prints "Created param.txt file".
// 1 = written, 0 = could not (message printed; settings stay in memory).
int MAKE_PARAM_FILE(int32_t ch, int32_t inputs, int32_t outputs, const std::string& dv, uint32_t sr,
                    int32_t buf, int32_t intf);

// The save command: writes the complete param.txt and prints "\nStored Settings\n"
// as a line. 1 = written, 0 = could not (message printed; settings stay in memory).
int Store_Settings(const ProjectSettings& ps, const TransportPoints& tp, int32_t buf);
