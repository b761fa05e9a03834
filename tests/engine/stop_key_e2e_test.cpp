// stop_key_e2e_test.cpp: a long recording stopped from the terminal or by a
// signal, or cut off from its terminal or its output: the takes end where it
// stopped, with headers that say exactly what they hold, and the take dialogue
// follows (or, with nobody left to answer it, the program ends as "x" does).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/project.h"

namespace {
constexpr int kRate = 48000;
constexpr long long kPlannedSeconds = 7000;   // a stop point far beyond any test's patience

// Whether the pseudo-terminal is the program's controlling terminal (as in a
// shell) or only its standard input, output and error (as when a session
// manager hands it a terminal of another session).
enum class Tty { kControlling, kNotControlling };

// How the program's SIGHUP is set when it starts.
enum class Hup { kDefault, kIgnored };   // kIgnored: started through nohup

// tapedeck on a pseudo-terminal: words typed, everything it prints collected.
class TerminalDeck {
public:
    explicit TerminalDeck(const ScratchProject& p, Tty tty = Tty::kControlling, Hup hup = Hup::kDefault) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const std::string slave = ptsname(master_);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            const int s = open(slave.c_str(), tty == Tty::kControlling ? O_RDWR : O_RDWR | O_NOCTTY);
            if (s < 0) _exit(126);
            if (tty == Tty::kControlling) ioctl(s, TIOCSCTTY, 0);
            dup2(s, 0);
            dup2(s, 1);
            dup2(s, 2);
            if (s > 2) close(s);
            close(master_);
            // Should the stop never come, a file size limit keeps the disk safe.
            const rlimit limit{8 << 20, 8 << 20};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
            signal(SIGHUP, hup == Hup::kIgnored ? SIG_IGN : SIG_DFL);
            if (chdir(p.dir().c_str()) != 0) _exit(126);
            setenv("HOME", p.home().c_str(), 1);
            execl(TAPEDECK_BIN, TAPEDECK_BIN, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalDeck() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Closes the terminal's other end, as closing its window does: the
    // program's terminal hangs up. Nothing printed after it is seen.
    void Hangup() {
        close(master_);
        master_ = -1;
    }

    void Type(const std::string& text) {
        if (write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "typing failed";
    }

    // Collects output until `ready` holds or 60 s pass; false on time-out or exit.
    template <typename Ready>
    bool Until(Ready ready) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            Drain(10);
            if (ready()) return true;
            if (Exited()) return ready();
        }
        return false;
    }
    bool UntilPrinted(const std::string& text) {
        return Until([&] { return out_.find(text) != std::string::npos; });
    }

    // Waits for the program to end (60 s at most): its exit status, 128 + signal.
    int Finish() {
        Until([&] { return status_ >= 0; });
        return status_;
    }
    const std::string& out() const { return out_; }

private:
    void Drain(int timeoutMs) {
        pollfd in{master_, POLLIN, 0};
        if (poll(&in, 1, timeoutMs) <= 0) return;
        char buf[65536];
        const ssize_t got = read(master_, buf, sizeof buf);
        if (got > 0) out_.append(buf, static_cast<size_t>(got));
    }
    bool Exited() {
        if (status_ >= 0) return true;
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        while (true) {   // what was printed before the end
            pollfd in{master_, POLLIN, 0};
            if (poll(&in, 1, 0) <= 0) break;
            char buf[65536];
            const ssize_t got = read(master_, buf, sizeof buf);
            if (got <= 0) break;
            out_.append(buf, static_cast<size_t>(got));
        }
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string out_;
};

std::vector<std::string> Takes(const ScratchProject& p) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(p.dir().c_str())) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name).rfind("audio_ch_", 0) == 0) names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

long long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Every take holds whole samples, fewer than planned, and its header's sizes
// are those of the file; all takes of the run are equally long.
void ExpectExactStoppedTakes(const ScratchProject& p, const std::string& out) {
    const std::vector<std::string> takes = Takes(p);
    ASSERT_EQ(takes.size(), 2u) << out;
    long long length = -1;
    for (const std::string& name : takes) {
        SCOPED_TRACE(name);
        const std::string b = p.Read(name);
        ASSERT_GE(b.size(), 44u);
        EXPECT_EQ((b.size() - 44) % 3, 0u) << "a torn sample";
        EXPECT_EQ(Le32(b, 4), b.size() - 8) << "RIFF size";
        EXPECT_EQ(Le32(b, 40), b.size() - 44) << "data size";
        EXPECT_GT(b.size() - 44, 0u);
        EXPECT_LT(static_cast<long long>(b.size() - 44), kPlannedSeconds * kRate * 3);
        if (length >= 0) {
            EXPECT_EQ(static_cast<long long>(b.size()), length) << "takes of one run differ";
        }
        length = static_cast<long long>(b.size());
    }
    EXPECT_EQ(out.find("is short by"), std::string::npos) << "a stopped take is not short:\n" << out;
}

void RecordingProject(const ScratchProject& p) {
    p.WriteParams("null", kRate, 2, 2, 2, 1024);
    p.Write("record.txt", "a.wav\nb.wav\n");
    p.Write("play.txt", "");
}

