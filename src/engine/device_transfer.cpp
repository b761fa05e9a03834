// device_transfer.cpp: the conversion between tapedeck's packed 24-bit
// channel blocks and the access and format a device offers.
//
// Every 24-bit form is bit-transparent: S24_LE carries the sample in the low
// three bytes of four (the fourth the sign), S32_LE in the high three (the
// low byte is 0 on playback and dropped on capture). S16_LE keeps the top 16
// bits on playback and pads capture with a zero low byte.
//
// The float forms carry a sample v as v / 8,388,608, so full scale is -1.0 …
// 1.0 - 2^-23. A float's 24-bit significand holds every 24-bit sample exactly,
// so playback is exact in both widths; capture scales back, rounds to the
// nearest sample (halves away from zero) and limits to full scale, so every
// sample tapedeck played comes back as itself. A NaN captures as silence.
#include "engine/device_transfer.h"

#include <cstdint>
#include <cstring>

#include "engine/pcm_io.h"

namespace {
constexpr int kPackedBytes = 3;   // one sample in the block sets
constexpr double kFullScale = 8388608.0;   // 2^23: a float sample of 1.0

inline int32_t Unpack24(const unsigned char* in) {
    return static_cast<int32_t>(static_cast<uint32_t>(in[0]) << 8 | static_cast<uint32_t>(in[1]) << 16 |
                                static_cast<uint32_t>(in[2]) << 24) >>
           8;
}

inline void Pack24(int32_t v, unsigned char* out) {
    const uint32_t u = static_cast<uint32_t>(v);
    out[0] = static_cast<unsigned char>(u);
    out[1] = static_cast<unsigned char>(u >> 8);
    out[2] = static_cast<unsigned char>(u >> 16);
}

// Little-endian bytes whatever the host's order; the compiler makes one move of each.
inline void StoreLe32(uint32_t u, unsigned char* out) {
    for (int b = 0; b < 4; ++b) out[b] = static_cast<unsigned char>(u >> (8 * b));
}
inline void StoreLe64(uint64_t u, unsigned char* out) {
    for (int b = 0; b < 8; ++b) out[b] = static_cast<unsigned char>(u >> (8 * b));
}
inline uint32_t LoadLe32(const unsigned char* in) {
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= static_cast<uint32_t>(in[b]) << (8 * b);
    return u;
}
inline uint64_t LoadLe64(const unsigned char* in) {
    uint64_t u = 0;
    for (int b = 0; b < 8; ++b) u |= static_cast<uint64_t>(in[b]) << (8 * b);
    return u;
}

// A captured float sample, in full-scale units, as the nearest 24-bit sample
// within full scale. Both widths are scaled in double, where the product is exact.
inline int32_t FromFullScale(double x) {
    double s = x * kFullScale;
    if (!(s == s)) s = 0.0;
    if (s < -kFullScale) s = -kFullScale;
    if (s > kFullScale - 1.0) s = kFullScale - 1.0;
    return static_cast<int32_t>(s < 0.0 ? s - 0.5 : s + 0.5);
}

// One channel's samples from packed 24-bit to the device format; `stride` is
// the distance in bytes between two samples of the channel on the device.
void ToDevice(const unsigned char* in, unsigned char* out, size_t frames, size_t stride, snd_pcm_format_t format) {
    switch (format) {
    case SND_PCM_FORMAT_S24_3LE:
        for (size_t i = 0; i < frames; ++i, in += kPackedBytes, out += stride) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        break;
    case SND_PCM_FORMAT_S24_LE:
        for (size_t i = 0; i < frames; ++i, in += kPackedBytes, out += stride) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = (in[2] & 0x80) ? 0xff : 0x00;
        }
        break;
    case SND_PCM_FORMAT_S32_LE:
        for (size_t i = 0; i < frames; ++i, in += kPackedBytes, out += stride) {
            out[0] = 0;
            out[1] = in[0];
            out[2] = in[1];
            out[3] = in[2];
        }
        break;
    case SND_PCM_FORMAT_S16_LE:
        for (size_t i = 0; i < frames; ++i, in += kPackedBytes, out += stride) {
            out[0] = in[1];
            out[1] = in[2];
        }
        break;
    case SND_PCM_FORMAT_FLOAT_LE:
        for (size_t i = 0; i < frames; ++i, in += kPackedBytes, out += stride) {
            const float f = static_cast<float>(Unpack24(in) / kFullScale);
            uint32_t u;
            std::memcpy(&u, &f, sizeof u);
            StoreLe32(u, out);
        }
        break;
    case SND_PCM_FORMAT_FLOAT64_LE:
        for (size_t i = 0; i < frames; ++i, in += kPackedBytes, out += stride) {
            const double d = Unpack24(in) / kFullScale;
            uint64_t u;
            std::memcpy(&u, &d, sizeof u);
            StoreLe64(u, out);
        }
        break;
    default:
        break;
    }
}

