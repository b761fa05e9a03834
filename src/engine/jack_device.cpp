// jack_device.cpp: the JACK client and its rings.
//
// The device the run sees: one position counter, `hw`, the device frames
// exchanged with the server since the device started (and those it went by
// without tapedeck). Playback frame q is on the out ports in the cycle that
// covers q; capture frame q is what the in ports held in that same cycle.
// The loop writes playback frames ahead of `hw` (at most the buffer ahead)
// and reads capture frames behind it, as on a free-running ALSA device, so
// every xrun rule of the loop holds unchanged.
//
// A cycle whose first frame time is not where the last one ended (the
// server ran without this client: a stopped process, a server xrun) moves
// `hw` over the frames that went by: the playback frames written for them
// are dropped (and reported as skipped), the capture frames become silence
// (and are reported as the device's own gap), so the time line holds.
//
// The callback never waits, allocates, prints or touches a file: it moves
// frames, converts them, and posts a semaphore once a cycle.
#include "engine/jack_device.h"

#include <jack/jack.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/project_settings.h"
#include "engine/driver_report.h"
#include "engine/wait_slice.h"
#include "io/sample_convert.h"

namespace {
constexpr const char* kClientName = "tapedeck";
constexpr int64_t kLeastBufferFrames = 8192;    // the loop keeps at least this much playback ahead
constexpr int64_t kLargestCycle = 8192;         // frames of the longest cycle the rings allow for
constexpr int kGapRecords = 16;                 // capture gaps remembered for the loop's report
constexpr long kWaitSliceNs = 20 * 1000000L;    // one wait on the semaphore
constexpr int64_t kSilentDeviceNs = 1000000000; // a running device with no cycle for this long is gone
constexpr float kScale = 8388608.0f;            // 2^23: full scale of a 24-bit sample
constexpr int kOpenAttempts = 6;

// Messages: failures on standard error (as the ALSA device's are), the report on standard output.
constexpr const char* kMsgNoServer = "JACK server %s could not be reached (status 0x%x); is it running?\n";
constexpr const char* kMsgNameTaken = "JACK server %s already has a client named \"%s\"\n";
constexpr const char* kMsgRate = "JACK server %s runs at %u Hz; this project records at %u Hz\n";
constexpr const char* kMsgPorts = "JACK server %s refused port %s\n";
constexpr const char* kMsgPeriodBig = "JACK server %s runs with a period of %u frames; tapedeck handles at most %i\n";
constexpr const char* kMsgNoServerNow = "No JACK server %s is there; start it and try again.\n";
constexpr const char* kMsgReconnected = "JACK server %s is back; tapedeck is connected again.\n";
constexpr const char* kMsgPeriodNow = "JACK server %s now runs with a period of %u frames.\n";
constexpr const char* kReportJack =
    "JACK server %s: period %u frames, output latency %u frames, input latency %u frames\n";

struct GapRecord {
    int64_t from = 0, to = 0;   // capture frames [from, to) the device never captured
};
}  // namespace

struct JackLink {
    jack_client_t* client = nullptr;
    std::string server;            // as `dv` names it; empty: the default
    int inputs = 0, outputs = 0;
    int connect = 1;
    uint32_t rate = 0;
    std::array<jack_port_t*, kMaxChannels> in{}, out{};
    std::array<float*, kMaxChannels> inBuffers{}, outBuffers{};   // this cycle's port buffers (callback)

    // Rings of packed 24-bit samples, one run of ringFrames per channel.
    int64_t ringFrames = 0;
    std::vector<unsigned char> playRing, captureRing;

