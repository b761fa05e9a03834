// command_table.h: the dispatch table of the command loop and its lookup.
#pragma once

#include <string>

struct Deck;

enum class Match {
    kExact,      // the whole word
    kContains,   // anywhere in the word
    kPointWord,  // i12.5, o30, e4: two or more characters after i, o or e (see IsPointWord)
    kTakeName,   // contains "r_", else "R_", else "ri_"
};

struct CommandRow {
    const char* word;
    Match match;
    int (*run)(Deck* d);
    bool goesOn;   // after it ran, testing continues with the (shortened) word below this row
};

// The rows in the order they are tried.
const CommandRow* CommandRows(int* count);

// Index of the first row at or after `from` that matches `word`; -1 for none.
int FindCommand(const std::string& word, int from = 0);

// Runs the row for d->word (and the rows after a take-name row). 1 = something ran.
int Dispatch(Deck* d);

// A word of two or more characters that sets a point from its rest: starts with
// i, o or e; not "i." / "o." / "e." words and not io, io., opt, exp-i, exp-s.
bool IsPointWord(const std::string& word);
