// alsa_backend.cpp: the device seam's calls on a pair of ALSA PCM streams.
// Every PCM call goes through the Pcm() table, which tests script.
#include "engine/alsa_backend.h"

#include "engine/alsa_streams.h"
#include "engine/device_transfer.h"
#include "engine/pcm_io.h"

namespace {
snd_pcm_t* Handle(const AudioDevice* dev, DeviceStream stream) {
    return stream == kPlaybackStream ? dev->alsa->playback : dev->alsa->capture;
}

int AlsaPrepare(AudioDevice* dev, DeviceStream stream) { return Pcm().prepare(Handle(dev, stream)); }
int AlsaDrain(AudioDevice* dev, DeviceStream stream) { return Pcm().drain(Handle(dev, stream)); }
int AlsaWait(AudioDevice* dev, DeviceStream stream, int timeoutMs) { return Pcm().wait(Handle(dev, stream), timeoutMs); }
int64_t AlsaAvail(AudioDevice* dev, DeviceStream stream) { return Pcm().avail_update(Handle(dev, stream)); }

int64_t AlsaForward(AudioDevice* dev, DeviceStream stream, int64_t frames) {
    if (frames <= 0) return 0;
    return Pcm().forward(Handle(dev, stream), static_cast<snd_pcm_uframes_t>(frames));
}

int64_t AlsaWrite(AudioDevice* dev, void** channels, int64_t frames) {
    return TransferPlayback(dev->alsa, dev->playChannels, channels, static_cast<snd_pcm_uframes_t>(frames));
}

int64_t AlsaRead(AudioDevice* dev, void** channels, int64_t frames, ReadNotes* notes) {
    *notes = ReadNotes{};
    return TransferCapture(dev->alsa, dev->captureChannels, channels, static_cast<snd_pcm_uframes_t>(frames));
}

// ALSA starts capture at the first read; the capture threshold times it.
void AlsaPlaceCapture(AudioDevice*, int64_t) {}
int64_t AlsaTakeSkipped(AudioDevice*, int64_t*) { return 0; }

// Drains (playback first) and closes both streams (playback first).
void AlsaClose(AudioDevice* dev) {
    AlsaStreams* a = dev->alsa;
    if (!a) return;
    if (a->playback) Pcm().drain(a->playback);
    if (a->capture) Pcm().drain(a->capture);
    if (a->playback) Pcm().close(a->playback);
    if (a->capture) Pcm().close(a->capture);
    delete a;
    dev->alsa = nullptr;
}
}  // namespace

const DeviceBackend kAlsaBackend = {AlsaPrepare, AlsaDrain,        AlsaWait,        AlsaAvail,
                                    AlsaForward, AlsaWrite,        AlsaRead,        AlsaPlaceCapture,
                                    AlsaTakeSkipped, AlsaClose};
