// project_lock.h: one tapedeck per project folder.
#pragma once

// Locks the working folder (the project) for the life of the process, so that
// a second tapedeck started there cannot write the same take names or each
// other's files. 1 = locked, or the folder cannot be locked at all (no lock
// support there: start as before); 0 = another process holds it ("tapedeck is
// already running in <folder>" printed on standard error).
int LockProjectFolder();
