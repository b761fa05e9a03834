// main.cpp: the program entry.
#include <cstdio>

#include "app/command_line.h"
#include "app/project_lock.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    const int status = HandleCommandLine(argc, argv, stdout, stderr);
    // Any other status is the exit code, and the run ends before the lock call below.
    if (status != kRunTheDeck) return status;
    if (!LockProjectFolder()) return 1;
    return RunTapedeck();
}
