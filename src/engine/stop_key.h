// stop_key.h: Enter on the terminal stops a run where it is.
//
// Only when standard input is a terminal: words piped in or typed ahead by a
// script are left for after the run. The terminal is kept in canonical mode
// while a run watches it, so one Enter completes a line; whatever was typed on
// that line is discarded.
#pragma once

#include <termios.h>

struct StopKey {
    int watching = 0;        // 1 while standard input is a terminal being watched
    int restoreMode = 0;     // 1 when the terminal's mode was changed and must be put back
    termios saved{};         // the mode to put back
};

// Starts watching standard input when it is a terminal. 1 = watching.
int StopKeyBegin(StopKey* key);

// Without blocking: 1 when a line ended with Enter has come in since the last
// call (the line is consumed), 0 otherwise. Never reads when not watching, nor
// while the program runs in the background of its terminal.
int StopKeyPressed(StopKey* key);

// Stops watching and puts the terminal's mode back.
void StopKeyEnd(StopKey* key);
