// pcm_io.cpp: the real ALSA calls behind the PCM seam.
#include "engine/pcm_io.h"

namespace {
// Every entry is assigned here because the struct gives its pointers no defaults: an operation
// added to PcmOps needs its line here too, or calling it jumps through an indeterminate pointer.
PcmOps RealOps() {
    PcmOps ops;
    ops.open = snd_pcm_open;
    ops.close = snd_pcm_close;
    ops.prepare = snd_pcm_prepare;
    ops.drain = snd_pcm_drain;
    ops.wait = snd_pcm_wait;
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
