// jack_server.h: a JACK server of the test's own (jackd with the dummy
// driver, under a private name) and the ramp client run beside it.
//
// The dummy driver's system ports report a capture latency of one period and
// a playback latency of two (jackd2 1.9.21, asynchronous mode: at period 64
// capture [64, 64] and playback [128, 128]; at 1024, [1024, 1024] and
// [2048, 2048]).
//
// JACK keeps at most eight servers on a machine (its registry in /dev/shm,
// shared by every process and user of JACK), so a test runs one server at a
// time, and a server killed with SIGKILL gets its registry slot back through
// a short stand-in of the same name (see KillJackServer).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// True when jackd can be started (it is on PATH).
bool JackdAvailable();

// A server name no other test, here or in another process, uses: "td-PID-N".
std::string PrivateJackServerName();

// A server started by StartJackServer. Destroying it stops the server, so a
// test that fails half-way leaves none behind; the server also dies with the
// test process.
struct JackServer {
    pid_t pid = -1;
    std::string name;
    std::string log;     // the server's standard output and error
    std::string error;   // why StartJackServer failed
    int rate = 0, period = 0, ports = 0;
    int slot = -1;       // the lock of one of the few servers tests may run at once

    JackServer() = default;
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;
};

// Starts "jackd --realtime -t 5000 -n NAME -d dummy -r RATE -p PERIOD -C PORTS -P
// PORTS" (JACK_NO_AUDIO_RESERVATION=1), its output in `log_dir`/jackd-NAME.log
// (the working folder when empty), and waits up to 5 s until a client can
// open on it and sees that rate and period. 0 when it answers; -1 otherwise,
// with s->error saying why and the server stopped.
int StartJackServer(JackServer* s, const std::string& name, int rate, int period, int ports,
                    const std::string& log_dir = "");

// SIGTERM, up to 3 s to end, then SIGKILL. 0: it ended on SIGTERM; 1: it
// needed SIGKILL; -1: no server was running.
int StopJackServer(JackServer* s);

// SIGKILL at once, as when the server crashes. Once it is gone a server of
// the same name is started and stopped cleanly, which gives back the dead
// one's registry slot and shared memory, and the files it left in JACK's
// folder are removed. StopJackServer does the same when it needed SIGKILL.
void KillJackServer(JackServer* s);

// jack_ramp_client (tests/jack/jack_ramp_client.cpp) run in the background.
class RampClient {
public:
    RampClient() = default;
    ~RampClient();   // stops a client still running
    RampClient(const RampClient&) = delete;
    RampClient& operator=(const RampClient&) = delete;

    // Starts the client with `args` (e.g. {"--server", name, "--feed", "2"}),
    // its standard error into `err_file`, and waits up to `timeout_s` for its
    // "ready". False when it ended or did not get ready (then it is stopped).
    bool Start(const std::vector<std::string>& args, const std::string& err_file, int timeout_s = 15);

    // Waits up to timeout_s for the client to end by itself; its exit status
    // (128 + signal when killed), or -1 when it is still running.
    int Wait(int timeout_s);
    // SIGTERM, then waits up to 20 s (SIGKILL after); the exit status.
    int Stop();

    pid_t pid() const { return pid_; }
    // Its standard error so far.
    std::string Errors() const;
    // The "xruns N" count it printed at its end; -1 before that.
    long Xruns() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string err_;
};
