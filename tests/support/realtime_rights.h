// realtime_rights.h: narrowing the right to real-time scheduling and to locked
// memory in the calling process (a forked child, a program about to be
// started), so that tests see both sides on any machine, root's included.
#pragma once

#include <sys/resource.h>

// RLIMIT_RTPRIO (soft and hard) to `rtprio`, then CAP_SYS_NICE out of the
// calling thread's effective, permitted and inheritable sets and out of the
// bounding set, so a program it starts does not get it back either.
// 1 = done; 0 = not possible here (raising a limit needs CAP_SYS_RESOURCE,
// emptying root's bounding set CAP_SETPCAP).
int LimitRealtimeRights(rlim_t rtprio);

// The same for memory: RLIMIT_MEMLOCK to `bytes` (RLIM_INFINITY: unlimited),
// then CAP_IPC_LOCK dropped. 1 = done, 0 = not possible here.
int LimitMemoryLockRights(rlim_t bytes);

// The bytes of locked memory of this process (VmLck of /proc/self/status), -1
// when it cannot be read.
long LockedBytes();