// Size of the first take, -1 while there is none.
long long FirstTakeSize(const ScratchProject& p) {
    const std::vector<std::string> takes = Takes(p);
    return takes.empty() ? -1 : FileSize(p.Path(takes[0]));
}

// Starts a record-only run of kPlannedSeconds and waits until its first take grows.
void StartLongRecording(const ScratchProject& p, TerminalDeck* deck) {
    ASSERT_TRUE(deck->started());
    deck->Type("o\n" + std::to_string(kPlannedSeconds) + "\nR\n");
    const bool growing = deck->Until([&] { return FirstTakeSize(p) > 200000; });
    ASSERT_TRUE(growing) << "the recording never started\n" << deck->out();
}

// How a run is stopped from outside.
enum class Stop { kEnter, kCtrlC, kTerm };

struct StopCase {
    const char* name;
    Stop how;
    Tty tty;
};

class StoppedRecording : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override { RecordingProject(p_); }

    void StartLongRecording(TerminalDeck* deck) { ::StartLongRecording(p_, deck); }

    void StopRun(TerminalDeck* deck, Stop how) {
        switch (how) {
            case Stop::kEnter: deck->Type("\n"); break;
            case Stop::kCtrlC: deck->Type("\x03"); break;   // the terminal sends SIGINT
            case Stop::kTerm: kill(deck->pid(), SIGTERM); break;
        }
    }

    ScratchProject p_;
};

TEST_P(StoppedRecording, TakesEndWhereTheRunStopped) {
    TerminalDeck deck(p_, GetParam().tty);
    StartLongRecording(&deck);
    if (HasFatalFailure()) return;
    StopRun(&deck, GetParam().how);
    ASSERT_TRUE(deck.UntilPrinted("Recording finished")) << "no take dialogue after the stop\n" << deck.out();
    ExpectExactStoppedTakes(p_, deck.out());
    deck.Type("stp\nx\n");
    EXPECT_EQ(deck.Finish(), 0) << deck.out();
    ExpectExactStoppedTakes(p_, deck.out());
}

// Ctrl-C or SIGTERM at the take dialogue ends the program as "x" does; the
// takes stay as the stop left them.
// The take dialogue's audition plays the take as it was recorded: it ends
// where the take ends, not at the stop point the run never reached.
TEST_P(StoppedRecording, AuditionEndsWhereTheTakeEnds) {
    TerminalDeck deck(p_, GetParam().tty);
    StartLongRecording(&deck);
    if (HasFatalFailure()) return;
    StopRun(&deck, GetParam().how);
    ASSERT_TRUE(deck.UntilPrinted("Recording finished")) << deck.out();
    const size_t before = deck.out().size();
    deck.Type("aud\n0\n");
    const std::string label = "playback stop  = ";
    ASSERT_TRUE(deck.Until([&] { return deck.out().find("Recording finished", before) != std::string::npos; }))
        << "the audition did not come back to the dialogue\n" << deck.out().substr(before);
    const size_t at = deck.out().find(label, before);
    ASSERT_NE(at, std::string::npos) << deck.out().substr(before);
    const double stop = std::strtod(deck.out().c_str() + at + label.size(), nullptr);
    const std::vector<std::string> takes = Takes(p_);
    ASSERT_FALSE(takes.empty());
    const double takeSeconds = static_cast<double>(FileSize(p_.Path(takes[0])) - 44) / 3 / kRate;
    EXPECT_NEAR(stop, takeSeconds, 0.01) << deck.out().substr(before);
    deck.Type("stp\nx\n");
    EXPECT_EQ(deck.Finish(), 0) << deck.out();
}

class InterruptedRecording : public StoppedRecording {};

TEST_P(InterruptedRecording, InterruptInTheTakeDialogueEndsAsExit) {
    TerminalDeck deck(p_);
    StartLongRecording(&deck);
    if (HasFatalFailure()) return;
    StopRun(&deck, GetParam().how);
    ASSERT_TRUE(deck.UntilPrinted("Recording finished")) << deck.out();
    StopRun(&deck, GetParam().how);
    EXPECT_EQ(deck.Finish(), 0) << deck.out();
    ExpectExactStoppedTakes(p_, deck.out());
}

INSTANTIATE_TEST_SUITE_P(Ways, StoppedRecording,
                         ::testing::Values(StopCase{"Enter", Stop::kEnter, Tty::kControlling},
                                           StopCase{"CtrlC", Stop::kCtrlC, Tty::kControlling},
                                           StopCase{"Term", Stop::kTerm, Tty::kControlling},
                                           StopCase{"EnterOnAnotherTerminal", Stop::kEnter, Tty::kNotControlling}),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRecording,
                         ::testing::Values(StopCase{"CtrlC", Stop::kCtrlC, Tty::kControlling},
                                           StopCase{"Term", Stop::kTerm, Tty::kControlling}),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

// The terminal hangs up in the middle of a recording (its window closed, the
// line to it lost): the run stops as on SIGTERM, the takes end where it
// stopped, the journal is gone, and with nobody left to answer the take
// dialogue the program ends as "x" does.
TEST(HungUpRecording, StopsTheRunAndEndsAsExit) {
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "terminal closed" : "SIGHUP sent");
        ScratchProject p;
        RecordingProject(p);
        TerminalDeck deck(p);
        StartLongRecording(p, &deck);
        if (HasFatalFailure()) return;
        if (closed) deck.Hangup();
        else kill(deck.pid(), SIGHUP);
        EXPECT_EQ(deck.Finish(), 0) << deck.out();
        ExpectExactStoppedTakes(p, deck.out());
        EXPECT_FALSE(p.Exists(".tapedeck-journal"));
        if (!closed) {
            EXPECT_EQ(deck.out().find("Recording finished"), std::string::npos) << deck.out();
            EXPECT_NE(deck.out().find("Settings changed since the last save are not kept"), std::string::npos)
                << deck.out();
        }
    }
}

