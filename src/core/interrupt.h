// interrupt.h: Ctrl-C (SIGINT) and SIGTERM.
//
// The handlers only count: a run checks the count where it checks the stop
// key and stops there; the console reader sees it at the prompt and in every
// dialogue and ends as "x" does. The handlers are installed without
// SA_RESTART, so a read blocked on the terminal returns at once.
#pragma once

// Installs the handlers of SIGINT and SIGTERM.
void InstallInterruptHandlers();

// Interrupts received and not yet taken.
int PendingInterrupts();

// Takes one pending interrupt: 1 when there was one, 0 otherwise. A second
// one that came as quickly stays pending for whoever looks next.
int TakeInterrupt();

// Blocks SIGINT and SIGTERM in the calling thread (1) or unblocks them (0), so
// that helper threads started in between never receive them.
void BlockInterrupts(int block);
