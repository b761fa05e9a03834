// jack_ramp_client.cpp: a JACK client for the tests and benchmarks that feeds
// a ramp of JACK frame time and records what comes back, frame by frame.
//
//   jack_ramp_client [--server NAME] [--name CLIENT] --feed N --tap M [--out FILE]
//                    [--target CLIENT] [--target-in PREFIX] [--target-out PREFIX]
//                    [--capture-latency L1] [--playback-latency L2] [--seconds S]
//
//   --server NAME        the JACK server; without it JACK_DEFAULT_SERVER or the default
//   --name CLIENT        this client's name, exactly; ramp
//   --feed N             output ports feed_1 … feed_N, each carrying the ramp; 0
//   --tap M              input ports tap_1 … tap_M, recorded into FILE; 0
//   --out FILE           where the taps go (needed when M > 0); with M = 0, a
//                        log of the cycles the feeds were served in
//   --target CLIENT      feed_k → CLIENT:<in>k and CLIENT:<out>k → tap_k; tapedeck;
//                        "" connects nothing (others connect to this client)
//   --target-in PREFIX   <in>, the target's input port names; in_
//   --target-out PREFIX  <out>, the target's output port names; out_
//   --capture-latency L1   the capture latency range [L1, L1] of the feed ports
//   --playback-latency L2  the playback latency range [L2, L2] of the tap ports
//   --seconds S          end S seconds after "ready"; without it, on SIGTERM or SIGINT
//
// The client activates, waits up to 10 s for the target's ports (those it
// connects: feed_k needs <in>k, tap_k needs <out>k), connects them (a
// connection already made counts as made), lets two cycles pass so the
// connections are in the graph, then starts recording the taps and prints
// "ready" on standard output. The feeds carry the ramp from activation on. The latencies are set from a latency callback, as a real
// interface's driver would report them, so the target sees them on its own
// ports once JACK recomputes the totals.
//
// One client that both feeds and taps the same target closes a loop, which
// JACK breaks by making the later connection a feedback one: the target then
// runs after this client, so the taps see the target's output of the cycle
// before (one period late), and after an xrun sometimes older. To check
// played samples to the frame, feed from one client and tap with another
// (two instances, --feed N --tap 0 and --feed 0 --tap M): the tapping one
// then runs after the target, in the same cycle.
//
// The ramp: frame i of a cycle whose first frame is at JACK frame time T
// carries the 24-bit value v = (T + i) mod 2^23 as the float v / 8388608,
// exact both ways. A recorded sample therefore tells the frame time at which
// it was on the feed port.
//
// FILE (native byte order, which is little-endian here):
//   header:    char magic[4] = "TDRP", uint32 version = 1, uint32 taps M, uint32 rate
//   per cycle: uint32 frame time of its first frame, uint32 nframes,
//              then for each tap port 1 … M, nframes int32: the samples × 8388608,
//              rounded to the nearest integer
// Every cycle the client served from "ready" on is there, in order; a cycle JACK did not run
// the client in is missing, so the frame times show the gap. A cycle that
// finds no room in the ring to the writer thread is dropped and counted.
// A feeding client's own log (M = 0) tells the frame times its feeds
// carried: in a cycle it missed (a server xrun), its ports held whatever
// they held before, so what a target heard then is not known.
//
// At the end it prints on standard error "xruns N" (the server's xrun
// notifications while it ran) and, when any, "ring_overflows N" and
// "server_gone". Exit status: 0 done, 2 usage, 3 no server or a port or
// connection refused, 4 the target's ports never came, 5 the server went away
// during the run, 6 FILE could not be written.
#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRampMask = (1u << 23) - 1;
constexpr float kScale = 8388608.0f;
// JACK's largest buffer size; the callback's scratch holds a cycle of it.
constexpr uint32_t kMaxFrames = 8192;

