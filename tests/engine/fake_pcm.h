// fake_pcm.h: a scripted stand-in for the PCM calls of a run, installed through
// the Pcm() seam. It records what was played, delivers a known capture signal,
// and fails the calls a test names.
#pragma once

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "engine/pcm_io.h"

struct FakePcm {
    int outChannels = 2;
    int inChannels = 2;
    snd_pcm_sframes_t avail = 4096;                     // what avail_update reports
    std::map<int, snd_pcm_sframes_t> writeScript;      // writen call (1-based) -> result
    std::map<int, snd_pcm_sframes_t> readScript;       // readn call (1-based) -> result (short count or error)

    std::vector<std::vector<int32_t>> played;          // per output channel, every frame handed to writen
    std::vector<snd_pcm_uframes_t> readSizes;          // frames asked of each readn
    std::vector<std::pair<int64_t, int64_t>> lost;     // capture frames [from, to) a failed read did not deliver
    int64_t captureFrame = 0;                          // capture frames the device has moved past
    int writeCalls = 0, readCalls = 0, prepares = 0;
    std::function<void(int call)> onRead;              // runs after each readn, with its call number
};

// The capture signal: every frame of every input differs from silence and from
// the other inputs, so a take can be checked sample by sample.
inline int32_t SourceSample(int input, int64_t frame) {
    return (input + 1) * 1000000 + static_cast<int32_t>(frame % 1000000);
}


namespace fake_pcm_detail {
inline FakePcm* g_fake = nullptr;

inline int32_t Unpack(const unsigned char* b) {
    uint32_t u = b[0] | (b[1] << 8) | (b[2] << 16);
    if (u & 0x800000) u |= 0xff000000u;
    return static_cast<int32_t>(u);
}

inline void Pack(int32_t v, unsigned char* b) {
    const uint32_t u = static_cast<uint32_t>(v);
    b[0] = u & 0xff;
    b[1] = (u >> 8) & 0xff;
    b[2] = (u >> 16) & 0xff;
}

inline int FakeDrain(snd_pcm_t*) { return 0; }
inline int FakePrepare(snd_pcm_t*) {
    ++g_fake->prepares;
    return 0;
}
inline int FakeWait(snd_pcm_t*, int) { return 1; }
inline snd_pcm_sframes_t FakeAvail(snd_pcm_t*) { return g_fake->avail; }

inline snd_pcm_sframes_t FakeWriten(snd_pcm_t*, void** bufs, snd_pcm_uframes_t frames) {
    FakePcm& f = *g_fake;
    const int call = ++f.writeCalls;
    f.played.resize(f.outChannels);
    auto it = f.writeScript.find(call);
    if (it != f.writeScript.end() && it->second == -EINTR) return -EINTR;   // cut short by a signal: nothing moved
    for (int k = 0; k < f.outChannels; ++k) {
        const unsigned char* b = static_cast<const unsigned char*>(bufs[k]);
        for (snd_pcm_uframes_t i = 0; i < frames; ++i) f.played[k].push_back(Unpack(b + 3 * i));
    }
    return it == f.writeScript.end() ? static_cast<snd_pcm_sframes_t>(frames) : it->second;
}

inline snd_pcm_sframes_t FakeReadn(snd_pcm_t*, void** bufs, snd_pcm_uframes_t frames) {
    FakePcm& f = *g_fake;
    const int call = ++f.readCalls;
    f.readSizes.push_back(frames);
    auto it = f.readScript.find(call);
    const snd_pcm_sframes_t result = it == f.readScript.end() ? static_cast<snd_pcm_sframes_t>(frames) : it->second;
    if (result == -EINTR) return result;   // cut short by a signal: the device's time has not moved
    const int64_t delivered = result < 0 ? 0 : std::min<int64_t>(result, frames);
    for (int k = 0; k < f.inChannels; ++k) {
        unsigned char* b = static_cast<unsigned char*>(bufs[k]);
        for (int64_t i = 0; i < static_cast<int64_t>(frames); ++i)
            // Frames not delivered hold stale bytes, as a device buffer would.
            if (i < delivered) Pack(SourceSample(k, f.captureFrame + i), b + 3 * i);
            else Pack(0x5a5a5a, b + 3 * i);
    }
    if (delivered < static_cast<int64_t>(frames)) f.lost.push_back({f.captureFrame + delivered, f.captureFrame + frames});
    f.captureFrame += frames;   // the device's time moves on whatever was lost
    if (f.onRead) f.onRead(call);
    return result;
}
}  // namespace fake_pcm_detail

// Installs `fake` behind Pcm() (drain, prepare, wait, avail_update, writen, readn).
inline void InstallFakePcm(FakePcm* fake) {
    using namespace fake_pcm_detail;
    g_fake = fake;
    PcmOps& ops = Pcm();
    ops.drain = FakeDrain;
    ops.prepare = FakePrepare;
    ops.wait = FakeWait;
    ops.avail_update = FakeAvail;
    ops.writen = FakeWriten;
    ops.readn = FakeReadn;
}