    std::atomic<int64_t> hw{0};          // device frames exchanged or gone by
    std::atomic<int64_t> playAppl{0};    // playback frames the loop handed over
    int64_t captureAppl = 0;             // capture frames the loop took (loop only)
    std::atomic<int> running{0};         // 1: the device plays and captures
    std::atomic<int> inCycle{0};         // 1 while the callback works on the rings
    std::atomic<int> gone{0};            // the server went away
    std::atomic<uint32_t> generation{0}; // bumped at every stop: the callback starts its frame count afresh
    std::atomic<int> xruns{0};
    std::atomic<uint32_t> bufferSize{0};
    uint32_t seenGeneration = 0;         // callback only
    bool haveExpected = false;           // callback only: `expected` holds the next cycle's frame time
    jack_nframes_t expected = 0;

    std::atomic<int64_t> skipped{0};     // playback frames written, then dropped by a gap
    std::atomic<int64_t> skippedAt{-1};  // where the first of them began
    std::array<GapRecord, kGapRecords> gaps{};
    std::atomic<uint64_t> gapHead{0};    // written by the callback
    uint64_t gapTail = 0;                // read by the loop
    uint64_t gapsReported = 0;           // records a read has already named as new (loop only)

    sem_t cycle;                         // posted at the end of every cycle
    bool semReady = false;
};

