// startup.cpp: start-up of a project.
#include "app/startup.h"

#include <cstdio>

int RunTapedeck() {
    std::printf("tapedeck %s\n", TAPEDECK_VERSION);
    return 0;
}
