// stream_loop.h: the pass that moves blocks between files and the device.
#pragma once

#include <array>
#include <cstdint>

struct Deck;

// What the preparation of a run hands the pass. Positions are samples at sr.
struct StreamPlan {
    int32_t play = 0;               // stream the play files to the outputs
    int32_t record = 0;             // write armed inputs to the take files
    int32_t monitor = 0;            // read inputs for the peak display only
    int32_t monitorAll = 0;         // the monitor display shows every input, not only the armed ones
    int64_t startPos = 0;           // time line position of the first block read
    int64_t recordStart = 0;
    int64_t stop = 0;               // what the stop rule compares with (stop - audition end trim)
    int64_t recordLength = 0;       // samples each take receives
    int32_t period = 0;             // frames per device call
    int64_t captureThreshold = 0;   // frames written before the first capture read
    int64_t captureAt = 0;          // playback frame (from the run's first) whose sound starts the take
    int32_t clockInterval = 0;      // samples between status-line updates
};

// Where one direction lost its hold on the time line, and what that cost:
// device xruns, and blocks the disk thread could not deliver or take in time.
constexpr int kTimelineMarks = 8;   // places remembered; the counts go on past them
struct TimelineLedger {
    int32_t xruns = 0;
    int32_t late = 0;                              // times the disk fell behind
    // Track frames the run's range (start to stop) did not play, or frames of
    // silence each take holds (none past its end).
    int64_t frames = 0;
    // Where each began: the playback device frame (the run's first is 0, and
    // its first 4,096 are the silent lead block), or the take's frame (0 is
    // the record start; a monitor run counts from its first read).
    std::array<int64_t, kTimelineMarks> at{};
    int32_t marks = 0;
};

// Counts the pass reports back.
struct StreamTotals {
    int32_t underruns = 0;
    int32_t overruns = 0;
    TimelineLedger playback, capture;
    int64_t recordedFrames = 0;     // frames handed to each take file
    int32_t stopped = 0;            // 1 when the run was stopped before its stop point
    int32_t deviceLost = 0;         // 1 when the device stopped delivering (the run ended there)
};

// Frames that must be written before the first capture read: the playback
// buffer in whole periods plus `odcomp` periods (only when the recording does
// not start at the play start) plus the silent first block.
int64_t CaptureThreshold(int32_t period, int64_t playBuffer, int32_t odcomp, bool recordAtPlayStart);

// Samples between status-line updates: sr / 48 for the streamed clock ("sc"),
// sr / 12 otherwise (the meter keeps that pace while the clock is hidden).
int32_t ClockInterval(int32_t clockMode, uint32_t sampleRate);

// One pass over the run that d->engine.tables describe. Drains and prepares
// the streams, fills the play ring and starts the disk thread, then plays,
// records or monitors until the stop rule is met or the run is stopped (Enter
// on a terminal, Ctrl-C or SIGTERM, which the stop takes): a stopped
// recording hands its takes every frame captured up to there. The capture
// ring is drained to the takes before it returns.
void RunStreamLoop(Deck* d, const StreamPlan& plan, StreamTotals* totals);