namespace {
const char* ServerLabel(const JackLink& j) { return j.server.empty() ? "(default)" : j.server.c_str(); }

unsigned char* ChannelRun(std::vector<unsigned char>& ring, int64_t ringFrames, int k) {
    return ring.data() + static_cast<size_t>(k) * static_cast<size_t>(ringFrames) * 3;
}

// The callback's side of one cycle's playback: frames [h, h + n) from the
// ring where the loop wrote them, silence where it did not.
void PlayCycle(JackLink* j, int64_t h, int64_t n) {
    const int64_t written = std::clamp<int64_t>(j->playAppl.load(std::memory_order_acquire) - h, 0, n);
    const int64_t slot = h & (j->ringFrames - 1);
    const int64_t first = std::min(written, j->ringFrames - slot);
    for (int k = 0; k < j->outputs; ++k) {
        float* out = j->outBuffers[k];
        const unsigned char* run = ChannelRun(j->playRing, j->ringFrames, k);
        PACKED24_TO_FLOAT(run + 3 * slot, out, first);
        PACKED24_TO_FLOAT(run, out + first, written - first);
        std::memset(out + written, 0, sizeof(float) * static_cast<size_t>(n - written));
    }
}

void CaptureCycle(JackLink* j, int64_t h, int64_t n) {
    const int64_t slot = h & (j->ringFrames - 1);
    const int64_t first = std::min(n, j->ringFrames - slot);
    for (int k = 0; k < j->inputs; ++k) {
        unsigned char* run = ChannelRun(j->captureRing, j->ringFrames, k);
        FLOAT_TO_PACKED24(j->inBuffers[k], run + 3 * slot, first);
        FLOAT_TO_PACKED24(j->inBuffers[k] + first, run, n - first);
    }
}

// The server ran `gap` frames without this client: they go by on the
// device. Playback frames already written for them are dropped; capture
// frames for them are silence in the ring.
void GoBy(JackLink* j, int64_t h, int64_t gap) {
    const int64_t dropped = std::clamp<int64_t>(j->playAppl.load(std::memory_order_acquire) - h, 0, gap);
    if (dropped > 0) {
        int64_t expectedAt = -1;
        j->skippedAt.compare_exchange_strong(expectedAt, h, std::memory_order_relaxed);
        j->skipped.fetch_add(dropped, std::memory_order_release);
    }
    const int64_t silent = std::min(gap, j->ringFrames);
    const int64_t from = h + gap - silent;
    for (int64_t at = from; at < h + gap;) {
        const int64_t slot = at & (j->ringFrames - 1);
        const int64_t step = std::min(h + gap - at, j->ringFrames - slot);
        for (int k = 0; k < j->inputs; ++k)
            std::memset(ChannelRun(j->captureRing, j->ringFrames, k) + 3 * slot, 0, static_cast<size_t>(3 * step));
        at += step;
    }
    const uint64_t head = j->gapHead.load(std::memory_order_relaxed);
    j->gaps[head % kGapRecords] = GapRecord{h, h + gap};
    j->gapHead.store(head + 1, std::memory_order_release);
}

int Process(jack_nframes_t nframes, void* arg) {
    auto* j = static_cast<JackLink*>(arg);
    for (int k = 0; k < j->outputs; ++k)
        j->outBuffers[k] = static_cast<float*>(jack_port_get_buffer(j->out[k], nframes));
    j->inCycle.store(1, std::memory_order_seq_cst);
    if (!j->running.load(std::memory_order_seq_cst) || nframes > kLargestCycle) {
        for (int k = 0; k < j->outputs; ++k) std::memset(j->outBuffers[k], 0, sizeof(float) * nframes);
        j->inCycle.store(0, std::memory_order_release);
        return 0;
    }
    for (int k = 0; k < j->inputs; ++k)
        j->inBuffers[k] = static_cast<float*>(jack_port_get_buffer(j->in[k], nframes));
    const uint32_t generation = j->generation.load(std::memory_order_acquire);
    if (generation != j->seenGeneration) {
        j->seenGeneration = generation;
        j->haveExpected = false;
    }
    const jack_nframes_t now = jack_last_frame_time(j->client);
    const auto n = static_cast<int64_t>(nframes);
    const int64_t last = j->hw.load(std::memory_order_relaxed);
    int64_t h = last;
    if (j->haveExpected && now != j->expected) {
        const auto delta = static_cast<int32_t>(now - j->expected);   // frame time wraps; the difference does not
        if (delta > 0) {
            GoBy(j, h, delta);
            h += delta;
        } else if (-delta <= n) {
            // A cycle late to finish (the process was stopped inside it) and
            // the cycle after it share a frame time: this one is heard, so it
            // takes the frames of that time again.
            h = std::max<int64_t>(0, h + delta);
        }
    }
    j->haveExpected = true;
    j->expected = now + nframes;
    PlayCycle(j, h, n);
    CaptureCycle(j, h, n);
    j->hw.store(std::max(last, h + n), std::memory_order_release);
    j->inCycle.store(0, std::memory_order_release);
    sem_post(&j->cycle);
    return 0;
}

void OnShutdown(jack_status_t, const char*, void* arg) {
    auto* j = static_cast<JackLink*>(arg);
    j->gone.store(1, std::memory_order_release);
    sem_post(&j->cycle);
}

int OnXrun(void* arg) {
    static_cast<JackLink*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int OnBufferSize(jack_nframes_t frames, void* arg) {
    static_cast<JackLink*>(arg)->bufferSize.store(frames, std::memory_order_release);
    return 0;
}

// Waits one slice for the next cycle. 0 when the device is gone.
int WaitCycle(JackLink* j) {
    if (j->gone.load(std::memory_order_acquire)) return 0;
    WaitSlice(&j->cycle, kWaitSliceNs);
    return j->gone.load(std::memory_order_acquire) ? 0 : 1;
}

int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Waits until `ready()` holds: 1. A running device that has not moved for a
// second is taken as gone (the server is there no more, or stopped serving):
// 0. A stop the run asked for ends the wait: -1.
template <typename Ready>
int WaitUntil(const AudioDevice* dev, JackLink* j, Ready ready) {
    int64_t lastHw = j->hw.load(std::memory_order_acquire);
    int64_t since = MonotonicNs();
    while (!ready()) {
        if (dev && StopAsked(dev)) return -1;
        if (!WaitCycle(j)) return 0;
        const int64_t hw = j->hw.load(std::memory_order_acquire);
        const int64_t now = MonotonicNs();
        if (hw != lastHw || !j->running.load(std::memory_order_acquire)) {
            lastHw = hw;
            since = now;
        } else if (now - since > kSilentDeviceNs) {
            j->gone.store(1, std::memory_order_release);
            return 0;
        }
    }
    return 1;
}

// Stops the device and empties it: the callback is out of the rings before
// the counters start again.
void StopDevice(JackLink* j) {
    j->running.store(0, std::memory_order_seq_cst);
    while (j->inCycle.load(std::memory_order_seq_cst) && !j->gone.load(std::memory_order_acquire)) sched_yield();
    j->hw.store(0, std::memory_order_relaxed);
    j->playAppl.store(0, std::memory_order_relaxed);
    j->captureAppl = 0;
    j->skipped.store(0, std::memory_order_relaxed);
    j->skippedAt.store(-1, std::memory_order_relaxed);
    j->gapTail = j->gapsReported = j->gapHead.load(std::memory_order_acquire);
    j->generation.fetch_add(1, std::memory_order_release);
}

void Start(JackLink* j) {
    if (!j->running.load(std::memory_order_acquire)) j->running.store(1, std::memory_order_seq_cst);
}

int64_t BufferFrames(uint32_t period) {
    return std::max<int64_t>(kLeastBufferFrames, static_cast<int64_t>(kPeriodsPerBuffer) * period);
}

// Frames from a frame leaving tapedeck's out ports to where it is heard,
// plus from the in ports' sound to tapedeck: the largest any port reports.
void Latencies(const JackLink& j, uint32_t* output, uint32_t* input) {
    *output = *input = 0;
    for (int k = 0; k < j.outputs; ++k) {
        jack_latency_range_t r{};
        jack_port_get_latency_range(j.out[k], JackPlaybackLatency, &r);
        *output = std::max(*output, r.max);
    }
    for (int k = 0; k < j.inputs; ++k) {
        jack_latency_range_t r{};
        jack_port_get_latency_range(j.in[k], JackCaptureLatency, &r);
        *input = std::max(*input, r.max);
    }
}

void SetPeriod(AudioDevice* dev, uint32_t period) {
    dev->period = static_cast<int32_t>(period);
    dev->playBufferFrames = dev->captureBufferFrames = BufferFrames(period);
}

void PrintReport(const AudioDevice& dev, const JackLink& j) {
    uint32_t output = 0, input = 0;
    Latencies(j, &output, &input);
    PrintDriverReport(GrantedStream{dev.period, dev.playBufferFrames, j.rate, j.outputs},
                      GrantedStream{dev.period, dev.captureBufferFrames, j.rate, j.inputs});
    std::printf(kReportJack, ServerLabel(j), static_cast<unsigned>(dev.period), output, input);
    PrintDriverReportEnd();
    std::fflush(stdout);
}

void ConnectPhysical(JackLink* j) {
    const char** capture = jack_get_ports(j->client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsOutput);
    const char** playback = jack_get_ports(j->client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    for (int k = 0; capture && k < j->inputs && capture[k]; ++k) jack_connect(j->client, capture[k], jack_port_name(j->in[k]));
    for (int k = 0; playback && k < j->outputs && playback[k]; ++k)
        jack_connect(j->client, jack_port_name(j->out[k]), playback[k]);
    jack_free(static_cast<void*>(capture));
    jack_free(static_cast<void*>(playback));
}

// libjack's own messages (a server that is not there, one that went away)
// stay off the console: tapedeck says it in one line of its own.
void Quiet(const char*) {}

// The client, its ports and its callbacks, activated. 1 done; 0 no server
// there, with the line printed (none when `quiet`: the caller says it); -1
// a server that cannot serve this project, with its line.
int OpenClient(JackLink* j, uint32_t projectRate, bool quiet) {
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    jack_status_t status{};
    const auto options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName |
                                                     (j->server.empty() ? 0 : JackServerName));
    // A server busy starting, or busy with other clients, may not answer the
    // first time, and a tapedeck that has just left may still hold the name
    // for a moment: a few tries, a quarter of a second apart.
    for (int attempt = 0; attempt < kOpenAttempts && !j->client; ++attempt) {
        if (attempt > 0) {
            const timespec pause{0, 250 * 1000000L};
            nanosleep(&pause, nullptr);
        }
        j->client = j->server.empty() ? jack_client_open(kClientName, options, &status)
                                      : jack_client_open(kClientName, options, &status, j->server.c_str());
    }
    if (!j->client) {
        if (quiet) return 0;
        std::fflush(stdout);
        if (status & JackNameNotUnique) std::fprintf(stderr, kMsgNameTaken, ServerLabel(*j), kClientName);
        else std::fprintf(stderr, kMsgNoServer, ServerLabel(*j), static_cast<unsigned>(status));
        return 0;
    }
    j->rate = jack_get_sample_rate(j->client);
    const uint32_t period = jack_get_buffer_size(j->client);
    const char* refusal = nullptr;
    if (j->rate != projectRate) refusal = kMsgRate;
    else if (period > static_cast<uint32_t>(kMaxPeriod)) refusal = kMsgPeriodBig;
    if (refusal) {
        std::fflush(stdout);
        if (refusal == kMsgRate) std::fprintf(stderr, kMsgRate, ServerLabel(*j), j->rate, projectRate);
        else std::fprintf(stderr, kMsgPeriodBig, ServerLabel(*j), period, kMaxPeriod);
        jack_client_close(j->client);
        j->client = nullptr;
        return -1;
    }
    j->bufferSize.store(period, std::memory_order_release);
    for (int k = 0; k < j->inputs + j->outputs; ++k) {
        const bool input = k < j->inputs;
        const std::string name = (input ? "in_" : "out_") + std::to_string(input ? k + 1 : k - j->inputs + 1);
        jack_port_t* port = jack_port_register(j->client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                               input ? JackPortIsInput : JackPortIsOutput, 0);
        if (!port) {
            std::fflush(stdout);
            std::fprintf(stderr, kMsgPorts, ServerLabel(*j), name.c_str());
            jack_client_close(j->client);
            j->client = nullptr;
            return 0;
        }
        if (input) j->in[k] = port;
        else j->out[k - j->inputs] = port;
    }
    jack_set_process_callback(j->client, Process, j);
    jack_on_info_shutdown(j->client, OnShutdown, j);
    jack_set_xrun_callback(j->client, OnXrun, j);
    jack_set_buffer_size_callback(j->client, OnBufferSize, j);
    j->gone.store(0, std::memory_order_release);
    j->running.store(0, std::memory_order_release);
    if (jack_activate(j->client) != 0) {
        std::fflush(stdout);
        std::fprintf(stderr, kMsgNoServer, ServerLabel(*j), 0u);
        jack_client_close(j->client);
        j->client = nullptr;
        return 0;
    }
    if (j->connect) ConnectPhysical(j);
    return 1;
}

void CloseClient(JackLink* j) {
    if (!j->client) return;
    if (!j->gone.load(std::memory_order_acquire)) jack_deactivate(j->client);
    jack_client_close(j->client);
    j->client = nullptr;
    j->in.fill(nullptr);
    j->out.fill(nullptr);
}

// ---- the seam's calls ----

int JackPrepare(AudioDevice* dev, DeviceStream) {
    JackLink* j = dev->jack;
    if (j->running.load(std::memory_order_acquire)) StopDevice(j);
    return j->gone.load(std::memory_order_acquire) ? -ENODEV : 0;
}

int JackDrain(AudioDevice* dev, DeviceStream stream) {
    JackLink* j = dev->jack;
    if (!j->running.load(std::memory_order_acquire)) return 0;
    // Capture alone stops nothing while playback still has frames to play.
    if (stream == kCaptureStream && j->playAppl.load(std::memory_order_acquire) > 0) return 0;
    if (stream == kPlaybackStream)
        WaitUntil(dev, j, [j] { return j->hw.load(std::memory_order_acquire) >= j->playAppl.load(std::memory_order_acquire); });
    StopDevice(j);
    return 0;
}

int64_t JackAvail(AudioDevice* dev, DeviceStream stream) {
    JackLink* j = dev->jack;
    if (j->gone.load(std::memory_order_acquire)) return -ENODEV;
    const int64_t hw = j->hw.load(std::memory_order_acquire);
    if (stream == kPlaybackStream) return hw + dev->playBufferFrames - j->playAppl.load(std::memory_order_relaxed);
    return hw - j->captureAppl;
}

int JackWait(AudioDevice* dev, DeviceStream stream, int) {
    JackLink* j = dev->jack;
    if (!WaitCycle(j)) return -ENODEV;
    return JackAvail(dev, stream) > 0 ? 1 : 0;
}

// Playback jumping ahead leaves silence where it jumped, never what the
// ring held a lap before (only frames the device has still to play matter).
int64_t JackForward(AudioDevice* dev, DeviceStream stream, int64_t frames) {
    JackLink* j = dev->jack;
    if (frames <= 0) return 0;
    if (stream == kCaptureStream) {
        j->captureAppl += frames;
        return frames;
    }
    const int64_t appl = j->playAppl.load(std::memory_order_relaxed);
    const int64_t end = appl + frames;
    int64_t from = std::max(appl, j->hw.load(std::memory_order_acquire));
    from = std::max(from, end - j->ringFrames);
    for (int64_t at = from; at < end;) {
        const int64_t slot = at & (j->ringFrames - 1);
        const int64_t step = std::min(end - at, j->ringFrames - slot);
        for (int k = 0; k < j->outputs; ++k)
            std::memset(ChannelRun(j->playRing, j->ringFrames, k) + 3 * slot, 0, static_cast<size_t>(3 * step));
        at += step;
    }
    j->playAppl.store(end, std::memory_order_release);
    return frames;
}

int64_t JackWrite(AudioDevice* dev, void** channels, int64_t frames) {
    JackLink* j = dev->jack;
    if (frames <= 0) return 0;
    if (j->running.load(std::memory_order_acquire)) {
        const int waited = WaitUntil(dev, j, [&] { return JackAvail(dev, kPlaybackStream) >= frames; });
        if (waited < 0) return -ECANCELED;
        if (waited == 0) return -ENODEV;
    }
    if (j->gone.load(std::memory_order_acquire)) return -ENODEV;
    const int64_t at = j->playAppl.load(std::memory_order_relaxed);
    const int64_t slot = at & (j->ringFrames - 1);
    const int64_t first = std::min(frames, j->ringFrames - slot);
    const int count = std::min<int>(j->outputs, static_cast<int>(dev->playChannels));
    for (int k = 0; k < count; ++k) {
        unsigned char* run = ChannelRun(j->playRing, j->ringFrames, k);
        const auto* from = static_cast<const unsigned char*>(channels[k]);
        std::memcpy(run + 3 * slot, from, static_cast<size_t>(3 * first));
        std::memcpy(run, from + 3 * first, static_cast<size_t>(3 * (frames - first)));
    }
    j->playAppl.store(at + frames, std::memory_order_release);
    Start(j);   // the first write starts the device
    return frames;
}

// The part of [from, to) (capture frames) that a gap of the device covered,
// relative to `from`.
FrameSpan GapWithin(JackLink* j, int64_t from, int64_t to, int* fresh) {
    FrameSpan span;
    *fresh = 0;
    const uint64_t head = j->gapHead.load(std::memory_order_acquire);
    if (head - j->gapTail > kGapRecords) j->gapTail = head - kGapRecords;
    for (uint64_t i = j->gapTail; i < head; ++i) {
        const GapRecord& g = j->gaps[i % kGapRecords];
        if (g.to <= from) {
            if (i == j->gapTail) ++j->gapTail;
            continue;
        }
        const int64_t a = std::max(g.from, from), b = std::min(g.to, to);
        if (a >= b) continue;
        if (i >= j->gapsReported) {
            *fresh = 1;
            j->gapsReported = i + 1;
        }
        if (span.to == span.from) span = FrameSpan{a - from, b - from};
        else span = FrameSpan{std::min(span.from, a - from), std::max(span.to, b - from)};
    }
    return span;
}

int64_t JackRead(AudioDevice* dev, void** channels, int64_t frames, ReadNotes* notes) {
    JackLink* j = dev->jack;
    *notes = ReadNotes{};
    if (frames <= 0) return 0;
    Start(j);   // a recording without playback starts the device here
    const int waited = WaitUntil(dev, j, [&] { return j->hw.load(std::memory_order_acquire) - j->captureAppl >= frames; });
    if (waited <= 0) {
        // Gone, or a stop: what came before is still handed over.
        if (waited == 0) notes->deviceLost = 1;
        else notes->cut = 1;
        frames = std::clamp<int64_t>(j->hw.load(std::memory_order_acquire) - j->captureAppl, 0, frames);
    }
    const int64_t at = j->captureAppl;
    const int64_t slot = at & (j->ringFrames - 1);
    const int64_t first = std::min(frames, j->ringFrames - slot);
    const int count = std::min<int>(j->inputs, static_cast<int>(dev->captureChannels));
    for (int k = 0; k < count; ++k) {
        const unsigned char* run = ChannelRun(j->captureRing, j->ringFrames, k);
        auto* to = static_cast<unsigned char*>(channels[k]);
        std::memcpy(to, run + 3 * slot, static_cast<size_t>(3 * first));
        std::memcpy(to + 3 * first, run, static_cast<size_t>(3 * (frames - first)));
    }
    notes->gap = GapWithin(j, at, at + frames, &notes->freshGap);
    j->captureAppl = at + frames;
    return frames;
}

void JackPlaceCapture(AudioDevice* dev, int64_t playbackFrame) {
    dev->jack->captureAppl = playbackFrame + dev->captureShift;
}

int64_t JackTakeSkipped(AudioDevice* dev, int64_t* at) {
    JackLink* j = dev->jack;
    const int64_t frames = j->skipped.exchange(0, std::memory_order_acquire);
    *at = j->skippedAt.exchange(-1, std::memory_order_relaxed);
    return frames;
}

bool FedByOwnOutput(jack_client_t* client, const std::string& name, int depth);

// Whether the input port `input` is fed, through clients inside the server
// only, by one of tapedeck's own outputs (`depth` bounds the walk).
bool InputFedByOwnOutput(jack_client_t* client, jack_port_t* input, int depth) {
    const char** sources = input ? jack_port_get_all_connections(client, input) : nullptr;
    bool fed = false;
    for (const char** src = sources; src && *src && !fed; ++src) fed = FedByOwnOutput(client, *src, depth);
    if (sources) jack_free(sources);
    return fed;
}

// The same for the output port `name`: tapedeck's own, or another client's
// whose inputs are so fed; a physical port ends the walk.
bool FedByOwnOutput(jack_client_t* client, const std::string& name, int depth) {
    if (depth <= 0) return false;
    jack_port_t* port = jack_port_by_name(client, name.c_str());
    if (!port || (jack_port_flags(port) & JackPortIsPhysical)) return false;
    const std::string own = std::string(jack_get_client_name(client)) + ":";
    if (name.compare(0, own.size(), own) == 0) return true;
    const std::string owner = name.substr(0, name.find(':'));
    const char** inputs = jack_get_ports(client, ("^" + owner + ":").c_str(), nullptr, JackPortIsInput);
    bool fed = false;
    for (const char** in = inputs; in && *in && !fed; ++in)
        fed = InputFedByOwnOutput(client, jack_port_by_name(client, *in), depth - 1);
    if (inputs) jack_free(inputs);
    return fed;
}

// The frame times place every cycle: no loss goes unseen by the position.
int64_t JackTakeLost(AudioDevice*) { return 0; }

void JackClose(AudioDevice* dev) {
    JackLink* j = dev->jack;
    if (!j) return;
    CloseClient(j);
    if (j->semReady) sem_destroy(&j->cycle);
    delete j;
    dev->jack = nullptr;
}

void ApplyLatencies(AudioDevice* dev) {
    uint32_t output = 0, input = 0;
    Latencies(*dev->jack, &output, &input);
    dev->captureShift = static_cast<int64_t>(output) + input;
}
}  // namespace

const DeviceBackend kJackBackend = {JackPrepare, JackDrain, JackWait,         JackAvail,       JackForward,
                                    JackWrite,   JackRead,  JackPlaceCapture, JackTakeSkipped, JackTakeLost,
                                    JackClose};

int64_t JackLoopCycle(const AudioDevice& dev, int32_t input) {
    const JackLink* j = dev.jack;
    if (!j || !j->client || input < 1 || input > j->inputs) return 0;
    constexpr int kMostClients = 8;   // clients a loop may pass through
    return InputFedByOwnOutput(j->client, j->in[input - 1], kMostClients) ? dev.period : 0;
}

bool IsJackDevice(const std::string& dv) { return dv == "jack" || dv.compare(0, 5, "jack:") == 0; }

int OpenJackDevice(AudioDevice* dev, const ProjectSettings& ps) {
    auto* j = new JackLink;
    j->server = ps.dv.size() > 5 ? ps.dv.substr(5) : std::string();
    j->inputs = std::clamp(ps.inputs, 0, kMaxChannels);
    j->outputs = std::clamp(ps.outputs, 0, kMaxChannels);
    j->connect = ps.connect;
    j->semReady = sem_init(&j->cycle, 0, 0) == 0;
    // The ring holds the largest buffer with room for the cycles in flight, in a power of two.
    j->ringFrames = 1;
    while (j->ringFrames < 2 * (BufferFrames(kMaxPeriod) + kLargestCycle)) j->ringFrames *= 2;
    j->playRing.assign(static_cast<size_t>(j->ringFrames) * 3 * static_cast<size_t>(j->outputs), 0);
    j->captureRing.assign(static_cast<size_t>(j->ringFrames) * 3 * static_cast<size_t>(j->inputs), 0);
    if (!j->semReady || OpenClient(j, ps.sr, false) != 1) {
        if (j->semReady) sem_destroy(&j->cycle);
        delete j;
        return 0;
    }
    dev->jack = j;
    dev->backend = &kJackBackend;
    dev->freeRunning = 1;
    dev->placesCapture = 1;
    dev->playChannels = static_cast<unsigned>(j->outputs);
    dev->captureChannels = static_cast<unsigned>(j->inputs);
    SetPeriod(dev, j->bufferSize.load(std::memory_order_acquire));
    ApplyLatencies(dev);
    PrintReport(*dev, *j);
    return 1;
}

int JackReadyForRun(AudioDevice* dev, const ProjectSettings& ps) {
    JackLink* j = dev->jack;
    if (!j) return 1;
    if (j->gone.load(std::memory_order_acquire) || !j->client) {
        CloseClient(j);
        const int opened = OpenClient(j, ps.sr, true);
        if (opened != 1) {
            if (opened == 0) std::printf(kMsgNoServerNow, ServerLabel(*j));
            std::fflush(stdout);
            return 0;
        }
        std::printf(kMsgReconnected, ServerLabel(*j));
    }
    // Asked of the server now: its notice of a change may still be on the way.
    const uint32_t period = jack_get_buffer_size(j->client);
    j->bufferSize.store(period, std::memory_order_release);
    if (period > static_cast<uint32_t>(kMaxPeriod)) {
        std::printf(kMsgPeriodBig, ServerLabel(*j), period, kMaxPeriod);
        return 0;
    }
    if (static_cast<int32_t>(period) != dev->period) {
        SetPeriod(dev, period);
        std::printf(kMsgPeriodNow, ServerLabel(*j), period);
    }
    ApplyLatencies(dev);
    std::fflush(stdout);
    return 1;
}

int JackServerXruns(const AudioDevice& dev) { return dev.jack ? dev.jack->xruns.load(std::memory_order_relaxed) : 0; }
