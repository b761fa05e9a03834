// disk_thread.h: the thread that does every file read and write of a run, so
// that the audio thread never waits for a disk.
//
// Playback: the disk thread reads the play files a block ahead of the other
// and publishes each block in the play ring; before the run rolls the
// ring is filled, so the run starts with `dbuf` seconds in hand. Capture: the
// audio thread publishes each captured block in the capture ring, labelled
// with the frames of silence that must come before it, and the disk thread
// appends both to every take. After the pass the capture ring is drained
// before the takes are closed.
//
// A disk that stalls for less than the ring holds costs nothing. One that
// stalls longer costs what a late device costs, and the same rule holds: the
// audio thread plays silence for a block that is not there and skips its
// frames, and a capture block that finds no room becomes silence in the takes,
// so every later sample keeps its place on the time line.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/limits.h"
#include "engine/block_ring.h"
#include "engine/disk_crew.h"
#include "io/track_reader.h"

struct Deck;
struct RunTables;
struct StreamPlan;

// What the disk thread works on during a run, and nothing else of the program.
struct DiskJob {
    RunTables* tables = nullptr;              // play and take files, their attributes, offsets, punch-in flags
    unsigned char* readWindows = nullptr;     // each track's read-ahead window …
    int32_t readWindowBytes = 0;              // … of this many bytes
    const unsigned char* silentBlock = nullptr;   // a block of silence, for the silence a take owes
    int inputs = 0;                           // inputs with a block in the sets
    int record = 0;                           // the run records: punch-in tracks fall silent at …
    int64_t recordStart = 0;                  // … the record start
    // A measuring run: channel `signalChannel` plays `signal` from
    // `signalStart` on; input `sinkChannel` goes into `sink` (its room
    // reserved before the run), not a file. -1: none.
    const std::vector<int32_t>* signal = nullptr;
    int signalChannel = -1;
    int64_t signalStart = 0;
    std::vector<int32_t>* sink = nullptr;
    int sinkChannel = -1;
};

// Who may touch what while a run rolls. The console is the main thread, the
// pass the audio thread (the one that meets an ALSA device; on JACK the
// server's process callback meets the device, and the pass meets the JACK
// rings), the disk thread with its crew does the files.
//
// | what                          | console            | pass               | disk thread     | JACK callback     |
// |-------------------------------|--------------------|--------------------|-----------------|-------------------|
// | device calls                  | before, after      | all of the run's   | never           | its ports         |
// | JACK rings and counters       | never              | write play, read capture | never     | read play, write capture |
// | play ring                     | filled before      | takes blocks       | fills           | never             |
// | capture ring                  | never              | publishes blocks   | writes the takes| never             |
// | play and take files           | open, close        | never (1)          | read, write     | never             |
// | DiskJob's tables              | fills before       | reads flags        | reads, counts   | never             |
// | input peaks                   | reads after        | writes             | never           | never             |
// | RunStatus queue               | reads, asks stop   | posts              | never           | never             |
// | terminal, standard output     | reads Enter, prints| never              | never           | never             |
//
// (1) Only when the disk thread could not be started does the pass do the
// file work itself (DiskWorkNow): a run then goes on rather than fail.

struct DiskThread {
    DiskJob job;
    BlockRing play, capture;
    bool playing = false;                    // the play ring is in use this run
    bool recording = false;                  // the capture ring is in use this run

    // Playback: the next block the disk thread reads, the last one worth reading,
    // and the block the audio thread wants next (a block behind it is never read).
    int64_t nextPosition = 0;
    int64_t lastPosition = 0;
    std::atomic<int64_t> wanted{0};

    std::array<int, kMaxChannels> trackList{};   // channels whose track plays, in order …
    int trackCount = 0;                          // … and how many
    std::array<int, kMaxChannels> takeList{};    // armed inputs, in order …
    int takeCount = 0;                           // … and how many
    std::array<ReadWindow, kMaxChannels> windows{};   // what each track's read-ahead window holds

    DiskCrew crew;                           // shares a block's files between two threads
    pthread_t thread{};
    bool running = false;                    // the thread was started
    sem_t wake{};                            // the audio thread's word to the disk thread …
    sem_t progress{};                        // … and back, while the audio thread waits for a block
    bool semaphoresReady = false;
    std::atomic<int> audioWaiting{0};        // 1: the audio thread waits on `progress`
    std::atomic<int> finish{0};              // the pass is over: drain the capture ring and end

    DiskThread() = default;
    DiskThread(const DiskThread&) = delete;
    DiskThread& operator=(const DiskThread&) = delete;
    // A run left part way (an exception unwinding the loop) still ends the thread.
    ~DiskThread();
};

// Slots in a ring that holds `seconds` of audio at `rate`: whole blocks, at least three.
int RingSlots(float seconds, uint32_t rate);

// Sizes the rings for the run `plan` describes (the engine's ring memory grows
// when it must and is zeroed), lists the tracks and takes, and fills the play
// ring from the play start. Runs on the caller's thread, before the run rolls.
void PrepareDiskThread(Deck* d, const StreamPlan& plan, DiskThread* t);

// Starts the thread (and its crew) with Ctrl-C, SIGTERM and SIGHUP blocked. Returns 1
// when it runs; 0 when it could not start, and the audio thread then does the
// file work itself through DiskWorkNow.
int StartDiskThread(DiskThread* t);

// One round of file work: every capture block waiting is written, and the play
// ring is topped up. Returns the blocks moved. The thread's own loop; also the
// audio thread's when there is no thread.
int DiskWorkNow(DiskThread* t);

// Tells the thread there is work (a block published or released); never blocks.
void WakeDiskThread(DiskThread* t);

// The audio thread, finding nothing in a ring for it, waits for the disk
// thread's next block (at most `timeoutNs`); then it looks again. Returns 0
// when the wait ran out. Without a thread it returns at once.
int WaitForDiskProgress(DiskThread* t, long timeoutNs);

// Ends the pass: the capture blocks still in the ring go to the takes, then the
// thread ends. Nothing when it never ran, except that remaining blocks are written.
void StopDiskThread(DiskThread* t);
