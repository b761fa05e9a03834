// golden.cpp: whole console transcripts kept as files under tests/golden/.
#include "support/golden.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/project.h"

namespace {
// Compares a console transcript with a stored one and, when they differ, describes the first
// difference for the test failure. With TAPEDECK_UPDATE_GOLDEN set to "1", MatchesGolden writes
// the transcript to disk and passes without comparing. Otherwise the verdict is a byte-for-byte
// comparison; splitting into lines serves the failure message alone.
constexpr size_t kContextLines = 3;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    // getline drops the newline, so "a" and "a\n" would both become the single line "a"; the mark
    // keeps a missing final newline visible. Non-empty text yields at least one line, so back() is
    // valid here.
    if (!text.empty() && text.back() != '\n') lines.back() += "  <no line end>";
    return lines;
}

// Shows control characters so that "\r" and tabs are visible in a failure.
std::string Visible(const std::string& line) {
    std::string v;
    for (char c : line) {
        // The unsigned cast further down keeps bytes from 0x80 up, negative in a signed char, from
        // being taken for control characters.
        if (c == '\t') v += "\\t";
        else if (c == '\r') v += "\\r";
        else if (static_cast<unsigned char>(c) < 0x20) v += "\\x" + std::to_string(static_cast<int>(c));
        else v += c;
    }
    return v;
}

std::string Difference(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> e = Lines(expected), a = Lines(actual);
    size_t at = 0;
    while (at < e.size() && at < a.size() && e[at] == a[at]) ++at;
    const size_t from = at > kContextLines ? at - kContextLines : 0;
    std::ostringstream out;
    out << "first difference at line " << at + 1 << " (expected " << e.size() << " lines, got " << a.size()
        << ")\n";
    for (size_t i = from; i < at; ++i) out << "    " << Visible(e[i]) << "\n";
    for (size_t i = at; i < e.size() && i < at + kContextLines; ++i) out << "  - " << Visible(e[i]) << "\n";
    for (size_t i = at; i < a.size() && i < at + kContextLines; ++i) out << "  + " << Visible(a[i]) << "\n";
    return out.str();
}
}  // namespace

::testing::AssertionResult MatchesGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(TAPEDECK_SOURCE_DIR) + "/tests/golden/" + name;
    const char* update = std::getenv("TAPEDECK_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << actual;
        if (!f) return ::testing::AssertionFailure() << "could not write " << path;
        return ::testing::AssertionSuccess();
    }
    std::ifstream f(path, std::ios::binary);
    // Slurp gives "" for a missing file, so its absence has to be caught here.
    if (!f) {
        return ::testing::AssertionFailure() << "no golden file " << path
                                             << " (run with TAPEDECK_UPDATE_GOLDEN=1 to write it)";
    }
    const std::string expected = Slurp(path);
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "transcript differs from " << path << "\n"
                                         << Difference(expected, actual)
                                         << "(run with TAPEDECK_UPDATE_GOLDEN=1 to accept the new text)";
}
