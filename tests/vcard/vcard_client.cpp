// vcard_client.cpp: a small ALSA client for the card tests. Each run is a
// fresh process, so the ALSA configuration it reads is the .asoundrc of the
// HOME it was started with.
//
//   vcard_client setup|play|record DEVICE [options]
//
//   --access i|n       interleaved (writei/readi) or non-interleaved (writen/readn); i
//   --format NAME      sample format; S24_3LE
//   --rate R           set exactly (refused when the device does not offer it); 48000
//   --channels C       set exactly; 2
//   --period P         period size, nearest the device grants; the device's choice
//   --buffer B         buffer size, nearest the device grants; the device's choice
//   --frames N         frames to move per run; play: the file's length
//   --file PATH        play: interleaved frames to play (silence past its end);
//                      record: where the captured frames go, interleaved
//   --runs K           runs, each ended by drain (play) or drop (record) and
//                      followed by prepare; 1
//   --sleep-at F       after F frames have moved, sleep once ...
//   --sleep-ms MS      ... for MS milliseconds
//   --free 0|1         1: a free-running stream (stop threshold at the boundary,
//                      playback silenced where it runs dry); 0
//   --late forward|read  free-running, when avail exceeds the buffer: forward
//                      over the lost frames and a period more, keeping the
//                      frames' places (play skips that much of the file,
//                      record leaves zeros); or go on reading as if nothing
//                      happened; forward
//
// Playback starts when the buffer is full. An xrun (-EPIPE) is counted and
// recovered with snd_pcm_prepare, and the frames the call did not move are
// moved after it, so every frame reaches the device in order.
//
// Prints "granted rate R channels C period P buffer B" after the set-up,
// "skip AT N" for each forward (N frames from frame AT of the run), "behind
// AT" where a free-running stream that is not forwarded first shows more
// than its buffer (at frame AT of the run), and
// "moved N xruns X max_avail A" at the end (A: the largest avail seen in a
// free-running stream). Exit status: 0 done, 2 usage, 3 the device did not
// open, 4 a set-up step was refused (stderr: "refused STEP: reason"), 5 a
// transfer failed.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string mode, device, file;
    bool interleaved = true;
    snd_pcm_format_t format = SND_PCM_FORMAT_S24_3LE;
    unsigned rate = 48000, channels = 2;
    snd_pcm_uframes_t period = 0, buffer = 0;
    long long frames = -1, sleepAt = -1;
    int sleepMs = 0, runs = 1;
    bool free = false, forward = true;
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "vcard_client: %s\n", why);
    std::exit(2);
}

[[noreturn]] void Refused(const char* step, int err) {
    std::fprintf(stderr, "refused %s: %s\n", step, snd_strerror(err));
    std::exit(4);
}

Options Parse(int argc, char** argv) {
    if (argc < 3) Usage("needs a mode and a device");
    Options o;
    o.mode = argv[1];
    o.device = argv[2];
    if (o.mode != "setup" && o.mode != "play" && o.mode != "record") Usage("mode is setup, play or record");
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) Usage("an option lacks its value");
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--access") o.interleaved = v == "i";
        else if (k == "--format") o.format = snd_pcm_format_value(v.c_str());
        else if (k == "--rate") o.rate = static_cast<unsigned>(std::stoul(v));
        else if (k == "--channels") o.channels = static_cast<unsigned>(std::stoul(v));
        else if (k == "--period") o.period = std::stoul(v);
        else if (k == "--buffer") o.buffer = std::stoul(v);
        else if (k == "--frames") o.frames = std::stoll(v);
        else if (k == "--file") o.file = v;
        else if (k == "--runs") o.runs = std::stoi(v);
        else if (k == "--sleep-at") o.sleepAt = std::stoll(v);
        else if (k == "--sleep-ms") o.sleepMs = std::stoi(v);
        else if (k == "--free") o.free = v == "1";
        else if (k == "--late") o.forward = v == "forward";
        else Usage(("unknown option " + k).c_str());
    }
    if (o.format == SND_PCM_FORMAT_UNKNOWN) Usage("unknown format");
    return o;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

