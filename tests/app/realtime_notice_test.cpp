// realtime_notice_test.cpp: the start-up line that says real-time priority is
// not allowed: at a terminal exactly when the probe says so, once, and never
// when the words are piped in.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "engine/realtime_priority.h"
#include "support/project.h"
#include "support/realtime_rights.h"
#include "support/terminal_deck.h"

namespace {

const std::string kNotice =
    "Real-time priority is not allowed, so runs use normal priority (to allow it, put "
    "'@audio - rtprio 95' and '@audio - memlock unlimited' in /etc/security/limits.d/audio.conf "
    "and log in again as a member of group audio)\r\n";   // the terminal ends lines with CR LF

// In a forked child: narrows the rights as `restrict` does, then asks the
// probe. 1 allowed, 0 not, -1 when the rights could not be narrowed here.
int ProbeWith(const std::function<int()>& restrict) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (restrict && !restrict()) _exit(3);
        _exit(RealtimeAllowed() ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 3 ? -1 : WEXITSTATUS(status);
}

int NoRight() { return LimitRealtimeRights(0); }

// Standard input from a pipe holding `words` (the terminal keeps the output).
void PipedStdin(const char* words) {
    int fd[2];
    if (pipe(fd) != 0) _exit(125);
    const ssize_t n = static_cast<ssize_t>(std::char_traits<char>::length(words));
    if (write(fd[1], words, static_cast<size_t>(n)) != n) _exit(125);
    close(fd[1]);
    dup2(fd[0], STDIN_FILENO);
    close(fd[0]);
}

TEST(AppRealtimeNotice, AtATerminalExactlyWhenNotAllowedAndNeverPiped) {
    const struct {
        const char* what;
        std::function<int()> restrict;   // empty: the rights this machine gives
        bool piped;
    } rows[] = {
        {"terminal, rights as given", {}, false},
        {"terminal, no right to real-time priority", NoRight, false},
        {"piped words, rights as given", {}, true},
        {"piped words, no right to real-time priority", NoRight, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const int allowed = ProbeWith(r.restrict);
        if (allowed < 0) {
            std::printf("[ note     ] %s: the rights cannot be narrowed on this machine, left out\n", r.what);
            continue;
        }
        ScratchProject p;
        p.WriteParams("null", 48000, 1, 1, 1, 1024, "int\t0\n");
        p.Write("play.txt", "-\n");
        p.Write("record.txt", "-\n");
        TerminalDeck deck(p, [&r] {
            if (r.restrict && !r.restrict()) _exit(125);
            if (r.piped) PipedStdin("x\n");
        });
        ASSERT_TRUE(deck.started());
        if (!r.piped) {
            ASSERT_TRUE(deck.WaitForPrompt(1)) << deck.screen();
            deck.Type("x\r");
        }
        EXPECT_EQ(deck.Finish(), 0) << deck.screen();
        const int expected = !r.piped && !allowed ? 1 : 0;
        EXPECT_EQ(deck.Count(kNotice), expected) << deck.screen();
        EXPECT_EQ(deck.Count("Real-time priority"), expected) << deck.screen();
        if (r.restrict) {   // nothing may run real-time without the right
            EXPECT_EQ(allowed, 0);
        }
    }
}

}  // namespace
