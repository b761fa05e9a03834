// interrupt.cpp: the SIGINT and SIGTERM handlers and their count.
#include "core/interrupt.h"

#include <signal.h>

#include <csignal>

namespace {
volatile std::sig_atomic_t g_interrupts = 0;

extern "C" void OnInterrupt(int) { g_interrupts = g_interrupts + 1; }
}  // namespace

void InstallInterruptHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no SA_RESTART: a blocked read returns EINTR
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int PendingInterrupts() { return static_cast<int>(g_interrupts); }

int TakeInterrupt() {
    if (g_interrupts == 0) return 0;
    g_interrupts = g_interrupts - 1;
    return 1;
}

void BlockInterrupts(int block) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}
