// line_editing_test.cpp: tapedeck at a terminal (a pseudo-terminal here): a
// line typed once comes back with the Up arrow, within a run and in the next
// run of the same project, through the history file in the project folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "support/project.h"

namespace {

constexpr const char* kUp = "\x1b[A";
constexpr const char* kMarker = "zq.wav";   // printed once by each "lp"
constexpr const char* kStatus = "Play: ";                  // the one-line status before each command

// tapedeck started on a pseudo-terminal in the project's folder.
class TerminalDeck {
public:
    explicit TerminalDeck(const ScratchProject& p) {
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (chdir(p.dir().c_str()) != 0) _exit(126);
            setenv("HOME", p.home().c_str(), 1);
            setenv("TERM", "xterm", 1);
            execl(TAPEDECK_BIN, TAPEDECK_BIN, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalDeck() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    TerminalDeck(const TerminalDeck&) = delete;
    TerminalDeck& operator=(const TerminalDeck&) = delete;

    bool started() const { return pid_ > 0; }

    // Waits for the status line to be shown for the `n`th time, and a moment
    // more: a key typed before the line editor has the terminal would be
    // echoed by the terminal itself.
    bool WaitForPrompt(int n) {
        if (!WaitFor(kStatus, n)) return false;
        usleep(300000);
        return true;
    }

    void Type(const std::string& keys) {
        if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE() << "write";
    }

    // Reads until the screen so far holds `text` `times` times (or the
    // program ends, or 20 s pass). True when it does.
    bool WaitFor(const std::string& text, int times = 1) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Count(text) < times) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
        }
        return true;
    }

    // Reads to the end and returns the exit status (-1 when it did not end).
    int Finish() {
        while (ReadSome(20000)) {}
        int status = 0;
        const pid_t done = waitpid(pid_, &status, 0);
        pid_ = -1;
        return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int Count(const std::string& text) const {
        int n = 0;
        for (size_t at = screen_.find(text); at != std::string::npos; at = screen_.find(text, at + text.size())) ++n;
        return n;
    }
    const std::string& screen() const { return screen_; }

private:
    bool ReadSome(int timeout_ms) {
        pollfd pfd{master_, POLLIN, 0};
        if (poll(&pfd, 1, timeout_ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return false;   // EIO once the program has closed the terminal
        screen_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::string screen_;
};

class LineEditing : public ::testing::Test {
protected:
    void SetUp() override {
        p_.WriteParams("null", 48000, 1, 1, 1, 1024, "int\t0\n");
        p_.Write("play.txt", std::string(kMarker) + "\n");
        p_.Write("record.txt", "-\n");
    }
    ScratchProject p_;
};

TEST_F(LineEditing, UpArrowRepeatsTheLastLineAndTheHistoryOutlivesTheRun) {
    {
        TerminalDeck deck(p_);
        ASSERT_TRUE(deck.started());
        ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
        deck.Type("lp c\r");   // two words on one line, taken one after the other
        ASSERT_TRUE(deck.WaitFor(kMarker, 1)) << deck.screen();
        ASSERT_TRUE(deck.WaitForPrompt(2)) << deck.screen();
        deck.Type(std::string(kUp) + "\r");
        ASSERT_TRUE(deck.WaitFor(kMarker, 2)) << deck.screen();
        ASSERT_TRUE(deck.WaitForPrompt(3)) << deck.screen();
        deck.Type("x\r");
        EXPECT_EQ(deck.Finish(), 0) << deck.screen();
        EXPECT_EQ(deck.Count(kMarker), 2) << deck.screen();
    }
    const std::string history = p_.Read(".tapedeck_history");
    EXPECT_NE(history.find("lp"), std::string::npos) << history;

    // The next run finds "x" and, before it, "lp c" in the history.
    TerminalDeck deck(p_);
    ASSERT_TRUE(deck.started());
    ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
    deck.Type(std::string(kUp) + kUp + "\r");
    ASSERT_TRUE(deck.WaitFor(kMarker, 1)) << deck.screen();
    ASSERT_TRUE(deck.WaitForPrompt(2)) << deck.screen();
    deck.Type("x\r");
    EXPECT_EQ(deck.Finish(), 0) << deck.screen();
}

TEST_F(LineEditing, EndOfInputAtTheTerminalEndsAsX) {
    TerminalDeck deck(p_);
    ASSERT_TRUE(deck.started());
    ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
    deck.Type("\x04");   // Ctrl-D on an empty line
    EXPECT_EQ(deck.Finish(), 0) << deck.screen();
}

}  // namespace
