// comma_list.h: the comma-separated channel lists typed at prompts and stored in param.txt.
#pragma once

#include <cstdint>
#include <string>

// Sets flags[n - 1] = flag for every piece n of the comma-separated `list`
// that lies within 1 … limit. Each piece is read as strtoll reads it in
// `base` (10, or 0 for C's 0x and 0 prefixes); garbage after a number is
// ignored, and a piece without one (empty, or garbage) reads as 0 and is
// passed over like any number out of range. flags must hold `limit` values.
// Returns how many pieces were within range (a channel named twice counts twice).
int SetListedFlags(const std::string& list, int base, int32_t limit, int32_t flag, int32_t* flags);
