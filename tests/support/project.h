// project.h: a scratch project directory with its own HOME, and a runner that
// starts build/tapedeck in it with words on standard input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RunResult {
    int status = -1;     // exit status; 128 + signal when killed; -1 when it could not run
    std::string out;     // standard output
    std::string err;     // standard error
};

class ScratchProject {
public:
    ScratchProject();
    ~ScratchProject();
    ScratchProject(const ScratchProject&) = delete;
    ScratchProject& operator=(const ScratchProject&) = delete;

    const std::string& dir() const { return dir_; }    // the project directory (cwd of the run)
    const std::string& home() const { return home_; }  // HOME, holds .asoundrc, IN.raw, OUT.raw
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;   // "" when missing
    bool Exists(const std::string& name) const;

    // The capture input of the loopback device "tdloop": interleaved S24_3LE frames.
    void WriteCaptureInput(const std::string& bytes) const;
    // What the loopback device "tdloop" played: interleaved S24_3LE frames.
    std::string PlaybackOutput() const;

    // A param.txt with the given device, rate, channel counts and period, and
    // whatever extra lines follow.
    void WriteParams(const std::string& device, int rate, int inputs, int outputs, int ch,
                     int buf, const std::string& extra = "") const;

private:
    std::string root_, dir_, home_;
};

// Makes `dir` the working directory for the life of the object (for in-process
// runs, which name their files relative to it), then returns to where it was.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::string old_;
};

// Runs build/tapedeck in p's directory with HOME = p.home() and `words` on
// standard input; gives up after timeout_s seconds (status 124).
RunResult RunDeck(const ScratchProject& p, const std::string& words, int timeout_s = 60);
// As RunDeck, with `args` (each one quoted for the shell) after the program name.
RunResult RunDeckWithArgs(const ScratchProject& p, const std::vector<std::string>& args, const std::string& words,
                          int timeout_s = 60);

// The whole content of a file ("" when it cannot be read).
std::string Slurp(const std::string& path);
// `s` quoted for the shell, single quotes and all.
std::string ShellQuote(const std::string& s);

// Wave bytes made field by field, independent of tapedeck's own writer.
std::string WaveBytes(int channels, int bits, int rate, const std::vector<int32_t>& samples);
// Samples first, first + step, … (n of them): each sample of a fixture is easy to recognise.
std::vector<int32_t> Ramp(int n, int32_t first, int32_t step = 1);
// How many times `what` stands in `text` (overlapping matches too).
int Count(const std::string& text, const std::string& what);
// The little-endian 32-bit field at byte `at` of a byte string.
uint32_t Field32(const std::string& bytes, size_t at);
// Packs 24-bit samples little-endian, 3 bytes each.
std::string Pack24(const std::vector<int32_t>& samples);
std::vector<int32_t> Unpack24(const std::string& bytes);
