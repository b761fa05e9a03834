// disk_crew.h: a second thread that shares the disk thread's file reads and writes.
//
// Reading 64 tracks or writing 64 takes is mostly the kernel copying pages, and
// one processor does it one file after the other. The crew is one more thread,
// started for a run: for each block the disk thread splits its list of files
// in two, the crew takes the second part while the disk thread does the
// first, and the disk thread goes on only when both parts are done. Every file
// still gets exactly the calls it got before, in the same order; only
// different files run side by side. On a machine with one processor, or when
// the thread cannot start, the disk thread does all the work itself.
#pragma once

#include <pthread.h>

// Starts a thread for file work: a small stack of its own (a locked process
// locks every thread's whole stack), Ctrl-C, SIGTERM and SIGHUP blocked (they are the
// audio thread's to see), and the caller's scheduling (start it before the
// caller's priority rises). Returns 0 when it runs, as pthread_create does.
int StartFileThread(pthread_t* thread, void* (*main)(void*), void* arg);

// Work over items [from, to) of a list the caller owns.
using CrewWork = void (*)(void* context, int from, int to);

struct DiskCrew {
    pthread_t thread{};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;   // a job was posted, or the crew must leave
    pthread_cond_t done = PTHREAD_COND_INITIALIZER;   // the posted job is finished
    bool running = false;   // the thread was started
    bool quit = false;
    bool posted = false;    // a job waits for the crew or is under way
    CrewWork work = nullptr;
    void* context = nullptr;
    int from = 0, to = 0;

    DiskCrew() = default;
    DiskCrew(const DiskCrew&) = delete;
    DiskCrew& operator=(const DiskCrew&) = delete;
    // A run left part way (an exception unwinding the loop) still ends the
    // thread, which would otherwise wait on this object after it is gone.
    ~DiskCrew();
};

// Starts the crew's thread when the machine has more than one processor.
// Returns 1 when it runs, 0 when the caller will do all the work alone.
int StartDiskCrew(DiskCrew* crew);

// Ends the crew's thread (no job may be under way); nothing when it never ran.
void StopDiskCrew(DiskCrew* crew);

// Runs work over items [0, count) and returns when all are done: the crew takes
// the upper part when it runs and count is at least `minShared`, the caller
// the rest. Allocates nothing.
void ShareWork(DiskCrew* crew, CrewWork work, void* context, int count, int minShared);
