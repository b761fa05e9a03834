// audio_device.cpp: opening and configuring the playback and capture streams.
#include "engine/audio_device.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/project_settings.h"
#include "engine/pcm_io.h"

namespace {

// Failures, each with the ALSA error text; all go to standard error.
constexpr const char* kMsgPlaybackOpen = "Playback device could not be opened: %s\n";
constexpr const char* kMsgPlaybackAccess = "Problem setting playback access: %s\n";
constexpr const char* kMsgPlaybackFormat = "Problem setting playback format: %s\n";
constexpr const char* kMsgPlaybackInstall = "Problem setting playback parameters: %s\n";
constexpr const char* kMsgCaptureOpen = "unable to open pcm record device: %s\n";
constexpr const char* kMsgCaptureAccess = "Problem setting recording access: %s\n";
constexpr const char* kMsgCaptureFormat = "Problem setting recording format: %s\n";
constexpr const char* kMsgCaptureInstall = "Could not set record hardware parameters: %s\n";
constexpr const char* kMsgTooManyChannels = "The device gave %u %s channels; tapedeck handles at most %i.\n";

// Standard output, in print order.
constexpr const char* kMsgPeriodChanged = "Driver did not return requested period size.";
const char* const kReportHead[] = {
    "\nReturned Driver Parameters:",
    "\tBuffer\tPeriods\tRate\tChannels",
};
constexpr const char* kReportPlay = "Play\t%i\t%i\t%i\t%i\n";
constexpr const char* kReportRecord = "Record\t%i\t%i\t%i\t%i\n";
constexpr const char* kReportRule = "-----------------------------------------\n";   // printed as a line

// The messages of one stream's set-up.
struct StreamTexts {
    const char* open;
    const char* access;
    const char* format;
};
constexpr StreamTexts kPlaybackTexts = {kMsgPlaybackOpen, kMsgPlaybackAccess, kMsgPlaybackFormat};
constexpr StreamTexts kCaptureTexts = {kMsgCaptureOpen, kMsgCaptureAccess, kMsgCaptureFormat};

// A zeroed parameter block of the size the library asks for.
struct ParamBlock {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(snd_pcm_hw_params_sizeof(), 0);
    snd_pcm_hw_params_t* get() { return reinterpret_cast<snd_pcm_hw_params_t*>(bytes.data()); }
};

// What the driver installed on one stream (zeros where it would not say).
struct Granted {
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    unsigned channels = 0;
    unsigned rate = 0;
};

Granted ReadBack(snd_pcm_hw_params_t* hw) {
    Granted g;
    snd_pcm_hw_params_get_buffer_size(hw, &g.buffer);
    snd_pcm_hw_params_get_period_size(hw, &g.period, nullptr);
    snd_pcm_hw_params_get_channels(hw, &g.channels);
    snd_pcm_hw_params_get_rate(hw, &g.rate, nullptr);
    return g;
}

void PrintGranted(const char* format, const Granted& g) {
    // Buffer column: the period; Periods column: periods per buffer.
    const snd_pcm_uframes_t periods = g.period ? g.buffer / g.period : 0;
    std::printf(format, static_cast<int>(g.period), static_cast<int>(periods), static_cast<int>(g.rate),
                static_cast<int>(g.channels));
}

// Closes what is open and ends the program with status 1.
[[noreturn]] void EndProgram(AudioDevice* dev) {
    if (dev->playback) Pcm().close(dev->playback);
    if (dev->capture) Pcm().close(dev->capture);
    dev->playback = nullptr;
    dev->capture = nullptr;
    std::exit(1);
}

[[noreturn]] void Fail(AudioDevice* dev, const char* format, int err) {
    std::fflush(stdout);
    std::fprintf(stderr, format, snd_strerror(err));
    EndProgram(dev);
}

[[noreturn]] void FailChannels(AudioDevice* dev, unsigned channels, const char* stream) {
    std::fflush(stdout);
    std::fprintf(stderr, kMsgTooManyChannels, channels, stream, kMaxChannels);
    EndProgram(dev);
}

// Open and configure one stream up to (not including) the install. Access and
// format are tested: a stream left in another access or format would move
// nothing through the non-interleaved calls, or move the wrong bytes, while
// the run looks normal. Channels, rate, period and buffer are taken as the
// driver rounds them and shown in the report.
void ConfigureStream(AudioDevice* dev, snd_pcm_t** handle, snd_pcm_stream_t stream, const char* name,
                     snd_pcm_hw_params_t* hw, unsigned channels, unsigned rate, snd_pcm_uframes_t period,
                     snd_pcm_uframes_t buffer, const StreamTexts& texts) {
    int err = Pcm().open(handle, name, stream, 0);
    if (err < 0) {
        *handle = nullptr;
        Fail(dev, texts.open, err);
    }
    snd_pcm_t* pcm = *handle;
    snd_pcm_hw_params_any(pcm, hw);
    err = Pcm().hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_NONINTERLEAVED);
    if (err < 0) Fail(dev, texts.access, err);
    err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S24_3LE);
    if (err < 0) Fail(dev, texts.format, err);
    snd_pcm_hw_params_set_channels(pcm, hw, channels);
    snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
    Pcm().hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
}

