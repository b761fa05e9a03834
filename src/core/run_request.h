// run_request.h: what a transport command leaves for the next run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum RunKind : int32_t { kRunNone = 0, kRunGo = 1, kRunExit = 2 };

// The time line of one run, when the command that asks for it gives one of
// its own (a point audition's window, a pre-roll, a take audition); the
// transport points themselves stay as they are.
struct RunPoints {
    int32_t inPoint = 0;          // play start
    int32_t outPoint = 0;         // stop
    int32_t punchPoint = 0;       // record start
};

struct RunRequest {
    int32_t play = 0;             // stream the play list (or audition list) to the outputs
    int32_t record = 0;           // record armed inputs into new take files
    int32_t monitor = 0;          // read inputs for peak display only
    int32_t monitorAll = 0;       // monitor run shows all inputs, not only the armed ones
    int32_t solo = 0;             // only soloed channels play
    int32_t takeAudition = 0;     // play the audition list of the last take
    int32_t run = kRunNone;       // 0 none, 1 run, 2 leave the program
    int32_t ownPoints = 0;        // 1: the run plays `points`; 0: the transport points
    RunPoints points;
    std::string auditionList;     // take audition: the list it plays, one line per channel
    int32_t auditionStart = 0;    // take audition: start at record start + this
    int32_t auditionEndTrim = 0;  // take audition: stop rule uses stop - this
    int32_t monitorStop = 0;      // monitor run: stop for this run (entered seconds × sr)
    // A measuring run (a calibration's): output `measureOutput` (1-based)
    // plays `measureSignal` from the play start instead of a track, and input
    // `measureInput` goes into `measureSink` instead of a take file; nothing
    // else plays or records, no file is touched, and no take handling follows.
    const std::vector<int32_t>* measureSignal = nullptr;
    std::vector<int32_t>* measureSink = nullptr;
    int32_t measureOutput = 0;
    int32_t measureInput = 0;
};
