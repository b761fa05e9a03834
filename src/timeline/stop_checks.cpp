// stop_checks.cpp: the checks on stop and record start that a recording must pass.
#include "timeline/stop_checks.h"

#include <cstdio>

#include "core/console.h"
#include "core/deck.h"

namespace {
// Printed in this order; each failing check is followed by kContinueAndFix.
const char* const kMsgStopNotSet = ">> Stop time is not set!";
const char* const kMsgStopBeforeRecord = "\n>> Stop time is set before record start!";
const char* const kMsgStopAtRecord = "\n>> Stop time is the same as record start!";
const char* const kContinueAndFix = "Enter 'c' to continue and fix";

void Complain(const char* message) {
    std::puts(message);
    std::puts(kContinueAndFix);
    WaitForC();
}
}  // namespace

int StopChecks(Deck* d) { return StopChecksOn(RunPoints{d->tp.inPoint, d->tp.outPoint, d->tp.punchPoint}); }

int StopChecksOn(const RunPoints& tp) {
    int failed = 0;
    // An unset stop is 0, so one of the next two checks always follows it.
    if (tp.outPoint == 0) {
        Complain(kMsgStopNotSet);
        failed = 1;
    }
    if (tp.punchPoint > tp.outPoint) {
        Complain(kMsgStopBeforeRecord);
        failed = 1;
    }
    if (tp.punchPoint == tp.outPoint) {
        Complain(kMsgStopAtRecord);
        failed = 1;
    }
    return failed ? 0 : 1;
}
