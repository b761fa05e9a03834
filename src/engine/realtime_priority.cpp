// realtime_priority.cpp: SCHED_FIFO and mlockall for the audio thread, tried and put back.
//
// The policy is read and set with sched_getscheduler / sched_setscheduler on
// pid 0, which on Linux is the calling thread: the kernel's own record, with
// SCHED_RESET_ON_FORK, never a copy cached by the thread library.
#include "engine/realtime_priority.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Pages mapped now are locked as they are touched, never all at once: a lock
// that faulted in every mapping (each thread's whole stack, buffers a run never
// uses) would cost memory for nothing. What a pass uses it touches before it
// rolls. A kernel without the on-fault lock locks it all.
#ifdef MCL_ONFAULT
constexpr int kLockFlags = MCL_CURRENT | MCL_ONFAULT;
#else
constexpr int kLockFlags = MCL_CURRENT;
#endif

bool IsRealtimePolicy(int policy) {
    const int base = policy & ~SCHED_RESET_ON_FORK;
    return base == SCHED_FIFO || base == SCHED_RR;
}

// The priorities to try, best first: kRealtimePriority within what SCHED_FIFO
// offers, then the RLIMIT_RTPRIO limit when it is lower (all a thread without
// CAP_SYS_NICE may ask for). Returns how many of *first, *second to try.
int PriorityChoices(int* first, int* second) {
    const int lo = sched_get_priority_min(SCHED_FIFO);
    const int hi = sched_get_priority_max(SCHED_FIFO);
    if (lo < 0 || hi < lo) return 0;
    int wanted = kRealtimePriority;
    if (wanted > hi) wanted = hi;
    if (wanted < lo) wanted = lo;
    *first = wanted;
    rlimit rl{};
    if (getrlimit(RLIMIT_RTPRIO, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1;
    if (rl.rlim_cur >= static_cast<rlim_t>(lo) && rl.rlim_cur < static_cast<rlim_t>(wanted)) {
        *second = static_cast<int>(rl.rlim_cur);
        return 2;
    }
    return 1;
}

// Puts the calling thread in SCHED_FIFO at the best priority allowed, keeping
// the SCHED_RESET_ON_FORK flag of `policy` (a thread without CAP_SYS_NICE may
// not clear it). The priority set, or 0 when every choice was refused.
int RaiseToFifo(int policy) {
    const int fifo = SCHED_FIFO | (policy & SCHED_RESET_ON_FORK);
    int choice[2] = {0, 0};
    const int n = PriorityChoices(&choice[0], &choice[1]);
    for (int i = 0; i < n; i++) {
        sched_param sp{};
        sp.sched_priority = choice[i];
        if (sched_setscheduler(0, fifo, &sp) == 0) return choice[i];
    }
    return 0;
}

bool HasEffectiveCapability(int cap) {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;   // the calling thread
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned word = static_cast<unsigned>(cap) / 32;
    const unsigned bit = static_cast<unsigned>(cap) % 32;
    return word < _LINUX_CAPABILITY_U32S_3 && ((data[word].effective >> bit) & 1u) != 0;
}

}  // namespace

int RealtimeAllowed() {
    const int policy = sched_getscheduler(0);
    sched_param old{};
    if (policy < 0 || sched_getparam(0, &old) != 0) return 0;
    if (IsRealtimePolicy(policy)) return 1;
    if (RaiseToFifo(policy) == 0) return 0;
    sched_setscheduler(0, policy, &old);
    return 1;
}

int MemoryLockAllowed() {
    if (HasEffectiveCapability(CAP_IPC_LOCK)) return 1;
    rlimit rl{};
    return getrlimit(RLIMIT_MEMLOCK, &rl) == 0 && rl.rlim_cur == RLIM_INFINITY ? 1 : 0;
}

int EnterRealtime(RealtimeSession* s) {
    *s = RealtimeSession{};
    const int policy = sched_getscheduler(0);
    sched_param old{};
    if (policy >= 0 && sched_getparam(0, &old) == 0) {
        s->oldPolicy = policy;
        s->oldPriority = old.sched_priority;
        if (IsRealtimePolicy(s->oldPolicy)) {
            s->priority = old.sched_priority;   // chosen by whoever started us: kept
        } else {
            s->priority = RaiseToFifo(policy);
            s->raised = s->priority > 0 ? 1 : 0;
        }
    }
    if (mlockall(kLockFlags) == 0) {
        s->locked = 1;
    } else {
        munlockall();   // whatever a refused lock left locked
    }
    return s->priority > 0 ? 1 : 0;
}

void LeaveRealtime(RealtimeSession* s) {
    if (s->locked) munlockall();
    if (s->raised) {
        sched_param old{};
        old.sched_priority = s->oldPriority;
        sched_setscheduler(0, s->oldPolicy, &old);
    }
    *s = RealtimeSession{};
}
