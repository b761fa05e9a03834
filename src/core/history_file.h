// history_file.h: the lines typed at the terminal, kept from one run to the
// next in .tapedeck_history in the project folder.
//
// The file is the project's own: it is read and written only while it is a
// regular file of the project folder reached by its plain name. A symlink (to
// a file anywhere), a FIFO (whose open or read would wait for ever), a folder
// or a device is left alone, and the lines of that run are not kept. The file
// is never written in place: a new one is written beside it and renamed over
// it, so a kill at any moment leaves the old lines or the new ones.
//
// Text: a first line "_HiStOrY_V2_", then one line per entry, oldest first,
// with blanks, backslashes, control and non-ASCII bytes written as \ooo
// (octal), the form line editors have long written and read. A file without
// that first line is read as plain lines.
#pragma once

#include <string>
#include <vector>

constexpr const char* kHistoryFile = ".tapedeck_history";
constexpr int kHistoryLines = 1000;   // entries kept, the newest

// The entries of a history file's text, oldest first: the last kHistoryLines
// of its non-empty lines, decoded. Also reads the older escapes of \M-, \^
// and \\ forms.
std::vector<std::string> HistoryLines(const std::string& text);

// The text of a history file holding `lines`.
std::string HistoryText(const std::vector<std::string>& lines);

// Reads the history file `name` of the working folder into *lines (replaced).
// 1 = read, or there is none yet (*lines empty): the file may be saved;
// 0 = refused, it is no regular file or cannot be read ("<name> is not a
// regular file and is left out" or "<name> can't be read (<reason>) and is
// left out" printed), *lines empty, and it must not be saved either.
int LoadHistory(const char* name, std::vector<std::string>* lines);

// Replaces `name` with a file holding `lines`, written first under a name of
// its own beside it and then renamed. 1 done; 0 not saved (`name` turned into
// something other than a regular file, or the disk refused), nothing printed:
// the history is a convenience, and a line at every typed line would be worse.
int SaveHistory(const char* name, const std::vector<std::string>& lines);
