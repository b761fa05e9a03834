// smoke_test.cpp: the program starts and the harness can run it.
#include <gtest/gtest.h>

#include "support/project.h"

TEST(Smoke, BannerNamesTapedeck) {
    ScratchProject p;
    RunResult r = RunDeck(p, "x\n");
    EXPECT_NE(r.out.find("tapedeck"), std::string::npos) << r.out;
}
