// audio_device.h: the playback and capture streams, set up once for the program.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/device_streams.h"

struct ProjectSettings;

// `buf` limited to 16 … 4,096 frames: the period tapedeck asks the driver for
// (and what a first-run param.txt records).
int32_t LimitPeriod(int32_t buf);

// Opens and configures both streams on ps.dv and prints the returned driver
// parameters. A stream that cannot be set up prints its message on standard
// error and ends the program with status 1 (the streams opened so far are
// closed first).
void SetupAudio(AudioDevice* dev, const ProjectSettings& ps);

// SetupAudio without the end: false after the failure's message, with every
// stream closed again, so another device can be tried.
bool OpenAudio(AudioDevice* dev, const ProjectSettings& ps);

// Lists the PCM names the system knows (one per line, after a heading) on
// `out`, so a mistyped device name can be fixed without guessing.
void ListPcmNames(std::FILE* out);

// Drains (playback first) and closes both streams (playback first). Safe to
// call twice, and on streams that were never opened.
void CloseAudio(AudioDevice* dev);
