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

// The settings file: any text read over the defaults keeps every field within
// its slot, and what a save writes reads back to the same file.
std::string FuzzParamFile(const uint8_t* data, size_t size);

// The whole command loop in this process, on the "null" device, in a fresh
// project folder, with the bytes as the words typed. Bounded per input: a
// transport run that has moved its frame budget through the device, and the
// end of the words, both end the loop. Any file the session writes is held
// to a size limit (a full disk as far as the program can tell).
std::string FuzzCommandLoop(const uint8_t* data, size_t size);
