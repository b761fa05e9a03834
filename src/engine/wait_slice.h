// wait_slice.h: one bounded wait on a semaphore, as the threads of a run
// wait for each other.
#pragma once

#include <semaphore.h>

#include <cerrno>
#include <ctime>

// Waits on `sem` for at most `ns` nanoseconds (a signal does not cut it
// short). 1 when it was posted, 0 when the time ran out.
inline int WaitSlice(sem_t* sem, long ns) {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_nsec += ns;
    t.tv_sec += t.tv_nsec / 1000000000L;
    t.tv_nsec %= 1000000000L;
    int r;
    while ((r = sem_timedwait(sem, &t)) != 0 && errno == EINTR) {
    }
    return r == 0 ? 1 : 0;
}