void SleepMs(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

struct Stream {
    snd_pcm_t* pcm = nullptr;
    snd_pcm_uframes_t period = 0, buffer = 0;
    size_t sampleBytes = 0, frameBytes = 0;
};

Stream Setup(const Options& o) {
    Stream s;
    const snd_pcm_stream_t dir = o.mode == "record" ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    int err = snd_pcm_open(&s.pcm, o.device.c_str(), dir, 0);
    if (err < 0) {
        std::fprintf(stderr, "open %s: %s\n", o.device.c_str(), snd_strerror(err));
        std::exit(3);
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    if ((err = snd_pcm_hw_params_any(s.pcm, hw)) < 0) Refused("any", err);
    if ((err = snd_pcm_hw_params_set_rate_resample(s.pcm, hw, 0)) < 0) Refused("resample", err);
    const snd_pcm_access_t access = o.interleaved ? SND_PCM_ACCESS_RW_INTERLEAVED : SND_PCM_ACCESS_RW_NONINTERLEAVED;
    if ((err = snd_pcm_hw_params_set_access(s.pcm, hw, access)) < 0) Refused("access", err);
    if ((err = snd_pcm_hw_params_set_format(s.pcm, hw, o.format)) < 0) Refused("format", err);
    if ((err = snd_pcm_hw_params_set_channels(s.pcm, hw, o.channels)) < 0) Refused("channels", err);
    if ((err = snd_pcm_hw_params_set_rate(s.pcm, hw, o.rate, 0)) < 0) Refused("rate", err);
    if (o.period) {
        snd_pcm_uframes_t p = o.period;
        if ((err = snd_pcm_hw_params_set_period_size_near(s.pcm, hw, &p, nullptr)) < 0) Refused("period", err);
    }
    if (o.buffer) {
        snd_pcm_uframes_t b = o.buffer;
        if ((err = snd_pcm_hw_params_set_buffer_size_near(s.pcm, hw, &b)) < 0) Refused("buffer", err);
    }
    if ((err = snd_pcm_hw_params(s.pcm, hw)) < 0) Refused("hw_params", err);
    snd_pcm_hw_params_get_period_size(hw, &s.period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &s.buffer);
    unsigned rate = 0, channels = 0;
    snd_pcm_hw_params_get_rate(hw, &rate, nullptr);
    snd_pcm_hw_params_get_channels(hw, &channels);
    std::printf("granted rate %u channels %u period %lu buffer %lu\n", rate, channels,
                static_cast<unsigned long>(s.period), static_cast<unsigned long>(s.buffer));

    if (dir == SND_PCM_STREAM_PLAYBACK || o.free) {
        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca(&sw);
        snd_pcm_sw_params_current(s.pcm, sw);
        if (dir == SND_PCM_STREAM_PLAYBACK &&
            (err = snd_pcm_sw_params_set_start_threshold(s.pcm, sw, s.buffer)) < 0)
            Refused("start threshold", err);
        if (o.free) {
            snd_pcm_uframes_t boundary = 0;
            snd_pcm_sw_params_get_boundary(sw, &boundary);
            if ((err = snd_pcm_sw_params_set_stop_threshold(s.pcm, sw, boundary)) < 0) Refused("stop threshold", err);
            if (dir == SND_PCM_STREAM_PLAYBACK &&
                ((err = snd_pcm_sw_params_set_silence_threshold(s.pcm, sw, 0)) < 0 ||
                 (err = snd_pcm_sw_params_set_silence_size(s.pcm, sw, boundary)) < 0))
                Refused("silence", err);
        }
        if ((err = snd_pcm_sw_params(s.pcm, sw)) < 0) Refused("sw_params", err);
    }
    s.sampleBytes = static_cast<size_t>(snd_pcm_format_physical_width(o.format) / 8);
    s.frameBytes = s.sampleBytes * o.channels;
    return s;
}

// Moves `n` interleaved frames at `data` with one read or write call; for the
// non-interleaved access through per-channel buffers.
snd_pcm_sframes_t Transfer(const Options& o, const Stream& s, unsigned char* data, snd_pcm_uframes_t n,
                           std::vector<std::vector<unsigned char>>* planes) {
    const bool play = o.mode == "play";
    if (o.interleaved) return play ? snd_pcm_writei(s.pcm, data, n) : snd_pcm_readi(s.pcm, data, n);
    std::vector<void*> ptrs(o.channels);
    for (unsigned c = 0; c < o.channels; ++c) {
        (*planes)[c].resize(n * s.sampleBytes);
        ptrs[c] = (*planes)[c].data();
        if (play)
            for (snd_pcm_uframes_t f = 0; f < n; ++f)
                std::memcpy(&(*planes)[c][f * s.sampleBytes], data + f * s.frameBytes + c * s.sampleBytes,
                            s.sampleBytes);
    }
    const snd_pcm_sframes_t r = play ? snd_pcm_writen(s.pcm, ptrs.data(), n) : snd_pcm_readn(s.pcm, ptrs.data(), n);
    if (!play && r > 0)
        for (unsigned c = 0; c < o.channels; ++c)
            for (snd_pcm_sframes_t f = 0; f < r; ++f)
                std::memcpy(data + f * s.frameBytes + c * s.sampleBytes, &(*planes)[c][f * s.sampleBytes],
                            s.sampleBytes);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    Stream s = Setup(o);
    if (o.mode == "setup") {
        snd_pcm_close(s.pcm);
        return 0;
    }
    const bool play = o.mode == "play";
    std::vector<unsigned char> source = play ? ReadFile(o.file) : std::vector<unsigned char>();
    const long long frames = o.frames >= 0 ? o.frames : static_cast<long long>(source.size() / s.frameBytes);
    std::vector<unsigned char> data(static_cast<size_t>(frames) * s.frameBytes, 0);
    if (play) std::memcpy(data.data(), source.data(), std::min(source.size(), data.size()));

    std::FILE* out = nullptr;
    if (!play) {
        out = std::fopen(o.file.c_str(), "wb");
        if (!out) Usage("cannot write the record file");
    }
    std::vector<std::vector<unsigned char>> planes(o.channels);
    long long moved = 0, xruns = 0, maxAvail = 0;
    bool slept = false, behind = false;
    for (int run = 0; run < o.runs; ++run) {
        long long done = 0;
        while (done < frames) {
            if (!slept && o.sleepAt >= 0 && moved >= o.sleepAt) {
                SleepMs(o.sleepMs);
                slept = true;
            }
            if (o.free) {
                const snd_pcm_sframes_t avail = snd_pcm_avail_update(s.pcm);
                maxAvail = std::max<long long>(maxAvail, avail);
                const bool over = avail > static_cast<snd_pcm_sframes_t>(s.buffer);
                if (!o.forward && over && !behind) std::printf("behind %lld\n", done);
                behind = over;
                if (o.forward && avail > static_cast<snd_pcm_sframes_t>(s.buffer)) {
                    const long long want = std::min<long long>(
                        static_cast<long long>(avail - s.buffer + s.period), frames - done);
                    const snd_pcm_sframes_t r = snd_pcm_forward(s.pcm, static_cast<snd_pcm_uframes_t>(want));
                    if (r < 0) {
                        std::fprintf(stderr, "forward: %s\n", snd_strerror(static_cast<int>(r)));
                        return 5;
                    }
                    std::printf("skip %lld %ld\n", done, static_cast<long>(r));
                    done += r;
                    continue;
                }
            }
            const snd_pcm_uframes_t n = static_cast<snd_pcm_uframes_t>(
                std::min<long long>(static_cast<long long>(s.period), frames - done));
            const snd_pcm_sframes_t r = Transfer(o, s, data.data() + done * s.frameBytes, n, &planes);
            if (r == -EPIPE) {
                ++xruns;
                snd_pcm_prepare(s.pcm);
                continue;
            }
            if (r < 0) {
                std::fprintf(stderr, "transfer: %s\n", snd_strerror(static_cast<int>(r)));
                return 5;
            }
            done += r;
            moved += r;
        }
        if (play) snd_pcm_drain(s.pcm);
        else snd_pcm_drop(s.pcm);
        snd_pcm_prepare(s.pcm);
        if (out) std::fwrite(data.data(), 1, data.size(), out);
    }
    if (out) std::fclose(out);
    std::printf("moved %lld xruns %lld max_avail %lld\n", moved, xruns, maxAvail);
    snd_pcm_close(s.pcm);
    return 0;
}
