// run_status.h: what the audio thread tells the console during a run.
//
// The thread that meets the device never prints and never reads the
// terminal: it posts what the console should show (a clock position with
// the meter's peak, an xrun, a monitor display) to this queue, one writer
// and one reader, without a lock, and the main thread prints it in order.
// The main thread watches Enter and asks the pass to stop through `stop`.
#pragma once

#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "core/limits.h"

enum class StatusKind : int32_t { kClock, kUnderrun, kOverrun, kMonitor };

struct StatusEvent {
    StatusKind kind = StatusKind::kClock;
    int64_t position = 0;   // kClock: the time line position the clock shows
    int32_t peak = 0;       // kClock: the largest input magnitude since the last one
    int32_t channel = 0;    // … and the input (1-based) that had it
};

// A power of two. A device with a clock never waits for the console: an
// event that finds the queue full is dropped. One without a clock (a file, the
// null device) has no time to lose, so the pass waits for room and goes no
// faster than the console shows it, a few events ahead at most.
constexpr int kStatusEvents = 256;

struct RunStatus {
    std::array<StatusEvent, kStatusEvents> events{};
    std::atomic<uint64_t> head{0};        // written by the audio thread
    std::atomic<uint64_t> tail{0};        // by the console
    std::atomic<int64_t> dropped{0};
    std::array<std::atomic<int32_t>, kMaxChannels> monitorPeaks{};   // the peaks a kMonitor event shows
    std::atomic<int> stop{0};             // the console asks the pass to stop (Enter)
    std::atomic<int> done{0};             // the pass is over
    sem_t posted{};
    bool ready = false;

    RunStatus() { ready = sem_init(&posted, 0, 0) == 0; }
    ~RunStatus() {
        if (ready) sem_destroy(&posted);
    }
    RunStatus(const RunStatus&) = delete;
    RunStatus& operator=(const RunStatus&) = delete;
};

// Events posted and not yet shown.
inline uint64_t StatusWaiting(const RunStatus& s) {
    return s.head.load(std::memory_order_relaxed) - s.tail.load(std::memory_order_acquire);
}

// 1 when the queue has no room for another event.
inline bool StatusFull(const RunStatus& s) { return StatusWaiting(s) >= kStatusEvents; }

// A device without a clock waits once this many events wait to be shown, so
// it runs barely ahead of the console (and of Enter).
constexpr uint64_t kUnclockedStatusSlack = 4;

// Never blocks: an event the console has no room for is counted and dropped.
inline void PostStatus(RunStatus* s, const StatusEvent& e) {
    const uint64_t head = s->head.load(std::memory_order_relaxed);
    if (StatusFull(*s)) {
        s->dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    s->events[head % kStatusEvents] = e;
    s->head.store(head + 1, std::memory_order_release);
    if (s->ready) sem_post(&s->posted);
}

// The next event for the console; false when there is none.
inline bool TakeStatus(RunStatus* s, StatusEvent* e) {
    const uint64_t tail = s->tail.load(std::memory_order_relaxed);
    if (tail == s->head.load(std::memory_order_acquire)) return false;
    *e = s->events[tail % kStatusEvents];
    s->tail.store(tail + 1, std::memory_order_release);
    return true;
}
