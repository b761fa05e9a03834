// fuzz_entries.h: the checks each fuzz target runs on one input.
//
// A check feeds the bytes to one reader of tapedeck and tests what must hold
// for any input: no crash, outputs within their limits, nothing lost from a
// file that was repaired. It returns "" when everything held, otherwise a
// one-line description of what broke. The libFuzzer programs (fuzz_target.cpp)
// abort on a description; the normal test program replays the kept inputs
// (fuzz/corpus, fuzz/regressions) through the same checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Wave header readers: GET_ATTRIBUTES, GET_LENGTH and FIX_SIZE (on a copy) over
// the bytes as a file, and the pure header parser over the bytes in memory.
std::string FuzzWaveHeader(const uint8_t* data, size_t size);

// List files: the text limits, the line split, arming, punch-in marking and
// the audition list. The first bytes choose the counts and armed flags.
std::string FuzzTrackList(const uint8_t* data, size_t size);
