// device_transfer_test.cpp: the float device forms in-process, through the
// transfers a run makes: the device words of the 24-bit extremes, every 24-bit
// sample out and back exactly, and a captured float rounded and limited to
// full scale; both widths, both accesses.
#include "engine/device_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/alsa_streams.h"
#include "engine/pcm_io.h"

namespace {

// The device side of one transfer, kept interleaved whatever the access: what
// playback wrote, or what capture will read.
struct Wire {
    std::vector<unsigned char> bytes;
    unsigned channels = 0;
    size_t sampleBytes = 0;
    unsigned char* At(size_t frame, unsigned c) { return bytes.data() + (frame * channels + c) * sampleBytes; }
};
Wire g_wire;

snd_pcm_sframes_t WireWritei(snd_pcm_t*, const void* buf, snd_pcm_uframes_t frames) {
    g_wire.bytes.assign(static_cast<const unsigned char*>(buf),
                        static_cast<const unsigned char*>(buf) + frames * g_wire.channels * g_wire.sampleBytes);
    return static_cast<snd_pcm_sframes_t>(frames);
}
snd_pcm_sframes_t WireWriten(snd_pcm_t*, void** bufs, snd_pcm_uframes_t frames) {
    g_wire.bytes.assign(frames * g_wire.channels * g_wire.sampleBytes, 0);
    for (unsigned c = 0; c < g_wire.channels; ++c)
        for (size_t i = 0; i < frames; ++i)
            std::memcpy(g_wire.At(i, c), static_cast<unsigned char*>(bufs[c]) + i * g_wire.sampleBytes,
                        g_wire.sampleBytes);
    return static_cast<snd_pcm_sframes_t>(frames);
}
snd_pcm_sframes_t WireReadi(snd_pcm_t*, void* buf, snd_pcm_uframes_t frames) {
    std::memcpy(buf, g_wire.bytes.data(), frames * g_wire.channels * g_wire.sampleBytes);
    return static_cast<snd_pcm_sframes_t>(frames);
}
snd_pcm_sframes_t WireReadn(snd_pcm_t*, void** bufs, snd_pcm_uframes_t frames) {
    for (unsigned c = 0; c < g_wire.channels; ++c)
        for (size_t i = 0; i < frames; ++i)
            std::memcpy(static_cast<unsigned char*>(bufs[c]) + i * g_wire.sampleBytes, g_wire.At(i, c),
                        g_wire.sampleBytes);
    return static_cast<snd_pcm_sframes_t>(frames);
}

int32_t Unpack(const unsigned char* b) {
    uint32_t u = b[0] | (b[1] << 8) | (b[2] << 16);
    if (u & 0x800000) u |= 0xff000000u;
    return static_cast<int32_t>(u);
}
void Pack(int32_t v, unsigned char* b) {
    for (int k = 0; k < 3; ++k) b[k] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * k));
}

