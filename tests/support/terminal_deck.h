// terminal_deck.h: tapedeck started on a pseudo-terminal in a scratch project,
// with the screen read as it comes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "support/project.h"

class TerminalDeck {
public:
    // Starts build/tapedeck on a new pseudo-terminal in p's folder, HOME set to
    // p.home() and TERM to xterm. `inChild`, when given, runs in the child just
    // before the program is started (to change its limits or its stdin).
    explicit TerminalDeck(const ScratchProject& p, const std::function<void()>& inChild = {});
    ~TerminalDeck();
    TerminalDeck(const TerminalDeck&) = delete;
    TerminalDeck& operator=(const TerminalDeck&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Waits for the status line ("Play: ", int 0) to be shown for the `n`th
    // time, and for the line editor to read (WaitForReading).
    bool WaitForPrompt(int n);

    // Waits until the line editor has the terminal (it leaves canonical
    // mode while it reads a line; up to 20 s). A key typed before would meet
    // the terminal's own line discipline: echoed by it, and a Ctrl-D there
    // becomes a NUL byte once the editor takes the terminal.
    bool WaitForReading();

    void Type(const std::string& keys);

    // Reads until the screen so far holds `text` `times` times (or the
    // program ends, or 20 s pass). True when it does.
    bool WaitFor(const std::string& text, int times = 1);

    // Reads to the end and returns the exit status (-1 when it did not end
    // within 20 s of its last output: then it is killed).
    int Finish();

    int Count(const std::string& text) const;
    const std::string& screen() const { return screen_; }

private:
    bool ReadSome(int timeout_ms);

    pid_t pid_ = -1;
    int master_ = -1;
    std::string screen_;
};
