// console_session.h: runs a dialogue in-process with typed words and captures what it prints.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "app/console.h"

// Feeds `words` to the console readers and captures standard output until Output().
// The words must answer every question: the end of input ends the process.
class ConsoleSession {
public:
    explicit ConsoleSession(const std::string& words) : words_(words) {
        in_ = fmemopen(const_cast<char*>(words_.data()), words_.size(), "r");
        SetConsoleInput(in_);
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        capturing_ = true;
    }
    ~ConsoleSession() {
        if (capturing_) Output();
        SetConsoleInput(nullptr);
        if (in_) std::fclose(in_);
    }
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Everything printed since the session began; ends the capture.
    std::string Output() {
        std::fflush(stdout);
        capturing_ = false;
        return testing::internal::GetCapturedStdout();
    }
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

private:
    std::string words_;
    std::FILE* in_ = nullptr;
    bool capturing_ = false;
};
