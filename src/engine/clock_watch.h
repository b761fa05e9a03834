// clock_watch.h: a stream's position held against the system clock.
//
// A sound card runs on its own: when tapedeck is held up, its position goes
// on and says how far (a free-running stream shows more than a buffer ready).
// A device behind a plugin thread in tapedeck's own process (ALSA's jack and
// pipewire PCMs, most plugin chains) stops with the process: the server runs
// on, and the stream goes on afterwards as if nothing had happened. A device
// that stops its stream at an xrun loses the time until it is started again
// without saying how much. The watch finds that time by the system clock.
//
// The stream's position is the frames the run counted on it (moved, or
// counted though the device refused them) plus the frames ready now, less
// the buffer for playback: the frames the device has played or captured as
// far as the run knows. Against CLOCK_MONOTONIC at the device's rate it keeps
// an anchor, the look where the device was furthest ahead; a device that
// hands over frames a server cycle at a time lags it by less than a cycle. A
// look that finds the device more than the tolerance behind the anchor's
// time line has found a loss. The watch then waits for a look with new frames
// (right after a cycle, as the anchor was) and takes that one's figure. When
// the device has only ever moved by whole cycles of at least kMinCycle
// frames, the loss is whole cycles and exact: no look is ever ahead of the
// anchor, so a look's lag is the loss plus how late after its cycle the look
// came, and the whole cycles in it are the loss as long as the look came
// within most of a cycle. A look that came later than a quarter of a cycle
// waits for one more, and the smaller of the two counts. A device whose clock
// drifts from the system's is followed by moving the anchor by the smallest
// lag of each few seconds.
//
// The watch is armed only once the stream has run at its rate (within 5%)
// for a while: a device that runs as fast as the program (a file, the null
// device) keeps no time to lose.
#pragma once

#include <cstdint>

constexpr int64_t kMinCycle = 16;   // steps of a server cycle: smaller ones are a device's own clock

struct ClockWatch {
    int64_t rate = 0;            // frames per second
    int32_t period = 0;          // the stream's period
    int armed = 0;               // the stream has shown that it runs on a clock
    int64_t windowNs = -1;       // arming: the first look of the window …
    int64_t windowPos = 0;       // … and the position then
    int64_t anchorNs = 0, anchorPos = 0;
    int64_t lastNs = -1, lastPos = 0;   // the last look
    int64_t grain = 0;           // greatest common divisor of the position's steps
    int64_t floorNs = 0;         // drift: since when …
    int64_t floorLag = -1;       // … the smallest lag behind the anchor (-1: none yet)
    int suspect = 0;             // a look found the device behind: the next one with new frames tells
    int64_t suspectPos = 0;      // position at that look (or at the last look with new frames since)
    int suspectLooks = 0;        // looks with new frames since then …
    int64_t bestLagMilli = 0;    // … and the smallest lag among them
    int64_t breakPos = 0;        // position at the look before it: where the loss began
    int64_t counted = 0;         // frames the run counted on the stream (see above)
    int64_t restartPos = 0;      // counted when the stream was last started again within the run …
    int restarted = 0;           // … since the last look that found it on time
    int exact = 1;               // every loss came in whole cycles
    int64_t spreadFrames = 0;    // how far off a loss not in whole cycles may be
    // Frames the device fell behind its clock by before the watch was armed:
    // lost somewhere it cannot say (the largest such shortfall).
    int64_t unplaced = 0;
};

// What one look found.
struct ClockLoss {
    int64_t frames = 0;   // frames the device lost without showing them
    int64_t at = 0;       // the position where they began
};

// A new run on the stream.
void WatchStart(ClockWatch* w, int64_t rate, int32_t period);

// A look at the stream: `pos` its position, `ns` the time the look ended and
// `spreadNs` how long the look took. Returns 1 when a loss was found (in *loss),
// 0 otherwise; 2 when the device is behind and the look that tells is still to come.
int WatchLook(ClockWatch* w, int64_t ns, int64_t spreadNs, int64_t pos, ClockLoss* loss);

// Frames the run counted on the stream: moved, or counted though the device
// refused them. They move the position without being a step of the device.
void WatchCount(ClockWatch* w, int64_t frames);

// A playback stream that stopped at an xrun, looked at as it is prepared
// again: it played all it was given (`pos`), and the time since is lost.
// Returns 1 with the loss in *loss, 0 when there is none to speak of.
int WatchStopped(ClockWatch* w, int64_t ns, int64_t spreadNs, int64_t pos, ClockLoss* loss);

// The stream was prepared within the run (after an xrun): what it held is
// gone, and a loss found next begins no earlier than here.
void WatchRestart(ClockWatch* w);
