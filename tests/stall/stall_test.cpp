// stall_test.cpp: the disk stall injector preloaded into small programs: which
// calls and files stall, how often, and that the data still goes through.
// Stalls are seen in the injector's log, never by measuring time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/project.h"
#include "support/vcard.h"

namespace {

constexpr size_t kProbeBytes = 10000;   // what stall_probe reads and writes
constexpr int kProbeCalls = 4;          // data calls it needs for that, 3,000 bytes at most each

// The bytes stall_probe writes (its Pattern with seed 0).
std::string ProbePattern() {
    std::string s(kProbeBytes, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? buf : path;
}

struct Stall {
    long n = 0;
    std::string op, path;
};

std::vector<Stall> Stalls(const std::string& log) {
    std::vector<Stall> out;
    std::istringstream lines(Slurp(log));
    std::string line;
    const std::regex re(R"(stall n=(\d+) op=(\w+) fd=\d+ ms=[0-9.]+ t=[0-9.]+ path=(.+))");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, m, re)) {
            ADD_FAILURE() << "log line not understood: " << line;
            continue;
        }
        out.push_back({std::stol(m[1]), m[2], m[3]});
    }
    return out;
}

class DiskStall : public ::testing::Test {
protected:
    DiskStall() { mkdir(Disk().c_str(), 0755); }

    std::string Disk() const { return p.Path("disk"); }
    std::string Log() const { return p.Path("stalls.log"); }

    // Runs `program` with the injector preloaded; `env` adds or overrides
    // variables (a stall due at once, 1 ms long, one only, by default).
    RunResult Preloaded(const std::string& program, const std::string& env = "") const {
        return RunWithHome(p.home(), "env LD_PRELOAD=" + ShellQuote(TAPEDECK_STALL_LIB) +
                                         " TDSTALL_DIR=" + ShellQuote(Disk()) + " TDSTALL_LOG=" + ShellQuote(Log()) +
                                         " TDSTALL_MS=1 TDSTALL_FIRST_S=0 TDSTALL_EVERY_S=0 " + env + " " + program);
    }
    RunResult Probe(const std::string& call, const std::string& path, const std::string& env = "") const {
        return Preloaded(ShellQuote(TAPEDECK_STALL_PROBE) + " " + call + " " + ShellQuote(path), env);
    }

    ScratchProject p;
};

}  // namespace

// Each wrapped call stalls on a file in the directory, the log names the call
// and the file, and the data goes through unchanged.
TEST_F(DiskStall, EveryWrappedCallStallsOnAFileInTheDirectory) {
    const std::string file = Disk() + "/f.bin";
    const std::string reads[] = {"read", "pread", "readv", "preadv", "fread"};
    const std::string writes[] = {"write", "pwrite", "writev", "pwritev", "fwrite"};
    const std::string syncs[] = {"fsync", "fdatasync"};
    for (const auto* group : {&reads, &writes}) {
        for (const std::string& call : *group) {
            SCOPED_TRACE(call);
            std::remove(Log().c_str());
            p.Write("disk/f.bin", group == &reads ? ProbePattern() : "");
            const RunResult r = Probe(call, file);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string data = group == &reads ? r.out : p.Read("disk/f.bin");
            EXPECT_TRUE(data == ProbePattern());
            const std::vector<Stall> s = Stalls(Log());
            ASSERT_EQ(s.size(), 1u);
            EXPECT_EQ(s[0].n, 1);
            EXPECT_EQ(s[0].op, call);
            EXPECT_EQ(s[0].path, RealPath(file));
        }
    }
    for (const std::string& call : syncs) {
        SCOPED_TRACE(call);
        std::remove(Log().c_str());
        const RunResult r = Probe(call, file);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Stall> s = Stalls(Log());
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].op, call);
    }
}

