// console.cpp: word reader over standard input.
#include "core/console.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "core/interrupt.h"
#include "core/project_settings.h"

namespace {
std::FILE* g_in = nullptr;
void (*g_end_handler)() = nullptr;

std::FILE* Input() { return g_in ? g_in : stdin; }

[[noreturn]] void EndOfInput() {
    std::fflush(stdout);
    if (g_end_handler) {
        void (*handler)() = g_end_handler;
        g_end_handler = nullptr;   // a handler that reads again must not recurse
        handler();
    }
    std::fflush(stdout);
    std::exit(0);
}
}  // namespace

void SetInputEndHandler(void (*handler)()) { g_end_handler = handler; }
void EndInput() { EndOfInput(); }
void SetConsoleInput(std::FILE* in) { g_in = in; }

int ReadWord(std::string* word) {
    std::fflush(stdout);
    // Ctrl-C or SIGTERM ends the program here as the end of input does; a read
    // blocked when one comes returns at once (the handlers do not restart it).
    if (PendingInterrupts()) EndOfInput();
    std::FILE* in = Input();
    int c = std::getc(in);
    while (c != EOF && std::isspace(c)) c = std::getc(in);
    if (c == EOF || PendingInterrupts()) EndOfInput();
    word->clear();
    while (c != EOF && !std::isspace(c)) {
        if (word->size() < static_cast<size_t>(kWordMax)) word->push_back(static_cast<char>(c));
        c = std::getc(in);
    }
    return 1;
}

long long ParseInteger(const std::string& word) {
    errno = 0;
    long long v = std::strtoll(word.c_str(), nullptr, 0);
    return v;   // strtoll saturates at LLONG_MIN / LLONG_MAX on overflow
}

double ParseDecimal(const std::string& word) { return std::strtod(word.c_str(), nullptr); }

long long ReadInteger() {
    std::string w;
    ReadWord(&w);
    return ParseInteger(w);
}

double ReadDecimal() {
    std::string w;
    ReadWord(&w);
    return ParseDecimal(w);
}

void WaitForC() {
    std::string w;
    do {
        ReadWord(&w);
    } while (w != "c");
}