// Waits up to 60 s for `ready`; false when it did not come or the program ended.
template <typename Ready>
bool WhileRunning(pid_t pid, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
            return ready();
        usleep(1000);
    }
    return false;
}

// Standard output a pipe whose reader goes away in the middle of a recording:
// the console writes fail, the run goes on, SIGTERM stops it as ever, and the
// words that follow end the program as "x" does.
TEST(ClosedOutput, RecordingGoesOnAndStopsAsEver) {
    ScratchProject p;
    RecordingProject(p);
    const std::string words = p.home() + "/words.txt";
    {
        std::FILE* f = std::fopen(words.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(("o\n" + std::to_string(kPlannedSeconds) + "\nR\nstp\nx\n").c_str(), f);
        std::fclose(f);
    }
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(words.c_str(), O_RDONLY);
        if (in < 0) _exit(126);
        dup2(in, 0);
        dup2(out[1], 1);
        close(out[0]);
        const rlimit limit{8 << 20, 8 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        signal(SIGPIPE, SIG_DFL);
        if (chdir(p.dir().c_str()) != 0) _exit(126);
        setenv("HOME", p.home().c_str(), 1);
        execl(TAPEDECK_BIN, TAPEDECK_BIN, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string printed;
    const bool growing = WhileRunning(pid, [&] {
        pollfd ready{out[0], POLLIN, 0};
        char buf[65536];
        if (poll(&ready, 1, 0) > 0) {
            const ssize_t got = read(out[0], buf, sizeof buf);
            if (got > 0) printed.append(buf, static_cast<size_t>(got));
        }
        return FirstTakeSize(p) > 200000;
    });
    close(out[0]);
    const long long at = FirstTakeSize(p);
    const bool goesOn = growing && WhileRunning(pid, [&] { return FirstTakeSize(p) > at + 1000000; });
    kill(pid, SIGTERM);
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(growing) << "the recording never started\n" << printed;
    EXPECT_TRUE(goesOn) << "the run ended when its output went away";
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0)
        << (WIFSIGNALED(raw) ? "killed by signal " + std::to_string(WTERMSIG(raw)) : std::string("exit"));
    ExpectExactStoppedTakes(p, "");
    EXPECT_FALSE(p.Exists(".tapedeck-journal"));
}

// Started through nohup, the hang-up is ignored as asked: the run goes on
// until it is stopped.
TEST(HungUpRecording, IgnoredWhenStartedSoThatItIs) {
    ScratchProject p;
    RecordingProject(p);
    TerminalDeck deck(p, Tty::kControlling, Hup::kIgnored);
    StartLongRecording(p, &deck);
    if (HasFatalFailure()) return;
    kill(deck.pid(), SIGHUP);
    const long long at = FirstTakeSize(p);
    ASSERT_TRUE(deck.Until([&] { return FirstTakeSize(p) > at + 1000000; })) << "the run ended\n" << deck.out();
    deck.Type("\n");
    ASSERT_TRUE(deck.UntilPrinted("Recording finished")) << deck.out();
    deck.Type("stp\nx\n");
    EXPECT_EQ(deck.Finish(), 0) << deck.out();
    ExpectExactStoppedTakes(p, deck.out());
}
}  // namespace

// Ctrl-C at the command prompt, or SIGTERM there, ends the program as "x"
// does, with the same word about settings that were not saved.
TEST(InterruptAtPrompt, EndsAsExit) {
    for (const bool term : {false, true}) {
        SCOPED_TRACE(term ? "SIGTERM" : "Ctrl-C");
        ScratchProject p;
        p.WriteParams("null", kRate, 2, 2, 2, 1024);
        p.Write("record.txt", "");
        p.Write("play.txt", "");
        TerminalDeck deck(p);
        ASSERT_TRUE(deck.started());
        deck.Type("i\n5\n");
        ASSERT_TRUE(deck.UntilPrinted("'i' to set play start (5.")) << deck.out();
        if (term) kill(deck.pid(), SIGTERM);
        else deck.Type("\x03");
        EXPECT_EQ(deck.Finish(), 0) << deck.out();
        EXPECT_NE(deck.out().find("Settings changed since the last save are not kept ('s' saves them)"),
                  std::string::npos)
            << deck.out();
    }
}
