// fuzz_replay_test.cpp: every kept fuzz input (seeds and past findings) through its check.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_entries.h"
#include "fuzz_scratch.h"

namespace {
// Ties an input folder to the check its files must pass; the test walks the table below and
// replays both folders of each entry, a check reporting success by returning an empty string.
struct FuzzProgram {
    const char* name;   // folder under fuzz/corpus and fuzz/regressions
    std::string (*check)(const uint8_t*, size_t);
};

const FuzzProgram kPrograms[] = {
    {"wave_header", FuzzWaveHeader},
    {"track_list", FuzzTrackList},
    {"param_file", FuzzParamFile},
    {"command_loop", FuzzCommandLoop},
};

// A folder that cannot be opened gives an empty list, not a failure.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    if (!d) return files;
    while (dirent* e = readdir(d)) {
        // Skips "." and ".." as well as hidden files.
        if (e->d_name[0] == '.') continue;
        files.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
    // readdir promises no order; sorting keeps the replay order stable between runs.
    std::sort(files.begin(), files.end());
    return files;
}
}  // namespace

TEST(ReliabilityFuzzReplay, EveryKeptInputPassesItsCheck) {
    for (const FuzzProgram& prog : kPrograms) {
        // One count spans both folders, so either may be empty or missing while the other holds a
        // file.
        size_t replayed = 0;
        for (const char* kind : {"corpus", "regressions"}) {
            for (const std::string& path : FilesIn(std::string(TAPEDECK_SOURCE_DIR) + "/fuzz/" + kind + "/" + prog.name)) {
                SCOPED_TRACE(path);
                const std::string bytes = FuzzReadFile(path);
                EXPECT_EQ(prog.check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "");
                ++replayed;
            }
        }
        EXPECT_GT(replayed, 0u) << "no seed inputs for " << prog.name;
    }
}
