// realtime_priority.h: real-time scheduling and locked memory for the thread
// that moves audio to and from the sound card during a pass.
//
// Under SCHED_FIFO the audio thread runs as soon as the device wakes it, ahead
// of every normal thread (the disk thread included); with its memory locked it
// never waits for a page to come back from swap. Both need permission: root's
// CAP_SYS_NICE / CAP_IPC_LOCK, or the rtprio and memlock limits
// (RLIMIT_RTPRIO, RLIMIT_MEMLOCK) that /etc/security/limits.d grants a group.
// Without it a pass runs at normal priority: nothing here fails a run and
// nothing here prints.
//
// Threads created while the caller runs SCHED_FIFO inherit SCHED_FIFO and its
// priority unless they are created with explicit attributes
// (pthread_attr_setinheritsched with PTHREAD_EXPLICIT_SCHED): start the disk
// thread before EnterRealtime, or give it its own attributes.
#pragma once

// The SCHED_FIFO priority asked for the audio thread: above the kernel's
// threaded interrupt handlers (50) and below the highest, which stay free for
// the system's own watchdogs.
constexpr int kRealtimePriority = 70;

// What EnterRealtime changed, so that LeaveRealtime can put it back.
struct RealtimeSession {
    int raised = 0;        // 1: the thread's policy was changed; oldPolicy/oldPriority are put back
    int oldPolicy = 0;     // as sched_getscheduler gave it (SCHED_RESET_ON_FORK included)
    int oldPriority = 0;
    int priority = 0;      // the real-time priority the thread runs at in the session, 0 none
    int locked = 0;        // 1: mlockall succeeded; LeaveRealtime unlocks
};

// 1 when the calling thread may run SCHED_FIFO: tried with the priority that
// EnterRealtime would use, then the old policy and priority are put back. A
// thread that already runs SCHED_FIFO or SCHED_RR gives 1 and is left alone.
// Call it outside a session.
int RealtimeAllowed();

// 1 when this process may lock all of its memory however large it is (the
// CAP_IPC_LOCK capability, or an unlimited RLIMIT_MEMLOCK). With a finite limit
// mlockall locks only a process smaller than the limit.
int MemoryLockAllowed();

// Raises the calling thread to SCHED_FIFO at kRealtimePriority; when that is
// refused and RLIMIT_RTPRIO allows a lower priority, at that priority. A thread
// already at SCHED_FIFO or SCHED_RR keeps its policy. Then locks the pages
// mapped now, each as it is touched (mlockall(MCL_CURRENT | MCL_ONFAULT), so
// nothing is faulted in only to be locked); never MCL_FUTURE, so an
// allocation later in the pass cannot fail on the lock limit. A lock the system refuses is left out (a half-done lock is
// undone). 1 = the thread runs at real-time priority, 0 = it runs as before.
// *s is filled either way; pass it to LeaveRealtime.
int EnterRealtime(RealtimeSession* s);

// Puts back the policy and priority EnterRealtime replaced and unlocks the
// memory it locked; *s is cleared. Harmless on a cleared session.
void LeaveRealtime(RealtimeSession* s);
