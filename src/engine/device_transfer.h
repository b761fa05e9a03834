// device_transfer.h: moving one transfer between the block sets and a stream
// in whatever access and sample format the device runs.
#pragma once

#include "engine/alsa_streams.h"

// Bytes one sample of `format` takes on the device; 0 for a format tapedeck
// cannot convert.
int DeviceSampleBytes(snd_pcm_format_t format);

// Sizes the staging buffer of a stream whose form is not tapedeck's own, for
// transfers of up to `frames` frames of `channels` channels. Called once at set-up.
void PrepareStage(StreamForm* form, unsigned channels, int32_t frames);

// Writes `frames` frames of packed 24-bit samples, one pointer per granted
// channel, to the playback stream; returns what the device call returned.
snd_pcm_sframes_t TransferPlayback(AlsaStreams* a, unsigned count, void** channels, snd_pcm_uframes_t frames);

// Reads `frames` frames from the capture stream into packed 24-bit samples,
// one pointer per granted channel; returns what the device call returned.
snd_pcm_sframes_t TransferCapture(AlsaStreams* a, unsigned count, void** channels, snd_pcm_uframes_t frames);
