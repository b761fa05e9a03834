// io_scratch.h: a fresh working folder per test for the file tests of src/io,
// and small byte helpers for wave fixtures written by hand.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/project.h"
#include "support/scratch_folder.h"

// Each test runs inside its own empty folder (list files name their wave files
// relative to the working folder).
using IoScratch = ScratchFolderTest;

// Little-endian field of `n` bytes.
inline std::string Le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
}

// A chunk: tag, size, body (no pad byte is added, so odd sizes shift what follows).
inline std::string Chunk(const std::string& tag, const std::string& body) {
    return tag + Le(static_cast<uint32_t>(body.size()), 4) + body;
}

// The 16-byte body of a PCM format chunk.
inline std::string FmtBody(int channels, int bits, int rate) {
    const int bytes = bits / 8;
    return Le(1, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * channels * bytes, 4) + Le(channels * bytes, 2) +
           Le(bits, 2);
}

// "RIFF", size, "WAVE", then the chunks as given.
inline std::string Riff(const std::string& chunks) {
    return "RIFF" + Le(static_cast<uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

