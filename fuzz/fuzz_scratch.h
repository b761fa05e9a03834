// fuzz_scratch.h: one scratch folder per process for the fuzz checks, and file helpers.
#pragma once

#include <cstdint>
#include <string>

// A folder made on first use under $TMPDIR (or /tmp), removed at exit.
const std::string& FuzzScratchDir();

// Writes / reads a whole file; Write returns false when it could not.
bool FuzzWriteFile(const std::string& path, const std::string& bytes);
std::string FuzzReadFile(const std::string& path);
// Size of a file in bytes, -1 when it cannot be examined.
int64_t FuzzFileSize(const std::string& path);
