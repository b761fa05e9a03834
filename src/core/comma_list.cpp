// comma_list.cpp: the comma-separated channel lists typed at prompts and stored in param.txt.
#include "core/comma_list.h"

#include <cstdlib>

int SetListedFlags(const std::string& list, int base, int32_t limit, int32_t flag, int32_t* flags) {
    int set = 0;
    size_t from = 0;
    // Using <= lets an empty list or a trailing comma yield a last empty piece, which reads as 0
    // and is skipped. After the final piece, from becomes size() + 1 and ends the loop.
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        const std::string piece = list.substr(from, comma - from);
        const long long n = std::strtoll(piece.c_str(), nullptr, base);
        if (n >= 1 && n <= limit) {
            flags[n - 1] = flag;
            ++set;
        }
        from = comma + 1;
    }
    return set;
}