// Only regular files inside the directory stall, and only the chosen calls.
TEST_F(DiskStall, OnlyChosenFilesAndCallsStall) {
    mkdir(p.Path("disk2").c_str(), 0755);   // shares the directory's name as a prefix
    mkdir(p.Path("disk/sub").c_str(), 0755);
    struct Case {
        const char* file;    // in the scratch project
        const char* call;
        const char* calls;   // TDSTALL_CALLS
        bool stalls;
    };
    const Case cases[] = {
        {"disk/sub/f.bin", "write", "", true},
        {"outside.bin", "write", "", false},
        {"disk2/f.bin", "write", "", false},
        {"disk/f.bin", "write", "read", false},
        {"disk/f.bin", "read", "read", true},
        {"disk/f.bin", "fsync", "read,write", false},
        {"disk/f.bin", "fsync", "sync", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.call + " calls=" + c.calls);
        std::remove(Log().c_str());
        p.Write(c.file, ProbePattern());
        const RunResult r = Probe(c.call, p.Path(c.file), std::string("TDSTALL_CALLS=") + c.calls);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Stalls(Log()).size(), c.stalls ? 1u : 0u);
    }
    // Pipes and devices never stall, even when named inside the directory.
    std::remove(Log().c_str());
    const RunResult r = Preloaded("sh -c " + ShellQuote("cat " + ShellQuote(Disk() + "/f.bin") +
                                                        " | dd of=/dev/null bs=100 status=none"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Stall> s = Stalls(Log());
    ASSERT_EQ(s.size(), 1u);   // cat's read of the file, not dd's reads of the pipe
    EXPECT_EQ(s[0].path, RealPath(Disk() + "/f.bin"));
}

// The schedule: a first stall at TDSTALL_FIRST_S, then one each TDSTALL_EVERY_S
// (here far shorter than a stall, so every later call finds one due), at most
// TDSTALL_COUNT.
TEST_F(DiskStall, StallsFollowTheSchedule) {
    struct Case {
        const char* env;
        size_t stalls;
    };
    const Case cases[] = {
        {"TDSTALL_EVERY_S=0", 1},
        {"TDSTALL_EVERY_S=0.000001", size_t(kProbeCalls)},
        {"TDSTALL_EVERY_S=0.000001 TDSTALL_COUNT=2", 2},
        {"TDSTALL_FIRST_S=1000 TDSTALL_EVERY_S=0.000001", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        std::remove(Log().c_str());
        const RunResult r = Probe("write", Disk() + "/f.bin", c.env);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Stall> s = Stalls(Log());
        ASSERT_EQ(s.size(), c.stalls);
        for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].n, long(i + 1));
    }
}

// A program that is not ours: dd reading a file of the directory stalls.
TEST_F(DiskStall, DdReadingTheDirectoryStalls) {
    p.Write("disk/f.bin", ProbePattern());
    const RunResult r = Preloaded("dd if=" + ShellQuote(Disk() + "/f.bin") + " of=/dev/null bs=1000 status=none");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Stall> s = Stalls(Log());
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].op, "read");
}

// Threads writing, reading back and syncing their own files share one
// schedule: the stalls are numbered once each, in order, every block reads
// back as written.
TEST_F(DiskStall, ThreadsShareOneScheduleAndKeepTheirData) {
    const RunResult r = Preloaded(ShellQuote(TAPEDECK_STALL_PROBE) + " threads " + ShellQuote(Disk()) + " 4 " +
                                      ShellQuote(Log()) + " 5",
                                  "TDSTALL_EVERY_S=0.02 TDSTALL_MS=2");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Stall> s = Stalls(Log());
    ASSERT_GE(s.size(), 5u);
    const std::set<std::string> calls = {"pwrite", "pread", "writev", "fsync", "fdatasync"};
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].n, long(i + 1));
        EXPECT_EQ(calls.count(s[i].op), 1u) << s[i].op;
        EXPECT_EQ(s[i].path.rfind(RealPath(Disk()) + "/thread", 0), 0u) << s[i].path;
    }
}
