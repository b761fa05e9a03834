// pcm_io.h: the one seam between tapedeck and the ALSA PCM calls of a run.
//
// The program uses the real calls. A test swaps single entries of the table
// (for example a writen that returns -EPIPE on its third call) and restores
// the table with ResetPcmOps() when it is done.
#pragma once

#include <alsa/asoundlib.h>

struct PcmOps {
    int (*open)(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode);
    int (*close)(snd_pcm_t* pcm);
    int (*prepare)(snd_pcm_t* pcm);
    int (*drain)(snd_pcm_t* pcm);
    int (*wait)(snd_pcm_t* pcm, int timeout_ms);
    snd_pcm_sframes_t (*avail_update)(snd_pcm_t* pcm);
    snd_pcm_sframes_t (*forward)(snd_pcm_t* pcm, snd_pcm_uframes_t frames);
    snd_pcm_sframes_t (*writen)(snd_pcm_t* pcm, void** bufs, snd_pcm_uframes_t frames);
    snd_pcm_sframes_t (*readn)(snd_pcm_t* pcm, void** bufs, snd_pcm_uframes_t frames);
    snd_pcm_sframes_t (*writei)(snd_pcm_t* pcm, const void* buf, snd_pcm_uframes_t frames);
    snd_pcm_sframes_t (*readi)(snd_pcm_t* pcm, void* buf, snd_pcm_uframes_t frames);
    // Device set-up: the steps whose outcome depends on the driver (a refused
    // access, a rounded period, a failed install).
    int (*hw_params_set_access)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, snd_pcm_access_t access);
    int (*hw_params_set_period_size_near)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, snd_pcm_uframes_t* frames,
                                          int* dir);
    int (*hw_params)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params);
};

// The active table; every PCM call of the program goes through it.
PcmOps& Pcm();

// Puts the real ALSA calls back into the table.
void ResetPcmOps();
