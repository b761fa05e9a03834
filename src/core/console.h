// console.h: reading the user's words from standard input.
//
// Input is a stream of whitespace-delimited words; words typed together on one
// line are taken one after the other by whoever reads next. When the input ends,
// the program ends as with "x": the registered end handler runs (it closes the
// audio streams) and the process exits with status 0, so no dialogue can spin
// on a missing answer.
//
// When standard input is a terminal, the words come from lines read with line
// editing (arrow keys, history); the history is kept in .tapedeck_history in
// the project folder from one run to the next (history_file.h says when it is
// left alone). The words are the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Reads the next word into *word, cut to kWordMax (511) characters.
// Returns 1; at the end of input it runs the end handler and exits(0).
int ReadWord(std::string* word);

// Integer with base detection (decimal, 0x hexadecimal, leading-0 octal);
// a word without a number reads as 0. The value is saturated to the 64-bit
// range; callers that store 32 bits check the range themselves.
long long ReadInteger();
long long ParseInteger(const std::string& word);

// Decimal number with the usual floating-point syntax; no number reads as 0.
double ReadDecimal();
double ParseDecimal(const std::string& word);

// Prints each line of a fixed list, each followed by a newline.
template <std::size_t N>
inline void PutLines(const char* const (&lines)[N]) {
    for (const char* line : lines) std::puts(line);
}

// Reads words until one is exactly "c"; every other word is ignored.
void WaitForC();

// What runs when standard input ends, before exit(0). nullptr = just exit.
// An interrupt (Ctrl-C, SIGTERM, a hang-up) seen by the reader ends the program the same way.
void SetInputEndHandler(void (*handler)());

// Ends the program now as at the end of input: the end handler, then exit(0).
[[noreturn]] void EndInput();

// Tests and tools may read from another stream (default stdin).
void SetConsoleInput(std::FILE* in);