// One device sample's bytes as an unsigned word (little-endian).
uint64_t Word(const unsigned char* p, size_t bytes) {
    uint64_t u = 0;
    for (size_t b = 0; b < bytes; ++b) u |= static_cast<uint64_t>(p[b]) << (8 * b);
    return u;
}
void PutWord(uint64_t u, unsigned char* p, size_t bytes) {
    for (size_t b = 0; b < bytes; ++b) p[b] = static_cast<unsigned char>(u >> (8 * b));
}
// x as a device word of the format.
uint64_t FloatWord(double x, bool wide) {
    if (wide) {
        uint64_t u;
        std::memcpy(&u, &x, sizeof u);
        return u;
    }
    const float f = static_cast<float>(x);
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

struct Form {
    snd_pcm_format_t format;
    int interleaved;
    const char* name;
};
constexpr Form kForms[] = {
    {SND_PCM_FORMAT_FLOAT_LE, 0, "non-interleaved FLOAT_LE"},
    {SND_PCM_FORMAT_FLOAT_LE, 1, "interleaved FLOAT_LE"},
    {SND_PCM_FORMAT_FLOAT64_LE, 0, "non-interleaved FLOAT64_LE"},
    {SND_PCM_FORMAT_FLOAT64_LE, 1, "interleaved FLOAT64_LE"},
};

constexpr unsigned kChannels = 3;   // odd, so a stride error shows

// Both streams of a device in one form, over the wire above.
class EngineDeviceTransfer : public ::testing::Test {
protected:
    void TearDown() override { ResetPcmOps(); }

    void Use(const Form& form) {
        Pcm().writei = WireWritei;
        Pcm().writen = WireWriten;
        Pcm().readi = WireReadi;
        Pcm().readn = WireReadn;
        for (StreamForm* f : {&streams_.playForm, &streams_.captureForm}) {
            f->format = form.format;
            f->interleaved = form.interleaved;
            PrepareStage(f, kChannels, kBlockFrames);
        }
        g_wire.channels = kChannels;
        g_wire.sampleBytes = static_cast<size_t>(DeviceSampleBytes(form.format));
        wide_ = form.format == SND_PCM_FORMAT_FLOAT64_LE;
        for (unsigned c = 0; c < kChannels; ++c) {
            packed_[c].assign(3 * kBlockFrames, 0);
            ptrs_[c] = packed_[c].data();
        }
    }

    // Plays `frames` frames of packed samples from packed_.
    void Play(size_t frames) {
        ASSERT_EQ(TransferPlayback(&streams_, kChannels, ptrs_, frames), static_cast<snd_pcm_sframes_t>(frames));
    }
    // Captures `frames` frames of what the wire holds into packed_.
    void Capture(size_t frames) {
        for (auto& p : packed_) std::memset(p.data(), 0x5a, p.size());
        ASSERT_EQ(TransferCapture(&streams_, kChannels, ptrs_, frames), static_cast<snd_pcm_sframes_t>(frames));
    }

    AlsaStreams streams_;
    std::vector<unsigned char> packed_[kChannels];
    void* ptrs_[kChannels] = {};
    bool wide_ = false;
};

// The full-scale extremes and their neighbours on the device, word for word:
// v / 2^23, so -8,388,608 is -1.0 and 8,388,607 the largest float below 1.0.
TEST_F(EngineDeviceTransfer, ExtremesPlayAsTheirFloatWords) {
    const struct {
        int32_t v;
        uint32_t single;
        uint64_t wide;
    } rows[] = {
        {-8388608, 0xbf800000u, 0xbff0000000000000u}, {-8388607, 0xbf7ffffeu, 0xbfefffffc0000000u},
        {-1, 0xb4000000u, 0xbe80000000000000u},       {0, 0x00000000u, 0x0000000000000000u},
        {1, 0x34000000u, 0x3e80000000000000u},        {4194304, 0x3f000000u, 0x3fe0000000000000u},
        {8388606, 0x3f7ffffcu, 0x3fefffff80000000u},  {8388607, 0x3f7ffffeu, 0x3fefffffc0000000u},
    };
    constexpr size_t kRows = sizeof rows / sizeof rows[0];
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        Use(form);
        // Row r in frame r, on each channel, a row further on per channel.
        for (unsigned c = 0; c < kChannels; ++c)
            for (size_t r = 0; r < kRows; ++r) Pack(rows[(r + c) % kRows].v, packed_[c].data() + 3 * r);
        Play(kRows);
        for (unsigned c = 0; c < kChannels; ++c)
            for (size_t r = 0; r < kRows; ++r) {
                const auto& row = rows[(r + c) % kRows];
                SCOPED_TRACE(row.v);
                EXPECT_EQ(Word(g_wire.At(r, c), g_wire.sampleBytes), wide_ ? row.wide : row.single);
            }
        Capture(kRows);
        for (unsigned c = 0; c < kChannels; ++c)
            for (size_t r = 0; r < kRows; ++r) EXPECT_EQ(Unpack(packed_[c].data() + 3 * r), rows[(r + c) % kRows].v);
    }
}

