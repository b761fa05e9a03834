// project.cpp: scratch projects and the end-to-end runner.
#include "support/project.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Builds throwaway projects, runs the tapedeck binary in them through the shell, and converts
// samples to bytes and back. ScratchProject creates a project folder and a separate HOME under one
// mkdtemp root and removes both at the end of its life. RunDeck goes through RunDeckWithArgs,
// which redirects the standard streams to files in that HOME and reads the two outputs back with
// Slurp. The next run overwrites these files, so RunResult holds copies of the text. An unreadable
// file and an empty one look the same to Slurp's callers.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "";
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<int32_t> Ramp(int n, int32_t first, int32_t step) {
    std::vector<int32_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = first + step * i;
    return v;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

uint32_t Field32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // The highest byte goes in first: bytes 10 27 00 00 (hex) give 0x2710, or 10000. The cast
    // stops a byte such as 0xff from spreading its sign over the upper bits. Four bytes must exist
    // from `at` on; there is no range check.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // A shell cannot escape a quote inside single quotes, so the string is closed, a quote
        // added with a backslash, and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

namespace {
void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}
}  // namespace

InDirectory::InDirectory(const std::string& dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : ".";
    // A fatal ASSERT returns from the function, which a constructor cannot do, so the failure is
    // recorded and the object still gets built.
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "could not enter " << dir;
}

InDirectory::~InDirectory() {
    if (chdir(old_.c_str()) != 0) ADD_FAILURE() << "could not return to " << old_;
}

ScratchProject::ScratchProject() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tapedeck-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    root_ = buf.data();
    dir_ = root_ + "/project";
    home_ = root_ + "/home";
    mkdir(dir_.c_str(), 0755);
    mkdir(home_.c_str(), 0755);
    // Both directions sit on ALSA's null device, so no sound card is needed: playback is copied to
    // OUT.raw and capture takes its frames from IN.raw.
    Spit(home_ + "/.asoundrc",
         "pcm.tdloop { type asym\n"
         "  playback.pcm { type file slave.pcm \"null\" file \"" + home_ + "/OUT.raw\" format \"raw\" }\n"
         "  capture.pcm  { type file slave.pcm \"null\" file \"/dev/null\" infile \"" + home_ +
             "/IN.raw\" format \"raw\" } }\n");
    Spit(home_ + "/IN.raw", "");
}

ScratchProject::~ScratchProject() {
    // The variable's presence is what counts; even an empty value keeps the folder.
    if (!root_.empty() && !std::getenv("TAPEDECK_KEEP_SCRATCH")) {
        std::string cmd = "rm -rf " + ShellQuote(root_);
        int rc = std::system(cmd.c_str());
        (void)rc;
    }
}

void ScratchProject::Write(const std::string& name, const std::string& bytes) const { Spit(Path(name), bytes); }
std::string ScratchProject::Read(const std::string& name) const { return Slurp(Path(name)); }
bool ScratchProject::Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }
void ScratchProject::WriteCaptureInput(const std::string& bytes) const { Spit(home_ + "/IN.raw", bytes); }
std::string ScratchProject::PlaybackOutput() const { return Slurp(home_ + "/OUT.raw"); }

void ScratchProject::WriteParams(const std::string& device, int rate, int inputs, int outputs, int ch,
                                 int buf, const std::string& extra) const {
    // `extra` is appended unchanged, so its lines must bring their own tabs and line ends.
    std::ostringstream s;
    s << "dv\t" << device << "\nsr\t" << rate << "\ninputs\t" << inputs << "\noutputs\t" << outputs
      << "\nch\t" << ch << "\nbuf\t" << buf << "\nint\t1\n" << extra;
    Write("param.txt", s.str());
}

RunResult RunDeck(const ScratchProject& p, const std::string& words, int timeout_s) {
    return RunDeckWithArgs(p, {}, words, timeout_s);
}

RunResult RunDeckWithArgs(const ScratchProject& p, const std::vector<std::string>& args, const std::string& words,
                          int timeout_s) {
    RunResult r;
    const std::string in = p.home() + "/stdin.txt";
    const std::string out = p.home() + "/stdout.txt";
    const std::string err = p.home() + "/stderr.txt";
    Spit(in, words);
    // The && keeps the program from starting in the wrong folder when cd fails. With -k 5, a
    // program that ignores the first signal from timeout is killed five seconds later.
    std::string cmd = "cd " + ShellQuote(p.dir()) + " && HOME=" + ShellQuote(p.home()) +
                      " timeout -k 5 " + std::to_string(timeout_s) + " " + ShellQuote(TAPEDECK_BIN);
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    cmd += " <" + ShellQuote(in) + " >" + ShellQuote(out) + " 2>" + ShellQuote(err);
    int rc = std::system(cmd.c_str());
    if (rc == -1) return r;
    // system() returns a wait status, not an exit code, so it has to be decoded; an end by SIGKILL
    // (9) becomes 137.
    if (WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    else if (WIFSIGNALED(rc)) r.status = 128 + WTERMSIG(rc);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

std::string Pack24(const std::vector<int32_t>& samples) {
    std::string b;
    b.reserve(samples.size() * 3);
    for (int32_t s : samples) {
        // Going through unsigned makes the shifts well defined for negative samples: -2 is
        // 0xfffffffe and is stored as fe ff ff. The top byte is dropped, so values must fit 24
        // bits.
        uint32_t u = static_cast<uint32_t>(s);
        b.push_back(static_cast<char>(u & 0xff));
        b.push_back(static_cast<char>((u >> 8) & 0xff));
        b.push_back(static_cast<char>((u >> 16) & 0xff));
    }
    return b;
}

std::vector<int32_t> Unpack24(const std::string& bytes) {
    std::vector<int32_t> v;
    // An incomplete sample at the end is ignored: 7 bytes give 2 samples.
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
        uint32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     (static_cast<unsigned char>(bytes[i + 2]) << 16);
        // Bit 23 is the sign; copying it into the top byte turns 0xfffffe back into -2.
        if (u & 0x800000) u |= 0xff000000u;
        v.push_back(static_cast<int32_t>(u));
    }
    return v;
}

std::string WaveBytes(int channels, int bits, int rate, const std::vector<int32_t>& samples) {
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return s;
    };
    std::string data;
    const int bytes = bits / 8;
    for (int32_t s : samples) data += le(static_cast<uint32_t>(s), bytes);
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of format chunk and 8 of data
    // header make 36. The whole header is thus 44 bytes, with the data size at byte 40.
    std::string h = "RIFF" + le(static_cast<uint32_t>(36 + data.size()), 4) + "WAVE" + "fmt " + le(16, 4) +
                    le(1, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * bytes, 4) +
                    le(channels * bytes, 2) + le(bits, 2) + "data" + le(static_cast<uint32_t>(data.size()), 4);
    return h + data;
}
