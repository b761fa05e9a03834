// comma_list_test.cpp: the comma-separated channel lists: bounds, bases and
// the pieces that are passed over.
#include "core/comma_list.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

TEST(CoreCommaList, SetsTheChannelsWithinRangeAndCountsThem) {
    struct Row {
        const char* list;
        int base;
        int32_t limit;
        int set;                        // the return value
        std::vector<int> flagged;       // channels (1-based) that end up flagged
    };
    const Row rows[] = {
        {"1,3", 10, 8, 2, {1, 3}},
        {"0,1,8,9", 10, 8, 2, {1, 8}},                 // both bounds inclusive
        {"", 10, 8, 0, {}},
        {",,2,,", 10, 8, 1, {2}},                      // empty pieces read as 0
        {"x,2y,  4,-3", 10, 8, 2, {2, 4}},             // garbage after a number is ignored
        {"2,2", 10, 8, 2, {2}},                        // named twice, counted twice
        {"0x3,010", 10, 8, 0, {}},                     // base 10: "0x3" is 0, "010" is 10
        {"0x3,010", 0, 16, 2, {3, 8}},                 // base 0: hex and octal as typed
        {"99999999999999999999,5", 10, 8, 1, {5}},     // overflow saturates, out of range
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.list) + " base " + std::to_string(row.base));
        std::array<int32_t, 16> flags{};
        EXPECT_EQ(SetListedFlags(row.list, row.base, row.limit, 1, flags.data()), row.set);
        std::array<int32_t, 16> want{};
        for (int n : row.flagged) want[size_t(n - 1)] = 1;
        EXPECT_EQ(flags, want);
    }
}

TEST(CoreCommaList, ClearsWithAZeroFlagAndLeavesTheRest) {
    std::array<int32_t, 4> flags{1, 1, 1, 1};
    EXPECT_EQ(SetListedFlags("2,4", 10, 4, 0, flags.data()), 2);
    EXPECT_EQ(flags, (std::array<int32_t, 4>{1, 0, 1, 0}));
}
