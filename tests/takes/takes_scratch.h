// takes_scratch.h: a fresh working folder per take test, wave fixtures made by
// hand; the console session that feeds typed words comes from support.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/console_session.h"
#include "support/project.h"
#include "support/scratch_folder.h"

// Each test runs in its own empty folder: take operations name files relative to it.
class TakesScratch : public ScratchFolderTest {
protected:
    // A mono 24-bit file with a 44-byte header.
    static void WriteMono(const std::string& name, const std::vector<int32_t>& samples) {
        Write(name, WaveBytes(1, 24, 48000, samples));
    }
    // The samples of a mono 24-bit file with a 44-byte header.
    static std::vector<int32_t> Samples(const std::string& name) {
        const std::string b = Read(name);
        return b.size() < 44 ? std::vector<int32_t>{} : Unpack24(b.substr(44));
    }
};

// A little-endian 32-bit field of a byte string.
inline uint32_t Field32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

// A ramp of distinct values: sample i of a fixture is easy to recognise.
inline std::vector<int32_t> Ramp(int n, int32_t from, int32_t step) {
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = from + step * i;
    return v;
}

