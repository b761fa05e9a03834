// command_loop.h: PLAY_REC, the interactive loop of the program.
#pragma once

#include <string>

struct Deck;

// Sets up the audio streams, writes a fresh param.txt after a first run,
// allocates the transport buffers, derives the working values, then runs
// status / read / dispatch until "x" (or the end of standard input).
void PLAY_REC(Deck* d);

// The status block before each command word (full or one-line, seconds or
// measure.beat, by the int and tmode settings).
std::string StatusText(const Deck& d);
