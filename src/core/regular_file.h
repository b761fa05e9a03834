// regular_file.h: the one way tapedeck opens a file the user named (lists,
// tracks, takes, exports): only regular files, and never an open that waits.
#pragma once

#include <sys/types.h>

#include <cstdio>

// Returned by OpenRegular for a name that is no regular file.
constexpr int kNotRegularFile = -2;

// open(2) of `path` with `flags` (and `mode` when creating), refusing anything
// but a regular file: a FIFO, a device or a directory would block the open or
// read as something else. The open itself never waits; the descriptor comes
// back blocking as usual. Returns the descriptor; -1 when open failed (errno
// set, nothing printed); kNotRegularFile when the name is no regular file
// ("<path> is not a regular file and is left out" printed).
int OpenRegular(const char* path, int flags, mode_t mode = 0666);

// fopen(3) through OpenRegular. `mode` is one of "r", "rb", "r+", "rb+", "w",
// "wb", "a", "ab". nullptr on failure; *notRegular (when given) tells a name
// that is no regular file (its line printed) from a plain failure.
std::FILE* FopenRegular(const char* path, const char* mode, bool* notRegular = nullptr);

// 1 when `path` names something that exists and is no regular file (its line
// printed), for steps that replace a name rather than open it; 0 otherwise.
int ExistsButNotRegular(const char* path);
