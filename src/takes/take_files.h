// take_files.h: the file operations behind take handling: padding, backups,
// the overwrite question, and the renames that name takes after their tracks.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/project_settings.h"

using ArmedFlags = std::array<int32_t, kMaxChannels>;   // 1 for each input that recorded; entry n-1 for input n

// Fixed temporary name in the project directory; a file of this name is overwritten without notice.
constexpr const char* kPadTemp = "temp_pad.wav";

// Shifts the audio of `name` `samples` later by putting silence before it. The
// padded copy is built in temp_pad.wav, given its data size, and renamed over
// the file in one step, so the file is always either the old one or the new
// one. 1 = padded (or nothing to do for samples <= 0), 0 = refused (one line
// printed, the file untouched). A file without a "data" tag ends the program
// with status 2. A pad that takes longer than a second shows its progress.
int PAD_FILE(const char* name, int32_t samples);
// PAD_FILE, then "<name> padded to start at 12.50 s" when silence was added.
int PadTelling(const char* name, int32_t samples, uint32_t rate);

// Backs `name` up as "<name up to its first .>_bkup_<stamp>.wav". 1 = copied,
// 0 = not (message printed; an existing backup of that name is never replaced).
// The copy is built under a temporary name (core/part_file.h) and takes the
// backup's name only when whole. Says "Copied <name> to <backup>"; a long copy
// shows its progress.
int COPY_FILE(int32_t stamp, const char* name);

// Counts the files named by the first `count` lines of the record list that
// exist and asks before they are overwritten. 1 = go ahead, 0 = back to the
// take menu. "W" also sets *replaceWithoutAsking. The question names the files.
int FILE_CHECK(int count, const std::string& recordList, int32_t* replaceWithoutAsking);

// Renames each armed take after the base of its record-list line with "_" + *text
// + ".wav", asking about names in use. A new append name typed during a
// conflict replaces *text. Each rename says "<old name> -> <new name>" in one
// line, whether or not a file of the new name was overwritten.
void APPEND_NAMES(int count, const std::string& takes, const std::string& records, std::string* text,
                  const ArmedFlags& armed);

// Renames each armed take to "<name up to its first .>_stp_<stamp>.wav" (never over an existing file).
void STAMP_FILES(int count, const std::string& takes, int32_t stamp, const ArmedFlags& armed);

// Renames take line i over record line i for the first `count` lines, replacing
// the track, with one line each ("a renamed to b", or "b replaced by a (the old
// b is not kept)" over a file of that name). Skip lines on either side, and
// lines one list lacks, are left alone.
void RENAME_FILES(int count, const std::string& takes, const std::string& records);

// Renames `name` to its text before the first "_stp" + ".wav" (never over an
// existing file). 1 = renamed or no stamp to drop, 0 = the rename failed (reported).
int REMOVE_STAMP(const char* name);

// Removes the files named by the first `count` lines ("-" lines excepted).
// Returns how many were removed; each says "<name> deleted" or why it failed.
int REMOVE_FILES(int count, const std::string& list);

