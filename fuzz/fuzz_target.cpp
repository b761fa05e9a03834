// fuzz_target.cpp: the libFuzzer entry of one fuzz program; FUZZ_CHECK names its check.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = FUZZ_CHECK(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "\ntapedeck fuzz check failed: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
