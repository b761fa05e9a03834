// interrupt.h: Ctrl-C (SIGINT), SIGTERM, the terminal's hang-up (SIGHUP) and
// SIGPIPE.
//
// The handlers only count: a run checks the count where it checks the stop
// key and stops there; the console reader sees it at the prompt and in every
// dialogue and ends as "x" does. The handlers are installed without
// SA_RESTART, so a read blocked on the terminal returns at once.
//
// A hang-up stops a run as SIGTERM does and then ends the program as "x"
// does: once it came it stays pending, as nobody is left to answer. SIGPIPE is
// ignored: a console that can no longer be written to never ends a run.
#pragma once

// Installs the handlers of SIGINT, SIGTERM and SIGHUP and ignores SIGPIPE.
void InstallInterruptHandlers();

// Interrupts received and not yet taken (a hang-up counts for one for good).
int PendingInterrupts();

// Takes one pending interrupt: 1 when there was one, 0 otherwise. A second
// one that came as quickly stays pending for whoever looks next; a hang-up
// is never taken away.
int TakeInterrupt();

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (1) or unblocks them
// (0), so that helper threads started in between never receive them.
void BlockInterrupts(int block);
