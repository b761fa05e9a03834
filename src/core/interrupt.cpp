// interrupt.cpp: the SIGINT, SIGTERM and SIGHUP handlers, what they left, and SIGPIPE ignored.
#include "core/interrupt.h"

#include <signal.h>

#include <csignal>

namespace {
volatile std::sig_atomic_t g_interrupts = 0;   // Ctrl-C and SIGTERM not yet taken
volatile std::sig_atomic_t g_hangup = 0;       // 1 once SIGHUP came; never taken back

extern "C" void OnInterrupt(int) { g_interrupts = g_interrupts + 1; }
extern "C" void OnHangup(int) { g_hangup = 1; }

void Catch(int signo, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no SA_RESTART: a blocked read returns EINTR
    sigaction(signo, &sa, nullptr);
}

// 1 when `signo` was ignored by whoever started the program.
int InheritedIgnored(int signo) {
    struct sigaction old {};
    return sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}
}  // namespace

void InstallInterruptHandlers() {
    Catch(SIGINT, OnInterrupt);
    Catch(SIGTERM, OnInterrupt);
    // Started with the hang-up ignored ("nohup tapedeck"), it stays ignored:
    // that was asked for, and a run then goes on to its stop point.
    if (!InheritedIgnored(SIGHUP)) Catch(SIGHUP, OnHangup);
    // A console write to a pipe nobody reads fails with EPIPE, which the
    // writers ignore, instead of ending the program in the middle of a run.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int PendingInterrupts() { return static_cast<int>(g_interrupts) + static_cast<int>(g_hangup); }

int TakeInterrupt() {
    if (g_hangup) return 1;   // stays pending: after the stop, the program ends
    if (g_interrupts == 0) return 0;
    g_interrupts = g_interrupts - 1;
    return 1;
}

void BlockInterrupts(int block) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}