struct Options {
    std::string server, name = "ramp", out, target = "tapedeck", targetIn = "in_", targetOut = "out_";
    int feed = 0, tap = 0;
    long captureLatency = -1, playbackLatency = -1;
    double seconds = -1;
};

struct Client {
    jack_client_t* jack = nullptr;
    std::vector<jack_port_t*> feeds, taps;
    jack_ringbuffer_t* ring = nullptr;
    std::vector<char> scratch;   // one cycle's record, built before the single ring write
    Options opt;
    std::atomic<long> xruns{0}, overflows{0};
    std::atomic<unsigned long> cycles{0};
    std::atomic<bool> recording{false}, gone{false}, writerStop{false};
    bool logs = false;   // cycles go to the file (the taps, or a feed's own log)
};

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Process(jack_nframes_t nframes, void* arg) {
    Client* c = static_cast<Client*>(arg);
    const uint32_t t = jack_last_frame_time(c->jack);
    for (jack_port_t* p : c->feeds) {
        float* buf = static_cast<float*>(jack_port_get_buffer(p, nframes));
        for (jack_nframes_t i = 0; i < nframes; ++i) buf[i] = static_cast<float>((t + i) & kRampMask) / kScale;
    }
    c->cycles.fetch_add(1, std::memory_order_release);
    if (!c->logs || !c->recording.load(std::memory_order_acquire)) return 0;
    if (nframes > kMaxFrames) {
        c->overflows.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    const size_t bytes = 8 + c->taps.size() * nframes * 4;
    if (jack_ringbuffer_write_space(c->ring) < bytes) {
        c->overflows.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    char* out = c->scratch.data();
    const uint32_t head[2] = {t, nframes};
    std::memcpy(out, head, 8);
    int32_t* values = reinterpret_cast<int32_t*>(out + 8);
    for (jack_port_t* p : c->taps) {
        const float* buf = static_cast<const float*>(jack_port_get_buffer(p, nframes));
        for (jack_nframes_t i = 0; i < nframes; ++i) *values++ = static_cast<int32_t>(std::lrintf(buf[i] * kScale));
    }
    jack_ringbuffer_write(c->ring, out, bytes);
    return 0;
}

int OnXrun(void* arg) {
    static_cast<Client*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void OnShutdown(void* arg) {
    static_cast<Client*>(arg)->gone.store(true);
    g_stop = 1;
}

void OnLatency(jack_latency_callback_mode_t mode, void* arg) {
    Client* c = static_cast<Client*>(arg);
    if (mode == JackCaptureLatency && c->opt.captureLatency >= 0) {
        jack_latency_range_t r{static_cast<jack_nframes_t>(c->opt.captureLatency),
                               static_cast<jack_nframes_t>(c->opt.captureLatency)};
        for (jack_port_t* p : c->feeds) jack_port_set_latency_range(p, JackCaptureLatency, &r);
    }
    if (mode == JackPlaybackLatency && c->opt.playbackLatency >= 0) {
        jack_latency_range_t r{static_cast<jack_nframes_t>(c->opt.playbackLatency),
                               static_cast<jack_nframes_t>(c->opt.playbackLatency)};
        for (jack_port_t* p : c->taps) jack_port_set_latency_range(p, JackPlaybackLatency, &r);
    }
}

// Moves whole cycle records from the ring to the file until told to stop and
// the ring is empty. False when the file could not be written.
bool WriteTaps(Client* c, FILE* f) {
    std::vector<char> rec;
    bool ok = true;
    for (;;) {
        const size_t have = jack_ringbuffer_read_space(c->ring);
        uint32_t head[2];
        size_t need = 0;
        if (have >= 8) {
            jack_ringbuffer_peek(c->ring, reinterpret_cast<char*>(head), 8);
            need = 8 + c->taps.size() * head[1] * 4;
        }
        if (need > 0 && have >= need) {
            rec.resize(need);
            jack_ringbuffer_read(c->ring, rec.data(), need);
            if (ok && std::fwrite(rec.data(), 1, need, f) != need) ok = false;
            continue;
        }
        if (c->writerStop.load()) break;
        // What the ring held is on the file before the writer rests, so a
        // reader of a running client's file sees every cycle but the last few ms.
        if (ok && std::fflush(f) != 0) ok = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ok;
}

bool ParseLong(const char* s, long* v) {
    char* end = nullptr;
    errno = 0;
    *v = std::strtol(s, &end, 10);
    return errno == 0 && end != s && *end == '\0' && *v >= 0;
}

int Usage(const char* why) {
    std::fprintf(stderr, "jack_ramp_client: %s\n", why);
    return 2;
}

std::string PortName(const std::string& client, const std::string& prefix, int k) {
    return client + ":" + prefix + std::to_string(k);
}

}  // namespace

int main(int argc, char** argv) {
    Client c;
    Options& o = c.opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage(("no value after " + a).c_str());
        const char* v = argv[++i];
        long n = 0;
        if (a == "--server") o.server = v;
        else if (a == "--name") o.name = v;
        else if (a == "--out") o.out = v;
        else if (a == "--target") o.target = v;
        else if (a == "--target-in") o.targetIn = v;
        else if (a == "--target-out") o.targetOut = v;
        else if (a == "--feed" && ParseLong(v, &n)) o.feed = static_cast<int>(n);
        else if (a == "--tap" && ParseLong(v, &n)) o.tap = static_cast<int>(n);
        else if (a == "--capture-latency" && ParseLong(v, &n)) o.captureLatency = n;
        else if (a == "--playback-latency" && ParseLong(v, &n)) o.playbackLatency = n;
        else if (a == "--seconds") o.seconds = std::atof(v);
        else return Usage(("bad option or value: " + a + " " + v).c_str());
    }
    if (o.tap > 0 && o.out.empty()) return Usage("--tap needs --out");

    FILE* f = nullptr;
    if (!o.out.empty()) {
        c.logs = true;
        f = std::fopen(o.out.c_str(), "wb");
        if (!f) return std::fprintf(stderr, "jack_ramp_client: cannot write %s\n", o.out.c_str()), 6;
    }

    jack_status_t status;
    const int flags = JackNoStartServer | JackUseExactName | (o.server.empty() ? 0 : JackServerName);
    // A server busy with other clients on a loaded machine may not answer at
    // once, and a client of this name that just left may still be there.
    c.jack = nullptr;
    for (int attempt = 0; attempt < 12 && !c.jack; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        c.jack = o.server.empty() ? jack_client_open(o.name.c_str(), static_cast<jack_options_t>(flags), &status)
                                  : jack_client_open(o.name.c_str(), static_cast<jack_options_t>(flags), &status,
                                                     o.server.c_str());
    }
    if (!c.jack) return std::fprintf(stderr, "jack_ramp_client: no server (status 0x%x)\n", status), 3;
    const uint32_t rate = jack_get_sample_rate(c.jack);

    for (int k = 1; k <= o.feed; ++k) {
        jack_port_t* p = jack_port_register(c.jack, ("feed_" + std::to_string(k)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsOutput, 0);
        if (!p) return std::fprintf(stderr, "jack_ramp_client: cannot register feed_%d\n", k), 3;
        c.feeds.push_back(p);
    }
    for (int k = 1; k <= o.tap; ++k) {
        jack_port_t* p = jack_port_register(c.jack, ("tap_" + std::to_string(k)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsInput, 0);
        if (!p) return std::fprintf(stderr, "jack_ramp_client: cannot register tap_%d\n", k), 3;
        c.taps.push_back(p);
    }
    // Room for two seconds of cycles (of JACK's smallest, 16 frames), and
    // never less than a few of the largest.
    const size_t cycleMax = 8 + static_cast<size_t>(o.tap) * kMaxFrames * 4;
    const size_t perSecond = static_cast<size_t>(o.tap) * rate * 4 + rate / 16 * 8;
    const size_t ringBytes = std::max(cycleMax * 4, perSecond * 2 + 1);
    c.ring = jack_ringbuffer_create(ringBytes);
    if (!c.ring) return std::fprintf(stderr, "jack_ramp_client: no memory for the ring\n"), 3;
    c.scratch.resize(cycleMax);

    if (f) {
        const uint32_t head[3] = {1, static_cast<uint32_t>(o.tap), rate};
        if (std::fwrite("TDRP", 1, 4, f) != 4 || std::fwrite(head, 4, 3, f) != 3)
            return std::fprintf(stderr, "jack_ramp_client: cannot write %s\n", o.out.c_str()), 6;
    }

    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    jack_set_process_callback(c.jack, Process, &c);
    jack_set_xrun_callback(c.jack, OnXrun, &c);
    jack_on_shutdown(c.jack, OnShutdown, &c);
    if (o.captureLatency >= 0 || o.playbackLatency >= 0) jack_set_latency_callback(c.jack, OnLatency, &c);

    bool writeOk = true;
    std::thread writer;
    if (f) writer = std::thread([&] { writeOk = WriteTaps(&c, f); });
    auto finish = [&](int code) {
        if (!c.gone.load()) jack_deactivate(c.jack);
        c.writerStop.store(true);
        if (writer.joinable()) writer.join();
        if (f && std::fclose(f) != 0) writeOk = false;
        jack_client_close(c.jack);
        std::fprintf(stderr, "xruns %ld\n", c.xruns.load());
        if (c.overflows.load() > 0) std::fprintf(stderr, "ring_overflows %ld\n", c.overflows.load());
        if (c.gone.load()) std::fprintf(stderr, "server_gone\n");
        jack_ringbuffer_free(c.ring);
        if (code == 0 && c.gone.load()) code = 5;
        if (code == 0 && !writeOk) code = 6;
        return code;
    };

    if (jack_activate(c.jack) != 0) {
        std::fprintf(stderr, "jack_ramp_client: cannot activate\n");
        return finish(3);
    }

    // Wait for the target's ports that this client connects to.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (o.target.empty()) break;
        bool all = true;
        for (int k = 1; k <= o.feed && all; ++k)
            all = jack_port_by_name(c.jack, PortName(o.target, o.targetIn, k).c_str()) != nullptr;
        for (int k = 1; k <= o.tap && all; ++k)
            all = jack_port_by_name(c.jack, PortName(o.target, o.targetOut, k).c_str()) != nullptr;
        if (all) break;
        if (g_stop || std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "jack_ramp_client: the ports of %s never came\n", o.target.c_str());
            return finish(4);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int k = 1; k <= o.feed && !o.target.empty(); ++k) {
        const std::string to = PortName(o.target, o.targetIn, k);
        const int rc = jack_connect(c.jack, jack_port_name(c.feeds[k - 1]), to.c_str());
        if (rc != 0 && rc != EEXIST) {
            std::fprintf(stderr, "jack_ramp_client: cannot connect feed_%d to %s\n", k, to.c_str());
            return finish(3);
        }
    }
    for (int k = 1; k <= o.tap && !o.target.empty(); ++k) {
        const std::string from = PortName(o.target, o.targetOut, k);
        const int rc = jack_connect(c.jack, from.c_str(), jack_port_name(c.taps[k - 1]));
        if (rc != 0 && rc != EEXIST) {
            std::fprintf(stderr, "jack_ramp_client: cannot connect %s to tap_%d\n", from.c_str(), k);
            return finish(3);
        }
    }
    if (o.captureLatency >= 0 || o.playbackLatency >= 0) jack_recompute_total_latencies(c.jack);
    // A new connection is taken at a cycle's start: after two more cycles
    // every one recorded has it.
    const unsigned long seen = c.cycles.load();
    while (c.cycles.load() < seen + 2 && !g_stop && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c.recording.store(true);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    while (!g_stop) {
        if (o.seconds >= 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= o.seconds)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return finish(0);
}
