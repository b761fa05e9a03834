// terminal_deck.cpp: tapedeck on a pseudo-terminal.
#include "support/terminal_deck.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace {
constexpr const char* kStatus = "Play: ";   // the one-line status before each command (int 0)
constexpr auto kPatience = std::chrono::seconds(20);   // the longest any wait here lasts
}  // namespace

// A failed forkpty leaves pid_ at -1, so started() is false. In the child, inChild runs before the
// folder and HOME change, so it still sees the test's own.
TerminalDeck::TerminalDeck(const ScratchProject& p, const std::function<void()>& inChild) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
        if (inChild) inChild();
        if (chdir(p.dir().c_str()) != 0) _exit(126);
        setenv("HOME", p.home().c_str(), 1);
        setenv("TERM", "xterm", 1);
        execl(TAPEDECK_BIN, TAPEDECK_BIN, static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stream buffers copied from the test process. Finish
        // would return this 127, or the 126 above, as the status.
        _exit(127);
    }
}

TerminalDeck::~TerminalDeck() {
    if (pid_ > 0) {
        // Finish sets pid_ to -1 once it has reaped the child, so this kill can't hit a reused
        // process id.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

// n counts from the start of the screen, not from the last call, so a test passes 1, 2, 3 for
// successive prompts.
bool TerminalDeck::WaitForPrompt(int n) { return WaitFor(kStatus, n) && WaitForReading(); }

bool TerminalDeck::WaitForReading() {
    // The master side shows the terminal's modes as the program set them.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        termios t{};
        if (tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON) == 0) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        // The 2 ms poll is also the pause between two looks at the modes.
        ReadSome(2);   // what it prints meanwhile is read, so it never waits on a full terminal
    }
}

void TerminalDeck::Type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE() << "write";
}

bool TerminalDeck::WaitFor(const std::string& text, int times) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (Count(text) < times) {
        // The time left is worked out afresh for each read, so steady output can't stretch the
        // wait beyond kPatience.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
    return true;
}

int TerminalDeck::Finish() {
    const int patienceMs = static_cast<int>(std::chrono::milliseconds(kPatience).count());
    // Here each piece of output starts the patience anew; the loop ends on silence or on a closed
    // terminal.
    while (ReadSome(patienceMs)) {}
    int status = 0;
    pid_t done = 0;
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) usleep(10000);
    if (done == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }
    pid_ = -1;
    // A program ended by a signal gives -1 too, as does a failed waitpid.
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int TerminalDeck::Count(const std::string& text) const {
    int n = 0;
    // The search resumes after the whole match, so "aaaa" holds "aa" twice, and text must not be
    // empty or it would never advance.
    for (size_t at = screen_.find(text); at != std::string::npos; at = screen_.find(text, at + text.size())) ++n;
    return n;
}

bool TerminalDeck::ReadSome(int timeout_ms) {
    pollfd pfd{master_, POLLIN, 0};
    // A timeout and an error both give false, and so does the end of the output below; callers
    // can't tell them apart.
    if (poll(&pfd, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;   // EIO once the program has closed the terminal
    screen_.append(buf, static_cast<size_t>(n));
    return true;
}
