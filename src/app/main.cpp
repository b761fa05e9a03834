// main.cpp: the program entry.
#include "app/startup.h"

int main() { return RunTapedeck(); }
