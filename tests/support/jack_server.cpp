// jack_server.cpp: private JACK servers and the ramp client for the tests.
#include "support/jack_server.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/project.h"

namespace {

using Clock = std::chrono::steady_clock;

void Quiet(const char*) {}

// Waits up to `ms` for child `pid` to end; its raw status, or -1 when it still runs.
int WaitChild(pid_t pid, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return st;
        if (r < 0) return 0;   // not our child any more: nothing to wait for
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ExitCode(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

// Starts argv[0] from PATH (or as a path) with stdout to `out_fd` (or the log)
// and stderr to `log`; the child dies with the test process.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, int out_fd) {
    // Everything the child needs is made before the fork: after it only system calls.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    static const std::string kNoReservation = "JACK_NO_AUDIO_RESERVATION=1", kNoStart = "JACK_NO_START_SERVER=1";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "JACK_NO_AUDIO_RESERVATION=", 26) != 0 && std::strncmp(*e, "JACK_NO_START_SERVER=", 21) != 0)
            env.push_back(*e);
    env.push_back(const_cast<char*>(kNoReservation.c_str()));
    env.push_back(const_cast<char*>(kNoStart.c_str()));
    env.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDONLY);
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || err < 0) _exit(127);
    dup2(null, 0);
    dup2(out_fd >= 0 ? out_fd : err, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execvpe(args[0], args.data(), env.data());
    _exit(127);
}

// The files a server named `name` keeps in JACK's folder: its socket and semaphores.
void RemoveServerFiles(const std::string& name) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string f = e.path().filename().string();
        if (f.rfind("jack_" + name + "_", 0) == 0 ||
            (f.rfind("jack_sem.", 0) == 0 && f.find("_" + name + "_") != std::string::npos))
            std::filesystem::remove(e.path(), ec);
    }
}

// JACK's registry has eight server slots and a few hundred shared memory
// segments for the whole machine, and a server or client killed keeps its
// share until the next start of its name. Tests run in parallel with the rest
// of the suite, so the servers of the tests run one at a time: each first
// takes the lock; a stand-in that reclaims a name runs under its dead
// server's lock.
constexpr int kServerSlots = 1;
bool g_standIn = false;

