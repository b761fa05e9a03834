// audio_device.cpp: opening and configuring the playback and capture streams.
#include "engine/audio_device.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/project_settings.h"
#include "io/sample_convert.h"
#include "engine/alsa_backend.h"
#include "engine/alsa_streams.h"
#include "engine/device_backend.h"
#include "engine/device_transfer.h"
#include "engine/driver_report.h"
#include "engine/jack_device.h"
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
constexpr const char* kMsgRate = "Device %s cannot %s at %u Hz without resampling; it offers %s\n";
constexpr const char* kMsgKnownNames = "PCM names this system knows:";
constexpr const char* kMsgKnownName = "  %s\n";

// Standard output, in print order.
constexpr const char* kMsgPeriodChanged = "Driver did not return requested period size.";
constexpr const char* kReportForm = "%s runs %s %s%s\n";   // only when not non-interleaved S24_3LE
constexpr const char* kReportTruncated = " (24-bit tracks play truncated to 16 bits)";
constexpr const char* kReportPadded = " (16-bit input padded to 24 bits)";

// The forms a stream may run in, tapedeck's own first; then the 24-bit forms,
// which keep every bit; then float, which keeps every bit too (the form of
// the sound servers' PCMs, so they open without plug:); 16 bits last.
struct FormChoice {
    snd_pcm_access_t access;
    snd_pcm_format_t format;
};
constexpr FormChoice kForms[] = {
    {SND_PCM_ACCESS_RW_NONINTERLEAVED, SND_PCM_FORMAT_S24_3LE}, {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_FORMAT_S24_3LE},
    {SND_PCM_ACCESS_RW_NONINTERLEAVED, SND_PCM_FORMAT_S32_LE},  {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_FORMAT_S32_LE},
    {SND_PCM_ACCESS_RW_NONINTERLEAVED, SND_PCM_FORMAT_S24_LE},  {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_FORMAT_S24_LE},
    {SND_PCM_ACCESS_RW_NONINTERLEAVED, SND_PCM_FORMAT_FLOAT_LE}, {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_FORMAT_FLOAT_LE},
    {SND_PCM_ACCESS_RW_NONINTERLEAVED, SND_PCM_FORMAT_FLOAT64_LE},
    {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_FORMAT_FLOAT64_LE},
    {SND_PCM_ACCESS_RW_NONINTERLEAVED, SND_PCM_FORMAT_S16_LE},  {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_FORMAT_S16_LE},
};

// Rates named when a device refuses the project rate.
constexpr unsigned kCommonRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

// The messages of one stream's set-up.
struct StreamTexts {
    const char* open;
    const char* access;
    const char* format;
    const char* name;     // in the form line of the report
    const char* verb;     // in the rate refusal
};
constexpr StreamTexts kPlaybackTexts = {kMsgPlaybackOpen, kMsgPlaybackAccess, kMsgPlaybackFormat, "Playback", "play"};
constexpr StreamTexts kCaptureTexts = {kMsgCaptureOpen, kMsgCaptureAccess, kMsgCaptureFormat, "Record", "record"};

// A zeroed parameter block of the size the library asks for.
struct ParamBlock {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(snd_pcm_hw_params_sizeof(), 0);
    snd_pcm_hw_params_t* get() { return reinterpret_cast<snd_pcm_hw_params_t*>(bytes.data()); }
};