unsigned ChannelCount(int32_t n) { return n > 0 ? static_cast<unsigned>(n) : 0u; }

}  // namespace

int32_t LimitPeriod(int32_t buf) {
    if (buf < kMinPeriod) return kMinPeriod;
    if (buf > kMaxPeriod) return kMaxPeriod;
    return buf;
}

void SetupAudio(AudioDevice* dev, const ProjectSettings& ps) {
    dev->requestedPeriod = LimitPeriod(ps.buf);
    const snd_pcm_uframes_t requested = static_cast<snd_pcm_uframes_t>(dev->requestedPeriod);
    const snd_pcm_uframes_t buffer = kPeriodsPerBuffer * requested;

    ParamBlock playParams;
    ConfigureStream(dev, &dev->playback, SND_PCM_STREAM_PLAYBACK, ps.dv.c_str(), playParams.get(),
                    ChannelCount(ps.outputs), ps.sr, requested, buffer, kPlaybackTexts);
    int err = Pcm().hw_params(dev->playback, playParams.get());
    if (err < 0) Fail(dev, kMsgPlaybackInstall, err);

    snd_pcm_uframes_t period = 0;
    snd_pcm_hw_params_get_period_size(playParams.get(), &period, nullptr);
    if (period != requested) std::puts(kMsgPeriodChanged);
    dev->period = static_cast<int32_t>(period);

    // The capture stream follows the playback period; its buffer still comes
    // from the requested period.
    ParamBlock captureParams;
    ConfigureStream(dev, &dev->capture, SND_PCM_STREAM_CAPTURE, ps.dv.c_str(), captureParams.get(),
                    ChannelCount(ps.inputs), ps.sr, period, buffer, kCaptureTexts);
    const int captureInstall = Pcm().hw_params(dev->capture, captureParams.get());

    const Granted play = ReadBack(playParams.get());
    const Granted capture = ReadBack(captureParams.get());
    for (const char* line : kReportHead) std::puts(line);
    PrintGranted(kReportPlay, play);
    PrintGranted(kReportRecord, capture);
    std::puts(kReportRule);

    if (captureInstall < 0) Fail(dev, kMsgCaptureInstall, captureInstall);
    // Every transfer hands ALSA one pointer per granted channel, and the
    // pointer lists have one entry per channel table slot.
    if (play.channels > static_cast<unsigned>(kMaxChannels)) FailChannels(dev, play.channels, "playback");
    if (capture.channels > static_cast<unsigned>(kMaxChannels)) FailChannels(dev, capture.channels, "capture");

    dev->playBufferFrames = play.buffer;
    std::fflush(stdout);
}

void CloseAudio(AudioDevice* dev) {
    if (dev->playback) Pcm().drain(dev->playback);
    if (dev->capture) Pcm().drain(dev->capture);
    if (dev->playback) Pcm().close(dev->playback);
    if (dev->capture) Pcm().close(dev->capture);
    dev->playback = nullptr;
    dev->capture = nullptr;
}
