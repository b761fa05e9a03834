// file_edge.h: the file steps the take operations share: the header layout of open
// files, positioned reads, writes and copies, renames and removes that report failures.
#pragma once

#include <cstdint>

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
// kernel where it can, else through a fixed 64 KiB block. 1 = all copied.
int CopyRange(int from, int64_t fromOffset, int to, int64_t toOffset, int64_t n);
// Writes n zero bytes at the offset. 1 = all written.
int WriteZeros(int fd, int64_t offset, int64_t n);

// 1 when a file of this name can be opened for reading.
int FileReadable(const char* name);
// 1 when any directory entry of this name exists (readable or not).
int NameExists(const char* name);

// rename(2), which replaces a file of the new name in one step.
// 1 = renamed, 0 = failed ("Can't rename %s to %s: …" printed).
int RenameReporting(const char* from, const char* to);
// As RenameReporting, but refuses to replace an existing file: the take keeps
// its name and a line says why. Used where nobody was asked about replacing.
int RenameNoReplace(const char* from, const char* to);
// remove(3). 1 = removed, 0 = failed ("Can't remove %s: …" printed).
int RemoveReporting(const char* name);
