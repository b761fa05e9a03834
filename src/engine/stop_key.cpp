// stop_key.cpp: watching the terminal for Enter during a run.
#include "engine/stop_key.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int StopKeyBegin(StopKey* key) {
    key->watching = 0;
    key->restoreMode = 0;
    if (!isatty(STDIN_FILENO)) return 0;
    if (tcgetattr(STDIN_FILENO, &key->saved) == 0 && (key->saved.c_lflag & ICANON) == 0) {
        termios lines = key->saved;
        lines.c_lflag |= ICANON;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &lines) == 0) key->restoreMode = 1;
    }
    key->watching = 1;
    return 1;
}

int StopKeyPressed(StopKey* key) {
    if (!key->watching) return 0;
    // Run in the background, a read of the terminal would stop the whole
    // program (SIGTTIN) in the middle of the run: the terminal is the shell's.
    // Only a terminal whose foreground group is another one means that. A
    // terminal that is not our controlling one has no group for us (tcgetpgrp
    // fails with ENOTTY), and a read of it never stops the program.
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground != -1 && foreground != getpgrp()) return 0;
    int pressed = 0;
    for (;;) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&in, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (in.revents & POLLIN) == 0) break;
        char line[256];
        const ssize_t got = read(STDIN_FILENO, line, sizeof line);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;   // end of input on the terminal: nothing to stop for
        if (std::memchr(line, '\n', static_cast<size_t>(got))) pressed = 1;
        if (pressed) break;
    }
    return pressed;
}

void StopKeyEnd(StopKey* key) {
    if (key->restoreMode) tcsetattr(STDIN_FILENO, TCSANOW, &key->saved);
    key->restoreMode = 0;
    key->watching = 0;
}