int TakeServerSlot() {
    const auto deadline = Clock::now() + std::chrono::seconds(240);
    while (Clock::now() < deadline) {
        for (int k = 0; k < kServerSlots; ++k) {
            const std::string path = "/tmp/tapedeck-test-jackd-" + std::to_string(k) + ".lock";
            const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
            close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

void ReleaseServerSlot(JackServer* s) {
    if (s->slot >= 0) close(s->slot);
    s->slot = -1;
}

std::string LogDir(const JackServer& s) { return std::filesystem::path(s.log).parent_path().string(); }

// A server that did not end by itself keeps its slot in JACK's registry of
// servers (eight slots on the machine, shared by every user of JACK); only a
// server of the same name gives it back, when it starts. So one is started
// under the name and stopped cleanly, which also frees the dead server's
// shared memory.
// The dead server's log is kept; the stand-in's is dropped.
void ReclaimServerName(const JackServer& dead) {
    static int depth = 0;   // a stand-in that itself needs SIGKILL is not chased further
    RemoveServerFiles(dead.name);
    if (depth > 0) return;
    ++depth;
    const std::string kept = dead.log + ".kept";
    std::error_code ec;
    std::filesystem::rename(dead.log, kept, ec);
    {
        JackServer again;
        g_standIn = true;
        if (StartJackServer(&again, dead.name, 48000, 1024, 1, LogDir(dead)) == 0) StopJackServer(&again);
        g_standIn = false;
    }
    std::filesystem::rename(kept, dead.log, ec);
    RemoveServerFiles(dead.name);
    --depth;
}

std::string LogTail(const std::string& log) {
    const std::string s = Slurp(log);
    return s.size() > 600 ? s.substr(s.size() - 600) : s;
}

}  // namespace

bool JackdAvailable() { return std::system("command -v jackd >/dev/null 2>&1") == 0; }

std::string PrivateJackServerName() {
    static std::atomic<int> counter{0};
    return "td-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

JackServer::~JackServer() {
    StopJackServer(this);
    ReleaseServerSlot(this);
}

int StartJackServer(JackServer* s, const std::string& name, int rate, int period, int ports,
                    const std::string& log_dir) {
    StopJackServer(s);
    if (s->slot < 0 && !g_standIn) s->slot = TakeServerSlot();
    s->name = name;
    s->rate = rate;
    s->period = period;
    s->ports = ports;
    s->error.clear();
    const std::string dir = log_dir.empty() ? std::filesystem::current_path().string() : log_dir;
    s->log = dir + "/jackd-" + name + ".log";
    // A client timeout of 5 s: a test client slowed by a loaded machine or
    // the sanitizers is never thrown out, and a stopped one still counts its
    // xruns. Real-time where the system allows it (jackd goes on without it
    // otherwise), so the sanitizer build's tests around it never starve the
    // server into missing a client's request.
    s->pid = Spawn({"jackd", "--realtime", "-t", "5000", "-n", name, "-d", "dummy", "-r", std::to_string(rate), "-p",
                    std::to_string(period), "-C", std::to_string(ports), "-P", std::to_string(ports)},
                   s->log, -1);
    if (s->pid < 0) {
        s->error = "cannot fork";
        return -1;
    }
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        const int st = WaitChild(s->pid, 0);
        if (st != -1) {
            s->pid = -1;
            s->error = "jackd ended (status " + std::to_string(ExitCode(st)) + "): " + LogTail(s->log);
            RemoveServerFiles(name);
            return -1;
        }
        jack_status_t status;
        jack_client_t* c = jack_client_open("td_probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                            &status, name.c_str());
        if (c) {
            const int got_rate = static_cast<int>(jack_get_sample_rate(c));
            const int got_period = static_cast<int>(jack_get_buffer_size(c));
            jack_client_close(c);
            if (got_rate == rate && got_period == period) return 0;
            s->error = "the server runs at " + std::to_string(got_rate) + " Hz, period " + std::to_string(got_period);
            StopJackServer(s);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    s->error = "no answer in 5 s: " + LogTail(s->log);
    StopJackServer(s);
    return -1;
}

int StopJackServer(JackServer* s) {
    if (s->pid <= 0) return -1;
    const pid_t pid = s->pid;
    kill(pid, SIGTERM);
    int result = 0;
    s->pid = -1;
    if (WaitChild(pid, 3000) == -1) {
        kill(pid, SIGKILL);
        WaitChild(pid, 5000);
        ReclaimServerName(*s);
        result = 1;
    }
    ReleaseServerSlot(s);
    return result;
}

void KillJackServer(JackServer* s) {
    if (s->pid <= 0) return;
    const pid_t pid = s->pid;
    s->pid = -1;
    kill(pid, SIGKILL);
    WaitChild(pid, 5000);
    ReclaimServerName(*s);
    ReleaseServerSlot(s);
}

RampClient::~RampClient() {
    if (pid_ > 0) Stop();
}

bool RampClient::Start(const std::vector<std::string>& args, const std::string& err_file, int timeout_s) {
    err_ = err_file;
    status_ = -1;
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<std::string> argv{TAPEDECK_JACK_RAMP_CLIENT};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = Spawn(argv, err_file, fds[1]);
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return false;
    }
    std::string out;
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
    while (out.find("ready\n") == std::string::npos && Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[256];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;   // it ended
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (out.find("ready\n") != std::string::npos) return true;
    Stop();
    return false;
}

int RampClient::Wait(int timeout_s) {
    if (pid_ <= 0) return status_;
    const int st = WaitChild(pid_, timeout_s * 1000);
    if (st == -1) return -1;
    pid_ = -1;
    status_ = ExitCode(st);
    return status_;
}

int RampClient::Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    // It writes out what it recorded before it goes; a loaded machine may take a while.
    if (Wait(20) == -1) {
        kill(pid_, SIGKILL);
        Wait(5);
    }
    return status_;
}

std::string RampClient::Errors() const { return Slurp(err_); }

long RampClient::Xruns() const {
    std::istringstream lines(Errors());
    std::string word;
    long n = -1;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream l(line);
        if (l >> word && word == "xruns") l >> n;
    }
    return n;
}
