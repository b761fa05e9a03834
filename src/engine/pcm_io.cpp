// pcm_io.cpp: the real ALSA calls behind the PCM seam.
#include "engine/pcm_io.h"

#include <poll.h>

#include <array>
#include <cerrno>
#include <ctime>

namespace {
constexpr int kMaxPollFds = 16;   // descriptors of one stream; plugin chains have a few

// What a stream in `state` says when its descriptors report an error.
int StateError(snd_pcm_state_t state) {
    switch (state) {
        case SND_PCM_STATE_XRUN: return -EPIPE;
        case SND_PCM_STATE_SUSPENDED: return -ESTRPIPE;
        case SND_PCM_STATE_DISCONNECTED: return -ENODEV;
        default: return -EIO;
    }
}

// One poll of the stream's descriptors, never longer than `timeoutMs`. A
// signal ends it early (0): the caller looks again.
int PollPcm(snd_pcm_t* pcm, int timeoutMs) {
    std::array<pollfd, kMaxPollFds> fds{};
    const int count = snd_pcm_poll_descriptors_count(pcm);
    if (count <= 0 || count > kMaxPollFds) {   // nothing to poll: the caller looks again after the slice
        const timespec pause{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
        return 0;
    }
    const int n = snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(count));
    if (n <= 0) return n < 0 ? n : -EIO;
    const int r = poll(fds.data(), static_cast<nfds_t>(n), timeoutMs);
    if (r < 0) return errno == EINTR ? 0 : -errno;
    if (r == 0) return 0;
    unsigned short revents = 0;
    const int err = snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned>(n), &revents);
    if (err < 0) return err;
    if (revents & (POLLERR | POLLNVAL)) return StateError(snd_pcm_state(pcm));
    return (revents & (POLLIN | POLLOUT)) ? 1 : 0;
}

PcmOps RealOps() {
    PcmOps ops;
    ops.open = snd_pcm_open;
    ops.close = snd_pcm_close;
    ops.prepare = snd_pcm_prepare;
    ops.drain = snd_pcm_drain;
    ops.drop = snd_pcm_drop;
    ops.start = snd_pcm_start;
    ops.state = snd_pcm_state;
    ops.wait = PollPcm;
    ops.avail_update = snd_pcm_avail_update;
    ops.forward = snd_pcm_forward;
    ops.writen = snd_pcm_writen;
    ops.readn = snd_pcm_readn;
    ops.writei = snd_pcm_writei;
    ops.readi = snd_pcm_readi;
    ops.hw_params_set_access = snd_pcm_hw_params_set_access;
    ops.hw_params_set_period_size_near = snd_pcm_hw_params_set_period_size_near;
    ops.hw_params = snd_pcm_hw_params;
    return ops;
}
PcmOps g_ops = RealOps();
}  // namespace

PcmOps& Pcm() { return g_ops; }
// Overwrites the table in place, so a reference taken earlier from Pcm() stays valid.
void ResetPcmOps() { g_ops = RealOps(); }
