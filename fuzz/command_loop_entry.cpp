// command_loop_entry.cpp: the fuzz check of the whole command loop, run in-process.
//
// The program normally leaves at the end of its input through exit(0). Here
// the end of a session is turned into an exception that unwinds back to the
// check: the device seam's close (which the end of input reaches through the
// loop's own end handler) and its reads and writes (once a session has spent
// its frame budget) throw SessionEnded. Everything on the way is C++, so every
// destructor runs; the check then closes whatever the interrupted session
// left open.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/command_loop.h"
#include "core/console.h"
#include "core/deck.h"
#include "engine/alsa_streams.h"
#include "engine/pcm_io.h"
#include "fuzz_entries.h"
#include "fuzz_scratch.h"

namespace {
struct SessionEnded {};

constexpr int64_t kFrameBudget = 1 << 20;       // device frames one session may move
constexpr rlim_t kFileLimitBytes = 64 << 20;    // no file a session writes grows beyond this

std::FILE* g_words = nullptr;                   // the session's console input
int64_t g_frames = 0;
std::set<snd_pcm_t*> g_closed;                  // streams the seam has closed

int CountingClose(snd_pcm_t* pcm) {
    g_closed.insert(pcm);
    const int r = snd_pcm_close(pcm);
    // The end of input reaches here through the loop's end handler.
    if (g_words && std::feof(g_words)) throw SessionEnded{};
    return r;
}

void Spend(snd_pcm_uframes_t frames) {
    g_frames += int64_t(frames);
    if (g_frames > kFrameBudget) throw SessionEnded{};
}

snd_pcm_sframes_t CountingWrite(snd_pcm_t* pcm, void** bufs, snd_pcm_uframes_t frames) {
    Spend(frames);
    return snd_pcm_writen(pcm, bufs, frames);
}

snd_pcm_sframes_t CountingRead(snd_pcm_t* pcm, void** bufs, snd_pcm_uframes_t frames) {
    Spend(frames);
    return snd_pcm_readn(pcm, bufs, frames);
}

void EmptyFolder(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        unlink((dir + "/" + e->d_name).c_str());
    }
    closedir(d);
}

// A wave file of `samples` samples of a slow ramp.
std::string Track(int samples) {
    std::string data;
    for (int i = 0; i < samples; ++i) {
        const int32_t v = (i * 977) % 4000000;
        data += char(v & 0xff);
        data += char((v >> 8) & 0xff);
        data += char((v >> 16) & 0xff);
    }
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xff);
        return s;
    };
    return "RIFF" + le(uint32_t(36 + data.size()), 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(48000, 4) + le(48000 * 3, 4) + le(3, 2) + le(24, 2) + "data" + le(uint32_t(data.size()), 4) + data;
}

// The file size limit and the SIGXFSZ disposition of one session, put back as
// they were when it ends, so nothing of the session outlives it in this process.
struct SessionLimits {
    struct rlimit old {};
    struct sigaction oldXfsz {};
    SessionLimits() {
        getrlimit(RLIMIT_FSIZE, &old);
        // The soft limit only: a lowered hard limit could not be raised again.
        struct rlimit lim = old;
        if (lim.rlim_cur > kFileLimitBytes) lim.rlim_cur = kFileLimitBytes;
        setrlimit(RLIMIT_FSIZE, &lim);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &oldXfsz);
    }
    ~SessionLimits() {
        sigaction(SIGXFSZ, &oldXfsz, nullptr);
        setrlimit(RLIMIT_FSIZE, &old);
    }
};

// Closes what an interrupted session left open.
void CloseLeftovers(Deck* d) {
    if (d->dev.alsa) {
        for (snd_pcm_t* pcm : {d->dev.alsa->playback, d->dev.alsa->capture})
            if (pcm && !g_closed.count(pcm)) snd_pcm_close(pcm);
        delete d->dev.alsa;   // what the ALSA backend keeps of the device
        d->dev.alsa = nullptr;
        d->dev.backend = nullptr;
    }
    for (auto* files : {&d->engine.tables.playFiles, &d->engine.tables.takeFiles})
        for (std::FILE*& f : *files)
            if (f) {
                std::fclose(f);
                f = nullptr;
            }
}
}  // namespace

std::string FuzzCommandLoop(const uint8_t* data, size_t size) {
    const SessionLimits limits;
    const std::string dir = FuzzScratchDir() + "/session";
    mkdir(dir.c_str(), 0755);
    EmptyFolder(dir);
    FuzzWriteFile(dir + "/t1.wav", Track(6000));
    FuzzWriteFile(dir + "/t2.wav", Track(2500));
    FuzzWriteFile(dir + "/play.txt", "t1.wav\nt2.wav\n-\n");
    FuzzWriteFile(dir + "/record.txt", "t1.wav\nnew.wav\n");

    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(dir.c_str()) != 0) return "";

    // The words, then nothing: the end of input ends the session.
    std::string words(reinterpret_cast<const char*>(data), size);
    g_words = fmemopen(words.empty() ? nullptr : &words[0], words.size(), "r");
    if (!g_words) g_words = std::fopen("/dev/null", "r");
    SetConsoleInput(g_words);
    g_frames = 0;
    g_closed.clear();
    Pcm().close = CountingClose;
    Pcm().writen = CountingWrite;
    Pcm().readn = CountingRead;

    {
        Deck d;
        DefaultSettings(&d.ps);
        d.ps.dv = "null";
        d.ps.sr = 48000;
        d.ps.inputs = 2;
        d.ps.outputs = 2;
        d.ps.ch = 3;
        d.ps.buf = 1024;
        d.ps.intf = 1;
        try {
            PLAY_REC(&d);
        } catch (const SessionEnded&) {
        }
        CloseLeftovers(&d);
    }

    ResetPcmOps();
    SetConsoleInput(nullptr);
    SetInputEndHandler(nullptr);
    std::fclose(g_words);
    g_words = nullptr;
    (void)!chdir(cwd);
    return "";
}
