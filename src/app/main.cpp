// main.cpp: the program entry.
#include "app/project_lock.h"
#include "app/startup.h"

int main() {
    if (!LockProjectFolder()) return 1;
    return RunTapedeck();
}
