// realtime_priority_test.cpp: the real-time probe against direct trials, and
// EnterRealtime / LeaveRealtime putting back exactly what they changed, with
// the rights this machine gives and with narrowed ones. Each row runs in a
// forked child, so no scheduling change or lost right reaches the test program.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "engine/realtime_priority.h"
#include "support/realtime_rights.h"

namespace {

// The sanitizers replace mlockall with a call that locks nothing: memory rows
// are judged only in the plain build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLocksForReal = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLocksForReal = false;
#else
constexpr bool kLocksForReal = true;
#endif
#else
constexpr bool kLocksForReal = true;
#endif

constexpr rlim_t kAsGiven = static_cast<rlim_t>(-2);   // leave the limit and the capability alone

struct Row {
    const char* what;
    int startPolicy;        // set before the rights are narrowed
    int startPriority;
    rlim_t rtprio;          // RLIMIT_RTPRIO without CAP_SYS_NICE, or kAsGiven
    rlim_t memlock;         // RLIMIT_MEMLOCK without CAP_IPC_LOCK, or kAsGiven
};

// What a child saw; every field is an int so the record crosses a pipe whole.
struct Seen {
    int setUp = 0;                  // 1 when the row's policy and rights could be arranged
    int policyBefore = 0, priorityBefore = 0, niceBefore = 0;
    int trialFifo = 0;              // sched_setscheduler to SCHED_FIFO, lowest priority, worked
    int trialAt70 = 0;              // … at kRealtimePriority
    int probe = 0;
    int policyAfterProbe = 0, priorityAfterProbe = 0;
    int entered = 0, policyDuring = 0, priorityDuring = 0, locked = 0;
    long lockedDuring = 0;
    int policyAfter = 0, priorityAfter = 0, niceAfter = 0;
    long lockedAfter = 0;
    int memoryProbe = 0, memoryTrial = 0;
};

int Priority() {
    sched_param sp{};
    return sched_getparam(0, &sp) == 0 ? sp.sched_priority : -1;
}

bool IsRealtime(int policy) {
    const int base = policy & ~SCHED_RESET_ON_FORK;
    return base == SCHED_FIFO || base == SCHED_RR;
}

// 1 when the calling thread could be put in SCHED_FIFO at `priority`; put back.
int TryFifo(int priority) {
    const int policy = sched_getscheduler(0);
    sched_param old{};
    sched_getparam(0, &old);
    sched_param sp{};
    sp.sched_priority = priority;
    if (sched_setscheduler(0, SCHED_FIFO | (policy & SCHED_RESET_ON_FORK), &sp) != 0) return 0;
    sched_setscheduler(0, policy, &old);
    return 1;
}

void Observe(const Row& r, Seen* s) {
    sched_param start{};
    start.sched_priority = r.startPriority;
    if (sched_setscheduler(0, r.startPolicy, &start) != 0) return;
    if (r.rtprio != kAsGiven && !LimitRealtimeRights(r.rtprio)) return;
    if (r.memlock != kAsGiven && !LimitMemoryLockRights(r.memlock)) return;
    s->setUp = 1;

    s->policyBefore = sched_getscheduler(0);
    s->priorityBefore = Priority();
    s->niceBefore = getpriority(PRIO_PROCESS, 0);
    s->trialFifo = IsRealtime(s->policyBefore) ? 1 : TryFifo(sched_get_priority_min(SCHED_FIFO));
    s->trialAt70 = IsRealtime(s->policyBefore) ? 1 : TryFifo(kRealtimePriority);
    s->memoryTrial = mlockall(MCL_CURRENT) == 0 ? 1 : 0;
    munlockall();

    s->probe = RealtimeAllowed();
    s->memoryProbe = MemoryLockAllowed();
    s->policyAfterProbe = sched_getscheduler(0);
    s->priorityAfterProbe = Priority();

    RealtimeSession session;
    s->entered = EnterRealtime(&session);
    s->policyDuring = sched_getscheduler(0);
    s->priorityDuring = Priority();
    s->locked = session.locked;
    s->lockedDuring = LockedBytes();
    LeaveRealtime(&session);
    s->policyAfter = sched_getscheduler(0);
    s->priorityAfter = Priority();
    s->niceAfter = getpriority(PRIO_PROCESS, 0);
    s->lockedAfter = LockedBytes();
}

// Runs Observe in a forked child. False when the child could not report.
bool ObserveInChild(const Row& r, Seen* s) {
    int fd[2];
    if (pipe(fd) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        Seen seen;
        Observe(r, &seen);
        const ssize_t n = write(fd[1], &seen, sizeof seen);
        _exit(n == static_cast<ssize_t>(sizeof seen) ? 0 : 1);
    }
    close(fd[1]);
    const ssize_t n = pid > 0 ? read(fd[0], s, sizeof *s) : -1;
    close(fd[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return n == static_cast<ssize_t>(sizeof *s) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(EngineRealtime, ProbeMatchesTrialsAndLeaveRestoresExactly) {
    const int kResetOnFork = SCHED_OTHER | SCHED_RESET_ON_FORK;
    const Row rows[] = {
        {"as given, from SCHED_OTHER", SCHED_OTHER, 0, kAsGiven, kAsGiven},
        {"as given, from SCHED_BATCH", SCHED_BATCH, 0, kAsGiven, kAsGiven},
        {"as given, from SCHED_IDLE", SCHED_IDLE, 0, kAsGiven, kAsGiven},
        {"as given, from SCHED_OTHER with reset-on-fork", kResetOnFork, 0, kAsGiven, kAsGiven},
        {"as given, already SCHED_FIFO 5", SCHED_FIFO, 5, kAsGiven, kAsGiven},
        {"as given, already SCHED_RR 3", SCHED_RR, 3, kAsGiven, kAsGiven},
        {"no right, from SCHED_OTHER", SCHED_OTHER, 0, 0, kAsGiven},
        {"no right, from SCHED_BATCH", SCHED_BATCH, 0, 0, kAsGiven},
        {"rtprio 10 without the capability", SCHED_OTHER, 0, 10, kAsGiven},
        {"rtprio 10 without the capability, reset-on-fork", kResetOnFork, 0, 10, kAsGiven},
        {"rtprio 99 without the capability", SCHED_OTHER, 0, 99, kAsGiven},
        {"rtprio 10, from SCHED_IDLE (may not leave it)", SCHED_IDLE, 0, 10, kAsGiven},
        {"memlock 64 KiB without the capability", SCHED_OTHER, 0, kAsGiven, 64 * 1024},
        {"memlock unlimited without the capability", SCHED_OTHER, 0, kAsGiven, RLIM_INFINITY},
    };
    int arranged = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Seen s;
        ASSERT_TRUE(ObserveInChild(r, &s));
        if (!s.setUp) {
            std::printf("[ note     ] %s: cannot be arranged on this machine, left out\n", r.what);
            continue;
        }
        arranged++;
        // The probe answers what a direct trial finds, and leaves no trace.
        EXPECT_EQ(s.probe, s.trialFifo);
        EXPECT_EQ(s.policyAfterProbe, s.policyBefore);
        EXPECT_EQ(s.priorityAfterProbe, s.priorityBefore);
        // Entering raises exactly when the probe says it may.
        EXPECT_EQ(s.entered, s.probe);
        if (IsRealtime(s.policyBefore)) {
            EXPECT_EQ(s.policyDuring, s.policyBefore);   // the priority it was started with is kept
            EXPECT_EQ(s.priorityDuring, s.priorityBefore);
        } else if (s.entered) {
            EXPECT_EQ(s.policyDuring, SCHED_FIFO | (s.policyBefore & SCHED_RESET_ON_FORK));
            if (r.rtprio != kAsGiven && r.rtprio < static_cast<rlim_t>(kRealtimePriority)) {
                EXPECT_EQ(s.priorityDuring, static_cast<int>(r.rtprio));
            } else if (s.trialAt70) {
                EXPECT_EQ(s.priorityDuring, kRealtimePriority);
            }
        } else {
            EXPECT_EQ(s.policyDuring, s.policyBefore);
        }
        // Leaving puts back the policy (flags included), the priority and the nice value.
        EXPECT_EQ(s.policyAfter, s.policyBefore);
        EXPECT_EQ(s.priorityAfter, s.priorityBefore);
        EXPECT_EQ(s.niceAfter, s.niceBefore);
        if (r.rtprio == 0) {
            EXPECT_EQ(s.probe, 0);
        }

        if (!kLocksForReal) continue;
        // Memory is locked exactly when the system lets mlockall lock it; the
        // probe's "whatever the size" is never claimed where a trial fails.
        EXPECT_EQ(s.locked, s.memoryTrial);
        if (s.memoryProbe) {
            EXPECT_EQ(s.memoryTrial, 1);
        }
        if (r.memlock == 64 * 1024) {
            EXPECT_EQ(s.memoryProbe, 0);
            EXPECT_EQ(s.locked, 0);
        }
        if (r.memlock == RLIM_INFINITY) {
            EXPECT_EQ(s.memoryProbe, 1);
            EXPECT_EQ(s.locked, 1);
        }
        if (s.locked) {
            EXPECT_GT(s.lockedDuring, 0);
        }
        EXPECT_EQ(s.lockedAfter, 0);
    }
    EXPECT_GT(arranged, 0);
}

// The probe in this very process agrees with a direct trial here as well, and
// with what the credentials and limits promise.
TEST(EngineRealtime, ProbeAgreesWithTheLimitsOfThisProcess) {
    const int policy = sched_getscheduler(0);
    const int trial = IsRealtime(policy) ? 1 : TryFifo(sched_get_priority_min(SCHED_FIFO));
    EXPECT_EQ(RealtimeAllowed(), trial);
    EXPECT_EQ(sched_getscheduler(0), policy);
    rlimit rl{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &rl), 0);
    // Without root and without an rtprio limit nothing may run SCHED_FIFO
    // (a non-root user holding CAP_SYS_NICE is the exception left out).
    if (geteuid() != 0 && rl.rlim_cur == 0) {
        EXPECT_EQ(RealtimeAllowed(), 0);
    }
}

}  // namespace
