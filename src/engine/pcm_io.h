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
    int (*drop)(snd_pcm_t* pcm);
    int (*start)(snd_pcm_t* pcm);
    snd_pcm_state_t (*state)(snd_pcm_t* pcm);
    // Waits at most `timeout_ms` for the stream to be ready: 1 ready, 0 not
    // (yet), < 0 the state's error. Unlike snd_pcm_wait, a device whose poll
    // descriptors wake without it being ready never makes it wait longer.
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
