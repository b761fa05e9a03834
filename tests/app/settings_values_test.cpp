// settings_values_test.cpp: the rules that turn typed settings into working values.
#include "app/settings_values.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(AppSettingsValues, SoloListStaysWithinTracksAndTables) {
    std::array<int32_t, kMaxChannels> solo{};
    EXPECT_EQ(SetSoloFlags("0,1,256,257,99999999999,", 300, 1, &solo), 2);
    EXPECT_EQ(solo[0], 1);
    EXPECT_EQ(solo[255], 1);
}

}  // namespace
