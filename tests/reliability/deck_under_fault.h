// deck_under_fault.h: runs of build/tapedeck under a fault: a file size limit,
// an unprivileged user, a kill at a chosen moment.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/project.h"

namespace fault {

inline std::string Quote(const std::string& s) { return ShellQuote(s); }
using ::Slurp;

// Shell text that makes every later write beyond `bytes` of a file fail with
// EFBIG (the disk is full as far as the program can tell). With `killAtLimit`
// the write instead ends the process on the spot (SIGXFSZ), as a crash or a
// kill in the middle of the write would. The signal's disposition is set by
// `env` at the exec (DeckCommand), since a shell cannot restore a signal that
// was ignored when it started.
inline std::string FileSizeLimit(long bytes, bool killAtLimit = false) {
    return std::string("SIGNALS=") + (killAtLimit ? "--default-signal=XFSZ" : "--ignore-signal=XFSZ") +
           "; ulimit -f " + std::to_string((bytes + 1023) / 1024) + "; ";   // bash counts 1,024-byte blocks
}

// The file size limit above in bytes as bash sets it.
inline long LimitBytes(long bytes) { return (bytes + 1023) / 1024 * 1024; }

// The command line of a run of the program in p's directory with `words` on
// stdin and stderr to a file; stdout goes to stdout.txt unless `toPipe`.
inline std::string DeckCommand(const ScratchProject& p, const std::string& words, const std::string& setup,
                               const std::string& runAs = "", bool toPipe = false) {
    const std::string in = p.home() + "/stdin.txt";
    std::ofstream(in, std::ios::binary | std::ios::trunc) << words;
    return "SIGNALS=; " + setup + "cd " + Quote(p.dir()) + " && HOME=" + Quote(p.home()) + " exec env $SIGNALS " +
           runAs + Quote(TAPEDECK_BIN) +
           " <" + Quote(in) + (toPipe ? std::string() : " >" + Quote(p.home() + "/stdout.txt")) + " 2>" +
           Quote(p.home() + "/stderr.txt");
}

inline RunResult Collect(const ScratchProject& p, int rawStatus, bool outFromFile = true) {
    RunResult r;
    if (WIFEXITED(rawStatus)) r.status = WEXITSTATUS(rawStatus);
    else if (WIFSIGNALED(rawStatus)) r.status = 128 + WTERMSIG(rawStatus);
    if (outFromFile) r.out = Slurp(p.home() + "/stdout.txt");
    r.err = Slurp(p.home() + "/stderr.txt");
    return r;
}

// Starts the program in the background; the pid is the program's own (the shell
// execs it), so a signal sent to it reaches the program and nothing else.
inline pid_t StartDeck(const ScratchProject& p, const std::string& words, const std::string& setup = "") {
    const std::string cmd = DeckCommand(p, words, setup);
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/bash", "bash", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Polls `ready` until it holds (true) or the program has ended (false). The
// program is left running, or as a zombie to be collected by WaitDeck.
template <typename Ready>
bool WaitWhileRunning(pid_t pid, Ready ready) {
    for (;;) {
        if (ready()) return true;
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) return ready();
        usleep(1000);
    }
}

inline RunResult WaitDeck(const ScratchProject& p, pid_t pid) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    return Collect(p, raw);
}

// Runs the program to its end under `setup` (limits), optionally as another
// user. Its stdout is read through a pipe, which no file size limit touches.
inline RunResult RunDeckUnder(const ScratchProject& p, const std::string& words, const std::string& setup,
                              const std::string& runAs = "", int timeout_s = 60) {
    const std::string cmd = "timeout -k 5 " + std::to_string(timeout_s) + " bash -c " +
                            Quote(DeckCommand(p, words, setup, runAs, /*toPipe=*/true));
    std::FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return RunResult{};
    std::string out;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    RunResult r = Collect(p, pclose(pipe), /*outFromFile=*/false);
    r.out = out;
    return r;
}

// Size of a file, -1 when missing.
inline long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

}  // namespace fault
