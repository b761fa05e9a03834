// file_edge.h: the file steps the take operations share: the header layout of open
// files, positioned reads, writes and copies, renames and removes that report failures.
#pragma once

#include "core/file_identity.h"

#include <cstdint>
#include <string>

#include "core/progress.h"
#include "io/wave_header.h"

// Reads the layout of an open file (descriptor) with the header reader of
// io/wave_header.h. 1 = read, 0 = could not stat.
int ReadWaveLayout(int fd, WaveLayout* out);
// Audio bytes behind the header: size - dataStart, never below 0.
inline int64_t AudioBytes(const WaveLayout& w) {
    return w.dataStart >= 0 && w.size > w.dataStart ? w.size - w.dataStart : 0;
}

// Positioned reads and writes that retry short transfers. ReadAt returns the
// bytes read (fewer at the end of the file); WriteAt 1 = all written.
int64_t ReadAt(int fd, unsigned char* buf, int64_t n, int64_t offset);
int WriteAt(int fd, const unsigned char* buf, int64_t n, int64_t offset);

// Copies n bytes from one descriptor to another at the given offsets, in the
// kernel where it can (8 MiB at a time), else through a fixed 64 KiB block.
// Counts the bytes on *progress when one is given. 1 = all copied.
int CopyRange(int from, int64_t fromOffset, int to, int64_t toOffset, int64_t n, Progress* progress = nullptr);
// Writes n zero bytes at the offset, counted on *progress when given. 1 = all written.
int WriteZeros(int fd, int64_t offset, int64_t n, Progress* progress = nullptr);

// 1 when a file of this name can be opened for reading.
int FileReadable(const char* name);
// 1 when any directory entry of this name exists (readable or not).
int NameExists(const char* name);


// rename(2), which replaces a file of the new name in one step.
// 1 = renamed ("%s renamed to %s" printed), 0 = failed ("Can't rename %s to %s: …").
int RenameReporting(const char* from, const char* to);
// The same, saying only a failure: for callers that tell the outcome their way.
int RenameQuietly(const char* from, const char* to);
// As RenameReporting, but refuses to replace an existing file: the take keeps
// its name and a line says why. Used where nobody was asked about replacing.
int RenameNoReplace(const char* from, const char* to);
// remove(3). 1 = removed ("%s deleted" printed), 0 = failed ("Can't remove %s: …").
int RemoveReporting(const char* name);