// Every 24-bit sample, played and captured back in whole blocks, is itself,
// and on the device it is exactly v / 2^23.
TEST_F(EngineDeviceTransfer, EverySampleSurvivesTheRoundTrip) {
    constexpr int64_t kValues = int64_t{1} << 24;
    constexpr int64_t kPerBlock = int64_t{kBlockFrames} * kChannels;
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        Use(form);
        int64_t wrongWords = 0, wrongSamples = 0, firstWrong = -1;
        for (int64_t base = 0; base < kValues; base += kPerBlock) {
            const int64_t count = std::min(kPerBlock, kValues - base);
            const size_t frames = static_cast<size_t>((count + kChannels - 1) / kChannels);
            auto value = [&](size_t i, unsigned c) {
                const int64_t n = base + static_cast<int64_t>(i) * kChannels + c;
                return static_cast<int32_t>((n < kValues ? n : 0) - 8388608);
            };
            for (size_t i = 0; i < frames; ++i)
                for (unsigned c = 0; c < kChannels; ++c) Pack(value(i, c), packed_[c].data() + 3 * i);
            Play(frames);
            for (size_t i = 0; i < frames; ++i)
                for (unsigned c = 0; c < kChannels; ++c)
                    if (Word(g_wire.At(i, c), g_wire.sampleBytes) != FloatWord(value(i, c) / 8388608.0, wide_)) {
                        ++wrongWords;
                        if (firstWrong < 0) firstWrong = value(i, c);
                    }
            Capture(frames);
            for (size_t i = 0; i < frames; ++i)
                for (unsigned c = 0; c < kChannels; ++c)
                    if (Unpack(packed_[c].data() + 3 * i) != value(i, c)) {
                        ++wrongSamples;
                        if (firstWrong < 0) firstWrong = value(i, c);
                    }
        }
        EXPECT_EQ(wrongWords, 0) << "first wrong sample " << firstWrong;
        EXPECT_EQ(wrongSamples, 0) << "first wrong sample " << firstWrong;
    }
}

// What another program's float becomes in a take: the nearest sample (a half
// away from zero), limited to full scale; what lies outside it, infinities
// included, is the extreme of its sign; a NaN is silence.
TEST_F(EngineDeviceTransfer, CapturedFloatsRoundAndLimitToFullScale) {
    constexpr double kLsb = 1.0 / 8388608.0;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x;   // every value is exact in a float too
        int32_t sample;
    } rows[] = {
        {1.0, 8388607},
        {1.5, 8388607},
        {1e30, 8388607},
        {inf, 8388607},
        {-1.0, -8388608},
        {-1.0 - kLsb * 4, -8388608},
        {-1e30, -8388608},
        {-inf, -8388608},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-0.0, 0},
        {1e-40, 0},   // a float denormal
        {0.25 * kLsb, 0},
        {0.5 * kLsb, 1},
        {-0.5 * kLsb, -1},
        {0.75 * kLsb, 1},
        {-2.5 * kLsb, -3},
        {-2.25 * kLsb, -2},
        {4194303.5 * kLsb, 4194304},
        {-4194303.5 * kLsb, -4194304},
    };
    constexpr size_t kRows = sizeof rows / sizeof rows[0];
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        Use(form);
        g_wire.bytes.assign(kRows * kChannels * g_wire.sampleBytes, 0);
        for (unsigned c = 0; c < kChannels; ++c)
            for (size_t r = 0; r < kRows; ++r)
                PutWord(FloatWord(rows[(r + c) % kRows].x, wide_), g_wire.At(r, c), g_wire.sampleBytes);
        Capture(kRows);
        for (unsigned c = 0; c < kChannels; ++c)
            for (size_t r = 0; r < kRows; ++r) {
                const auto& row = rows[(r + c) % kRows];
                SCOPED_TRACE(row.x);
                EXPECT_EQ(Unpack(packed_[c].data() + 3 * r), row.sample);
            }
    }
}

}  // namespace
