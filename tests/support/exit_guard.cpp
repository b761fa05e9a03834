// exit_guard.cpp: a test that ends the test program (tapedeck's own code
// calls exit() when its input runs out, or on a fatal error) would otherwise
// end it with the status it passed, 0 included, and ctest would count a test
// that never finished as passed. Such an exit is made a failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
void FailAnExitInsideATest() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test || ::testing::internal::InDeathTestChild()) return;
    std::fprintf(stderr, "\n%s.%s ended the test program before it finished\n", test->test_suite_name(),
                 test->name());
    std::fflush(stderr);
    _exit(1);
}

const int kRegistered = std::atexit(FailAnExitInsideATest);
}  // namespace
