// console.cpp: word reader over standard input.
#include "core/console.h"

#include <editline/readline.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/history_file.h"
#include "core/interrupt.h"
#include "core/project_settings.h"

namespace {
std::FILE* g_in = nullptr;
void (*g_end_handler)() = nullptr;

// Lines typed at a terminal: the line being taken word by word, and where the
// next word starts in it. History lives in the project folder; g_history holds
// what the line editor holds, to be saved whole after every line.
std::string g_line;
size_t g_linePos = 0;
bool g_historyRead = false;
bool g_historyKept = false;   // the history file may be written
std::vector<std::string> g_history;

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

// One key for the line editor; the end of input when an interrupt is pending.
int ReadKey(std::FILE* f) {
    for (;;) {
        if (PendingInterrupts()) return EOF;
        unsigned char c = 0;
        const ssize_t r = read(fileno(f), &c, 1);
        if (r == 1) return c;
        if (r == 0 || errno != EINTR) return EOF;
    }
}

// Reads the next line at the terminal into g_line; history is loaded with the
// first one, and every line with a word in it is added and saved at once (the
// end of input exits without a chance to save later). 0 at the end of input.
int ReadTerminalLine() {
    if (!g_historyRead) {
        g_historyRead = true;
        // The editor reads keys through ReadKey, so a Ctrl-C or SIGTERM at the
        // prompt ends the line instead of being read past; the handlers stay ours.
        rl_catch_signals = 0;
        rl_getc_function = ReadKey;
        using_history();
        stifle_history(kHistoryLines);
        g_historyKept = LoadHistory(kHistoryFile, &g_history) == 1;
        for (const std::string& old : g_history) add_history(old.c_str());
    }
    char* line = readline("");
    if (PendingInterrupts()) {
        std::free(line);
        EndOfInput();
    }
    if (!line) return 0;
    g_line = line;
    g_linePos = 0;
    std::free(line);
    size_t first = 0;
    while (first < g_line.size() && std::isspace(static_cast<unsigned char>(g_line[first]))) ++first;
    if (first < g_line.size()) {
        add_history(g_line.c_str());
        g_history.push_back(g_line);
        if (g_history.size() > static_cast<size_t>(kHistoryLines)) g_history.erase(g_history.begin());
        if (g_historyKept) SaveHistory(kHistoryFile, g_history);
    }
    return 1;
}

// ReadWord at a terminal: the same words as from a stream, taken from lines.
int ReadTerminalWord(std::string* word) {
    for (;;) {
        while (g_linePos < g_line.size() && std::isspace(static_cast<unsigned char>(g_line[g_linePos]))) ++g_linePos;
        if (g_linePos < g_line.size()) break;
        if (!ReadTerminalLine()) EndOfInput();
    }
    word->clear();
    while (g_linePos < g_line.size() && !std::isspace(static_cast<unsigned char>(g_line[g_linePos]))) {
        if (word->size() < static_cast<size_t>(kWordMax)) word->push_back(g_line[g_linePos]);
        ++g_linePos;
    }
    return 1;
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
    if (!g_in && isatty(STDIN_FILENO)) return ReadTerminalWord(word);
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
