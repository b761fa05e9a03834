// console_session.h: typed words for the console readers of an in-process
// dialogue, and a session that also captures what the dialogue prints.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "core/console.h"

// Feeds `words` to the console readers for the life of the object. The words
// must answer every question: the end of input ends the process.
class ConsoleWords {
public:
    explicit ConsoleWords(const std::string& words) : words_(words) {
        in_ = fmemopen(const_cast<char*>(words_.data()), words_.size(), "r");
        SetConsoleInput(in_);
    }
    ~ConsoleWords() {
        SetConsoleInput(nullptr);
        if (in_) std::fclose(in_);
    }
    ConsoleWords(const ConsoleWords&) = delete;
    ConsoleWords& operator=(const ConsoleWords&) = delete;

    // The next typed word that the dialogue left unread ("" at the end).
    std::string NextWord() {
        std::string w;
        int c = std::getc(in_);
        while (c != EOF && std::isspace(c)) c = std::getc(in_);
        while (c != EOF && !std::isspace(c)) {
            w.push_back(static_cast<char>(c));
            c = std::getc(in_);
        }
        return w;
    }
    // Everything typed that the dialogue left unread.
    std::string Unread() {
        std::string rest;
        int c;
        while ((c = std::getc(in_)) != EOF) rest.push_back(static_cast<char>(c));
        return rest;
    }

private:
    std::string words_;
    std::FILE* in_ = nullptr;
};

// Typed words, with standard output captured until Output().
class ConsoleSession : public ConsoleWords {
public:
    explicit ConsoleSession(const std::string& words) : ConsoleWords(words) {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        capturing_ = true;
    }
    ~ConsoleSession() {
        if (capturing_) Output();
    }

    // Everything printed since the session began (or since Restart()); ends the capture.
    std::string Output() {
        std::fflush(stdout);
        capturing_ = false;
        return testing::internal::GetCapturedStdout();
    }
    // Captures afresh after Output(), for a test that reads several outputs in turn.
    void Restart() {
        if (capturing_) Output();
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        capturing_ = true;
    }

private:
    bool capturing_ = false;
};
