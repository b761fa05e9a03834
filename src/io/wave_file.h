// wave_file.h: the 44-byte header tapedeck writes, and the readers of any wave file.
#pragma once

#include <array>
#include <cstdint>

#include "core/limits.h"
#include "core/project_settings.h"
#include "core/wave_attributes.h"

// Creates or truncates `path` and writes the 44-byte header.
// 1 = written, 0 = could not be created (one-line message naming the file).
int MAKE_HEADER(const char* path, int32_t rate, int32_t bits, int32_t frames, int32_t channels);
// 1 when `path` is free or a regular file, so a wave file built elsewhere
// can take its name; otherwise "Can't create wave file %s" and 0.
int CanBecomeWave(const char* path);
// The same for a file written under a temporary name: its messages name the
// file it will become, `shown`.
int MAKE_HEADER_AS(const char* path, const char* shown, int32_t rate, int32_t bits, int32_t frames, int32_t channels);

// Reads the header of `path` into *out. 1 = a usable mono 24-bit file,
// 0 = refused (its message printed; *out untouched). Usable data must end
// within the first 2,147,483,647 bytes of the file.
int GET_ATTRIBUTES(const char* path, WaveAttributes* out);

// GET_ATTRIBUTES for a file that is to be played at `projectRate`: samples are
// sent to the device as they are, so a file at another rate would sound at the
// wrong pitch and speed; it is refused with one line naming both rates.
// 1 = usable, 0 = refused (message printed; *out untouched).
int GetPlayAttributes(const char* path, uint32_t projectRate, WaveAttributes* out);

// Usable length in samples of a mono 24-bit file; 0 when it cannot be used (message printed).
int32_t GET_LENGTH(const char* path);

// Length in samples of the longest usable file among the first `count` lines of
// the list at `listPath`; skip lines are not opened.
int32_t SEEK_LONG_FILE(int count, const char* listPath);

// Sets the data size (bytes from the first sample to the end of the file) and the
// RIFF size (file size - 8) of an existing wave file from its real size.
// 1 = fixed, 0 = could not open, write, or the file is longer than 2,147,483,647
// bytes (message printed, sizes untouched). A file without a "data" tag ends the
// program with exit status 2 after "Can't find data block in wave file! (<path>)".
int FIX_SIZE(const char* path);

// Prints "Can't find data block in wave file! (<path>)" as a line, flushes and
// ends the program with exit status 2: what every file step does on a file
// without a "data" tag.
[[noreturn]] void ExitNoDataTag(const char* path);
