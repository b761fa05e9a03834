// arm_check.h: the 'lp' and 'lr' listings: what is ready to play and what is armed.
#pragma once

#include <array>
#include <cstdint>

#include "core/project_settings.h"

// Prints the 'lp' listing of the play list at `listPath`: for lines 1 … ch, every
// line but skip lines with its name cut to 12 characters, its solo flag
// and where it plays in mix mode `mix` (outputs the interface lacks in parentheses).
// busAssign[b-1][n-1] is 1 when channel n feeds bus b; busActive[b-1] when bus b
// has any channel. 1 = listed, 0 = the list file cannot be opened (message printed).
int PLAY_ARM_CHECK(int32_t ch, int32_t outputs, const std::array<int32_t, kMaxChannels>& solo,
                   const char* listPath, const std::array<std::array<int32_t, kMaxChannels>, kBusCount>& busAssign,
                   int32_t mix, const std::array<int32_t, kBusCount>& busActive);

// Prints the 'lr' listing of the record list at `listPath`: every armed input
// among lines 1 … inputs with its whole line. 1 = listed, 0 = the list file
// cannot be opened (message printed).
int REC_ARM_CHECK(int32_t inputs, const char* listPath);
