// take_writer.h: the take files of a recording: opened before the pass, written
// block by block, closed with headers that describe exactly what they hold.
#pragma once

#include <sys/uio.h>

#include <cstdint>

struct Deck;
struct RunTables;

// For every armed input: reads its new take file's header into the take table and
// opens it for appending. A take that cannot be opened prints
// "Can't open %s for recording\n" and its input is dropped from the run.
// Returns the number of take files open.
int OpenTakeFiles(Deck* d);

// Appends the parts (bytes of packed samples) to one input's take file in as
// few writes as the system allows; `parts` is used up. After a failed write
// (disk full, file size limit) that take receives nothing more, so it holds an
// unbroken start of the take. No allocation.
void WriteTakeParts(RunTables* t, int inputIndex, iovec* parts, int count);

// Closes every take file, cuts a torn last sample, sets each header's sizes from
// the samples in the file, and prints one line for every take that is shorter
// than `plannedFrames`. Returns the number of short takes.
int CloseTakeFiles(Deck* d, int64_t plannedFrames);