// One channel's samples from the device format to packed 24-bit.
void FromDevice(const unsigned char* in, unsigned char* out, size_t frames, size_t stride, snd_pcm_format_t format) {
    switch (format) {
    case SND_PCM_FORMAT_S24_3LE:
    case SND_PCM_FORMAT_S24_LE:
        for (size_t i = 0; i < frames; ++i, in += stride, out += kPackedBytes) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        break;
    case SND_PCM_FORMAT_S32_LE:
        for (size_t i = 0; i < frames; ++i, in += stride, out += kPackedBytes) {
            out[0] = in[1];
            out[1] = in[2];
            out[2] = in[3];
        }
        break;
    case SND_PCM_FORMAT_S16_LE:
        for (size_t i = 0; i < frames; ++i, in += stride, out += kPackedBytes) {
            out[0] = 0;
            out[1] = in[0];
            out[2] = in[1];
        }
        break;
    case SND_PCM_FORMAT_FLOAT_LE:
        for (size_t i = 0; i < frames; ++i, in += stride, out += kPackedBytes) {
            const uint32_t u = LoadLe32(in);
            float f;
            std::memcpy(&f, &u, sizeof f);
            Pack24(FromFullScale(f), out);
        }
        break;
    case SND_PCM_FORMAT_FLOAT64_LE:
        for (size_t i = 0; i < frames; ++i, in += stride, out += kPackedBytes) {
            const uint64_t u = LoadLe64(in);
            double d;
            std::memcpy(&d, &u, sizeof d);
            Pack24(FromFullScale(d), out);
        }
        break;
    default:
        break;
    }
}

bool Native(const StreamForm& f) { return !f.interleaved && f.format == SND_PCM_FORMAT_S24_3LE; }
}  // namespace

int DeviceSampleBytes(snd_pcm_format_t format) {
    switch (format) {
    case SND_PCM_FORMAT_S24_3LE: return 3;
    case SND_PCM_FORMAT_S24_LE:
    case SND_PCM_FORMAT_S32_LE:
    case SND_PCM_FORMAT_FLOAT_LE: return 4;
    case SND_PCM_FORMAT_FLOAT64_LE: return 8;
    case SND_PCM_FORMAT_S16_LE: return 2;
    default: return 0;
    }
}

void PrepareStage(StreamForm* form, unsigned channels, int32_t frames) {
    form->deviceBytes = DeviceSampleBytes(form->format);
    if (Native(*form) || channels == 0 || frames <= 0) {
        form->stage.clear();
        form->stage.shrink_to_fit();
        return;
    }
    const size_t perChannel = static_cast<size_t>(frames) * static_cast<size_t>(form->deviceBytes);
    form->stage.assign(perChannel * channels, 0);
    for (unsigned c = 0; c < channels && c < form->stagePtrs.size(); ++c)
        form->stagePtrs[c] = form->stage.data() + perChannel * c;
}

snd_pcm_sframes_t TransferPlayback(AlsaStreams* a, unsigned count, void** channels, snd_pcm_uframes_t frames) {
    StreamForm& f = a->playForm;
    if (Native(f)) return Pcm().writen(a->playback, channels, frames);
    const size_t bytes = static_cast<size_t>(f.deviceBytes);
    if (f.interleaved) {
        const size_t stride = bytes * count;
        for (unsigned c = 0; c < count; ++c)
            ToDevice(static_cast<const unsigned char*>(channels[c]), f.stage.data() + bytes * c, frames, stride, f.format);
        return Pcm().writei(a->playback, f.stage.data(), frames);
    }
    for (unsigned c = 0; c < count; ++c)
        ToDevice(static_cast<const unsigned char*>(channels[c]), static_cast<unsigned char*>(f.stagePtrs[c]), frames,
                 bytes, f.format);
    return Pcm().writen(a->playback, f.stagePtrs.data(), frames);
}

snd_pcm_sframes_t TransferCapture(AlsaStreams* a, unsigned count, void** channels, snd_pcm_uframes_t frames) {
    StreamForm& f = a->captureForm;
    if (Native(f)) return Pcm().readn(a->capture, channels, frames);
    const size_t bytes = static_cast<size_t>(f.deviceBytes);
    const snd_pcm_sframes_t r = f.interleaved ? Pcm().readi(a->capture, f.stage.data(), frames)
                                              : Pcm().readn(a->capture, f.stagePtrs.data(), frames);
    if (r <= 0) return r;
    const size_t got = static_cast<size_t>(r) < frames ? static_cast<size_t>(r) : frames;
    const size_t stride = f.interleaved ? bytes * count : bytes;
    for (unsigned c = 0; c < count; ++c) {
        const unsigned char* from =
            f.interleaved ? f.stage.data() + bytes * c : static_cast<const unsigned char*>(f.stagePtrs[c]);
        FromDevice(from, static_cast<unsigned char*>(channels[c]), got, stride, f.format);
    }
    return r;
}
