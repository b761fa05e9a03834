// take_journal.h: what a kill in the middle of a recording or a splice leaves
// for the next start to mend.
//
// A recording keeps a journal naming its take files while it runs; their
// headers announce the planned length until the takes are closed. A splice
// keeps the track's audio it is about to overwrite. Each journal is complete
// on disk (written, synced and renamed into place) before the work it covers
// begins, and removed once that work is done. At start-up a journal that is
// still there means the program was killed: the takes get headers that match
// the samples they hold, the spliced track gets its old audio back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Hidden files in the project directory.
constexpr const char* kRecordJournal = ".tapedeck-journal";
constexpr const char* kSpliceJournal = ".tapedeck-splice-journal";

// Before a recording rolls: the take files it writes and its record start.
// 1 = on disk, 0 = could not be written (the recording goes on without it).
int WriteRecordJournal(const std::vector<std::string>& takes, int64_t recordStart);

// After the takes are closed.
void RemoveRecordJournal();

// Before a splice writes into `track` (open as `fd`): the file's size, its
// header, and the `bytes` bytes from byte `at` that the splice may overwrite.
// 1 = on disk, 0 = could not be written (the splice must not go ahead).
int KeepSplicedSpan(const char* track, int fd, int64_t headerBytes, int64_t at, int64_t bytes);

// After the splice is done, or refused with the track untouched.
void RemoveSpliceJournal();

// At start-up: mends what the journals left in the current directory name,
// says so in one line for each take or track, and removes the journals. Only
// regular files of the directory reached by a plain name, and the very files
// the journal recorded, are touched, and none is made longer; a journal that
// names anything else is set aside as "<journal>.set-aside-<n>" with one line
// and never tried again. Returns the number of files mended.
int RecoverUnfinishedWork();
