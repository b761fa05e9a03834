// disk_crew.cpp: the crew thread and the hand-over of half a block's files.
#include "engine/disk_crew.h"

#include <unistd.h>

#include "core/interrupt.h"

namespace {
constexpr size_t kFileThreadStackBytes = 256 * 1024;

// Holds the lock at all times except while it sleeps in pthread_cond_wait or runs a job, so the
// flags and job fields are only read under it.
void* CrewMain(void* arg) {
    DiskCrew* crew = static_cast<DiskCrew*>(arg);
    pthread_mutex_lock(&crew->lock);
    for (;;) {
        while (!crew->posted && !crew->quit) pthread_cond_wait(&crew->wake, &crew->lock);
        if (crew->quit) break;
        const CrewWork work = crew->work;
        void* const context = crew->context;
        const int from = crew->from, to = crew->to;
        pthread_mutex_unlock(&crew->lock);
        work(context, from, to);
        pthread_mutex_lock(&crew->lock);
        // Cleared only after the work has returned, because ShareWork takes a false `posted` to
        // mean the crew's part is finished.
        crew->posted = false;
        pthread_cond_signal(&crew->done);
    }
    pthread_mutex_unlock(&crew->lock);
    return nullptr;
}
}  // namespace

int StartDiskCrew(DiskCrew* crew) {
    crew->running = false;
    crew->quit = false;
    crew->posted = false;
    // A failed sysconf returns -1, which also leaves the caller working alone.
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2) return 0;
    if (StartFileThread(&crew->thread, CrewMain, crew) != 0) return 0;
    crew->running = true;
    return 1;
}

void StopDiskCrew(DiskCrew* crew) {
    if (!crew->running) return;
    pthread_mutex_lock(&crew->lock);
    // Set under the lock, so the crew cannot miss the signal between testing `quit` and going to
    // sleep.
    crew->quit = true;
    pthread_cond_signal(&crew->wake);
    pthread_mutex_unlock(&crew->lock);
    pthread_join(crew->thread, nullptr);
    crew->running = false;
}

int StartFileThread(pthread_t* thread, void* (*main)(void*), void* arg) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return -1;
    pthread_attr_setstacksize(&attr, kFileThreadStackBytes);
    // A new thread inherits its creator's signal mask, so the block must be in place before
    // pthread_create.
    BlockInterrupts(1);
    const int made = pthread_create(thread, &attr, main, arg);
    BlockInterrupts(0);
    pthread_attr_destroy(&attr);
    return made;
}

DiskCrew::~DiskCrew() { StopDiskCrew(this); }

void ShareWork(DiskCrew* crew, CrewWork work, void* context, int count, int minShared) {
    if (count <= 0) return;
    if (!crew->running || count < minShared) {
        work(context, 0, count);
        return;
    }
    // With count 9, half is 4: the caller does items 0 to 3 and the crew 4 to 8.
    const int half = count / 2;   // the caller's part; the crew takes the rest
    pthread_mutex_lock(&crew->lock);
    crew->work = work;
    crew->context = context;
    crew->from = half;
    crew->to = count;
    crew->posted = true;
    pthread_cond_signal(&crew->wake);
    pthread_mutex_unlock(&crew->lock);
    work(context, 0, half);
    // `context` may live on the caller's stack, as the disk thread's does, so returning before the
    // crew finishes would leave it a dangling pointer. If the crew finished first, `posted` is
    // already false and there is no wait.
    pthread_mutex_lock(&crew->lock);
    while (crew->posted) pthread_cond_wait(&crew->done, &crew->lock);
    pthread_mutex_unlock(&crew->lock);
}
