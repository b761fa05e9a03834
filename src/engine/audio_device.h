// audio_device.h: the playback and capture streams, set up once for the program.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>

struct ProjectSettings;

struct AudioDevice {
    snd_pcm_t* playback = nullptr;
    snd_pcm_t* capture = nullptr;
    int32_t requestedPeriod = 1024;        // buf limited to 16 … 4,096 frames
    int32_t period = 1024;                 // playback period the driver returned
    snd_pcm_uframes_t playBufferFrames = 0;    // playback buffer the driver granted
    snd_pcm_uframes_t captureBufferFrames = 0;
};

// Opens and configures both streams on ps->dv and prints the returned driver
// parameters. A stream that cannot be set up prints its message on standard
// error and ends the program with status 1.
void SetupAudio(AudioDevice* dev, const ProjectSettings& ps);

// Drains (playback first) and closes both streams. Safe to call twice.
void CloseAudio(AudioDevice* dev);
