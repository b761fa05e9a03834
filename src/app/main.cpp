// main.cpp: the program entry.
#include <cstdio>

#include "app/command_line.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    const int status = HandleCommandLine(argc, argv, stdout, stderr);
    if (status != kRunTheDeck) return status;
    return RunTapedeck();
}
