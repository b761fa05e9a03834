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

