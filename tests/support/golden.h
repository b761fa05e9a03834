// golden.h: whole console transcripts kept as files under tests/golden/.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Compares `actual` with the whole of tests/golden/<name>. On a mismatch the
// failure names the file and shows the first differing line with the lines
// around it, expected and actual. With TAPEDECK_UPDATE_GOLDEN=1 in the
// environment the file is written from `actual` instead (and the check passes).
::testing::AssertionResult MatchesGolden(const std::string& name, const std::string& actual);