// The rates a device offers, as text: the common rates it takes, or its range.
std::string OfferedRates(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw) {
    std::string text;
    for (unsigned rate : kCommonRates) {
        if (snd_pcm_hw_params_test_rate(pcm, hw, rate, 0) != 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(rate);
    }
    if (!text.empty()) return text + " Hz";
    unsigned low = 0, high = 0;
    snd_pcm_hw_params_get_rate_min(hw, &low, nullptr);
    snd_pcm_hw_params_get_rate_max(hw, &high, nullptr);
    return std::to_string(low) + " to " + std::to_string(high) + " Hz";
}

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

GrantedStream Reported(const Granted& g) {
    return GrantedStream{static_cast<int64_t>(g.period), static_cast<int64_t>(g.buffer), g.rate, g.channels};
}

// Closes what is open, so the device can be set up again; always false.
bool Abandon(AudioDevice* dev) {
    AlsaStreams* a = dev->alsa;
    if (a && a->playback) Pcm().close(a->playback);
    if (a && a->capture) Pcm().close(a->capture);
    delete a;
    dev->alsa = nullptr;
    dev->backend = nullptr;
    return false;
}

bool Fail(AudioDevice* dev, const char* format, int err) {
    std::fflush(stdout);
    std::fprintf(stderr, format, snd_strerror(err));
    return Abandon(dev);
}

bool FailOpen(AudioDevice* dev, const char* format, int err) {
    std::fflush(stdout);
    std::fprintf(stderr, format, snd_strerror(err));
    ListPcmNames(stderr);
    return Abandon(dev);
}

bool FailRate(AudioDevice* dev, const char* name, const StreamTexts& texts, unsigned rate, const std::string& offered) {
    std::fflush(stdout);
    std::fprintf(stderr, kMsgRate, name, texts.verb, rate, offered.c_str());
    return Abandon(dev);
}

bool FailChannels(AudioDevice* dev, unsigned channels, const char* stream) {
    std::fflush(stdout);
    std::fprintf(stderr, kMsgTooManyChannels, channels, stream, kMaxChannels);
    return Abandon(dev);
}

// Open and configure one stream up to (not including) the install. The access
// and format are the first of kForms the device offers together, so a stream
// is never left in a form its transfers do not match. The rate is the project
// rate exactly, never resampled: a take is labelled with the rate it was
// recorded at. Channels, period and buffer are taken as the driver rounds
// them and shown in the report. False after a failure's message, with
// everything closed.
bool ConfigureStream(AudioDevice* dev, snd_pcm_t** handle, snd_pcm_stream_t stream, const char* name,
                     snd_pcm_hw_params_t* hw, unsigned channels, unsigned rate, snd_pcm_uframes_t period,
                     snd_pcm_uframes_t buffer, const StreamTexts& texts, StreamForm* form) {
    int err = Pcm().open(handle, name, stream, 0);
    if (err < 0) {
        *handle = nullptr;
        return FailOpen(dev, texts.open, err);
    }
    snd_pcm_t* pcm = *handle;
    snd_pcm_hw_params_any(pcm, hw);
    ParamBlock trial;
    int accessErr = 0, formatErr = 0;
    const FormChoice* chosen = nullptr;
    for (const FormChoice& f : kForms) {
        snd_pcm_hw_params_copy(trial.get(), hw);
        err = Pcm().hw_params_set_access(pcm, trial.get(), f.access);
        if (err < 0) {
            if (!accessErr) accessErr = err;
            continue;
        }
        err = snd_pcm_hw_params_set_format(pcm, trial.get(), f.format);
        if (err < 0) {
            if (!formatErr) formatErr = err;
            continue;
        }
        chosen = &f;
        break;
    }
    if (!chosen) return formatErr ? Fail(dev, texts.format, formatErr) : Fail(dev, texts.access, accessErr);
    Pcm().hw_params_set_access(pcm, hw, chosen->access);
    snd_pcm_hw_params_set_format(pcm, hw, chosen->format);
    form->interleaved = chosen->access == SND_PCM_ACCESS_RW_INTERLEAVED ? 1 : 0;
    form->format = chosen->format;
    form->deviceBytes = DeviceSampleBytes(chosen->format);
    snd_pcm_hw_params_set_channels(pcm, hw, channels);
    snd_pcm_hw_params_set_rate_resample(pcm, hw, 0);
    if (snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) < 0)
        return FailRate(dev, name, texts, rate, OfferedRates(pcm, hw));
    Pcm().hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    return true;
}

// One report line for a stream that does not run in tapedeck's own form.
void PrintForm(const StreamTexts& texts, const StreamForm& form) {
    if (!form.interleaved && form.format == SND_PCM_FORMAT_S24_3LE) return;
    const char* note = "";
    if (form.format == SND_PCM_FORMAT_S16_LE) note = &texts == &kPlaybackTexts ? kReportTruncated : kReportPadded;
    std::printf(kReportForm, texts.name, form.interleaved ? "interleaved" : "non-interleaved",
                snd_pcm_format_name(form.format), note);
}

unsigned ChannelCount(int32_t n) { return n > 0 ? static_cast<unsigned>(n) : 0u; }

// A free-running stream never stops on an xrun: when tapedeck is late the
// device goes on, and its position tells exactly how many frames went by, so
// the run keeps every sample on the device's time line. Playback fills what it
// played with silence, so a late program leaves silence behind, never a repeat
// of stale audio. Returns 1 when the device took it; a device that refuses
// stops on an xrun as before.
int SetFreeRunning(snd_pcm_t* pcm, bool playback) {
    std::vector<unsigned char> bytes(snd_pcm_sw_params_sizeof(), 0);
    snd_pcm_sw_params_t* sw = reinterpret_cast<snd_pcm_sw_params_t*>(bytes.data());
    if (snd_pcm_sw_params_current(pcm, sw) < 0) return 0;
    snd_pcm_uframes_t boundary = 0;
    if (snd_pcm_sw_params_get_boundary(sw, &boundary) < 0) return 0;
    if (snd_pcm_sw_params_set_stop_threshold(pcm, sw, boundary) < 0) return 0;
    if (playback) {
        snd_pcm_sw_params_set_silence_threshold(pcm, sw, 0);
        snd_pcm_sw_params_set_silence_size(pcm, sw, boundary);
    }
    return snd_pcm_sw_params(pcm, sw) < 0 ? 0 : 1;
}
}  // namespace

