// command_line.h: the program's arguments, handled before anything touches the
// project folder.
#pragma once

#include <cstdio>

// HandleCommandLine's answer when the arguments ask for the deck itself.
constexpr int kRunTheDeck = -1;

// Without arguments: kRunTheDeck. "--help" prints the usage and description to
// `out` and "--version" prints "tapedeck VERSION" to `out`, both giving 0; any
// other argument (or more than one) prints the one-line usage to `err` and
// gives 2. Reads and writes no file and opens no device.
int HandleCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