int32_t LimitPeriod(int32_t buf) {
    if (buf < kMinPeriod) return kMinPeriod;
    if (buf > kMaxPeriod) return kMaxPeriod;
    return buf;
}

void SetupAudio(AudioDevice* dev, const ProjectSettings& ps) {
    if (!OpenAudio(dev, ps)) std::exit(1);
}

bool OpenAudio(AudioDevice* dev, const ProjectSettings& ps) {
    dev->requestedPeriod = LimitPeriod(ps.buf);
    if (IsJackDevice(ps.dv)) return OpenJackDevice(dev, ps) != 0;
    dev->alsa = new AlsaStreams;
    AlsaStreams* a = dev->alsa;
    const snd_pcm_uframes_t requested = static_cast<snd_pcm_uframes_t>(dev->requestedPeriod);
    const snd_pcm_uframes_t buffer = kPeriodsPerBuffer * requested;

    ParamBlock playParams;
    if (!ConfigureStream(dev, &a->playback, SND_PCM_STREAM_PLAYBACK, ps.dv.c_str(), playParams.get(),
                         ChannelCount(ps.outputs), ps.sr, requested, buffer, kPlaybackTexts, &a->playForm))
        return false;
    int err = Pcm().hw_params(a->playback, playParams.get());
    if (err < 0) return Fail(dev, kMsgPlaybackInstall, err);

    snd_pcm_uframes_t period = 0;
    snd_pcm_hw_params_get_period_size(playParams.get(), &period, nullptr);
    if (period != requested) std::puts(kMsgPeriodChanged);
    dev->period = static_cast<int32_t>(period);

    // The capture stream follows the playback period; its buffer still comes
    // from the requested period.
    ParamBlock captureParams;
    if (!ConfigureStream(dev, &a->capture, SND_PCM_STREAM_CAPTURE, ps.dv.c_str(), captureParams.get(),
                         ChannelCount(ps.inputs), ps.sr, period, buffer, kCaptureTexts, &a->captureForm))
        return false;
    const int captureInstall = Pcm().hw_params(a->capture, captureParams.get());

    const Granted play = ReadBack(playParams.get());
    const Granted capture = ReadBack(captureParams.get());
    PrintDriverReport(Reported(play), Reported(capture));
    PrintForm(kPlaybackTexts, a->playForm);
    PrintForm(kCaptureTexts, a->captureForm);
    PrintDriverReportEnd();

    if (captureInstall < 0) return Fail(dev, kMsgCaptureInstall, captureInstall);
    // Every transfer hands ALSA one pointer per granted channel, and the
    // pointer lists have one entry per channel table slot.
    if (play.channels > static_cast<unsigned>(kMaxChannels)) return FailChannels(dev, play.channels, "playback");
    if (capture.channels > static_cast<unsigned>(kMaxChannels)) return FailChannels(dev, capture.channels, "capture");

    dev->playBufferFrames = static_cast<int64_t>(play.buffer);
    dev->captureBufferFrames = static_cast<int64_t>(capture.buffer);
    dev->freeRunning = SetFreeRunning(a->playback, true) && SetFreeRunning(a->capture, false) ? 1 : 0;
    a->ownDrain = snd_pcm_type(a->playback) == SND_PCM_TYPE_IOPLUG ? 1 : 0;
    if (a->ownDrain) a->silence.assign(static_cast<size_t>(kBytesPerSample) * kBlockFrames, 0);
    // From here on no call on the streams blocks: the backend waits itself,
    // with a deadline, in slices short enough to answer a stop.
    snd_pcm_nonblock(a->playback, 1);
    snd_pcm_nonblock(a->capture, 1);
    a->rate = play.rate;
    dev->playChannels = play.channels;
    dev->captureChannels = capture.channels;
    // A transfer is never longer than a block, whatever period was granted.
    PrepareStage(&a->playForm, play.channels, kBlockFrames);
    PrepareStage(&a->captureForm, capture.channels, kBlockFrames);
    dev->captureShift = 0;
    dev->placesCapture = 0;
    dev->backend = &kAlsaBackend;
    std::fflush(stdout);
    return true;
}

void ListPcmNames(std::FILE* out) {
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return;
    std::fprintf(out, "%s\n", kMsgKnownNames);
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        if (name) std::fprintf(out, kMsgKnownName, name);
        std::free(name);
    }
    snd_device_name_free_hint(hints);
}

void CloseAudio(AudioDevice* dev) {
    if (dev->backend) dev->backend->close(dev);
    dev->backend = nullptr;
}
