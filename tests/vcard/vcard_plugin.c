/* vcard_plugin.c: "tdcard", a virtual sound card for the tests and benchmarks,
 * as an ALSA external I/O plugin (libasound_module_pcm_tdcard.so).
 *
 * What it plays goes to a file, what it captures comes from a file or from a
 * ramp that encodes device time, and in its clocked mode its hardware pointer
 * follows CLOCK_MONOTONIC at the stream's rate, so a program that falls behind
 * gets a real xrun from alsa-lib. It counts the xruns it caused and writes the
 * counts to a log when the stream is closed.
 *
 * Configuration, in the .asoundrc of the test's HOME:
 *
 *   pcm_type.tdcard { lib "/abs/path/libasound_module_pcm_tdcard.so" }
 *   pcm.card {
 *       type tdcard
 *       channels 8                    the one channel count offered (2)
 *       rates "44100,48000"           the rates offered: a list or one number (48000)
 *       access "both"                 interleaved, noninterleaved or both (both);
 *                                     read/write access only, no mmap
 *       formats "S24_3LE,S16_LE"      any of S16_LE S24_3LE S24_LE S32_LE
 *                                     FLOAT_LE FLOAT64_LE (S24_3LE)
 *       period_min 16                 period size limits in frames (16, 4096)
 *       period_max 4096
 *       buffer_min 32                 buffer size limits in frames
 *       buffer_max 65536              (period_min * periods_min, 65536)
 *       periods_min 2                 periods per buffer (2, 1024)
 *       periods_max 1024
 *       playback_file "/abs/out.raw"  what the card plays (none: dropped)
 *       playback_append 0             1: keep what earlier streams wrote there;
 *                                     0: the file is emptied when a playback
 *                                     stream opens (0)
 *       capture_file "/abs/in.raw"    what the card captures (none: silence)
 *       capture_ramp 0                1: capture the device-time ramp instead (0)
 *       loopback_delay 100            capture what this card's playback played
 *                                     that many frames of device time earlier
 *                                     (none: no loopback)
 *       clocked 1                     1: real time; 0: as fast as the program goes (1)
 *       xrun_log "/abs/xruns.log"     where the xrun counts go (none: not written)
 *       stall_after 96000             clocked: the device stops at this device frame (0: never)
 *       stall_unplug 0                1: it stops as an unplugged interface does (0)
 *       drain_waits 0                 1: its drain waits as PipeWire's can, however
 *                                     the stream was opened: 20 s (0)
 *       runs_free 1                   0: every xrun stops the stream, whatever the
 *                                     stop threshold, as the I/O plugins of sound
 *                                     servers do (1)
 *   }
 *
 * Lists (rates, formats) are strings with commas or spaces between the items,
 * or configuration arrays such as rates [ 44100 48000 ].
 *
 * Period and buffer limits are frames. The I/O plugin layer takes them as
 * bytes, so when the offered formats differ in frame size the byte range used
 * is the one that keeps every format inside its frame limits: exact for one
 * frame size, a little narrower than asked for the other formats.
 *
 * Files hold raw interleaved frames in the stream's negotiated format and
 * channel count, whatever the access: for S24_3LE, 3 bytes a sample, channel
 * after channel within each frame.
 *
 * Device time: each stream counts device frames from 0 at its first start
 * after hw_params. In the clocked mode device time runs with the clock from
 * then on, stopped or not, as the signal at a real converter does; frames that
 * go by while the stream is stopped or in an xrun are never seen. Unclocked,
 * device time moves only with the frames the program transfers, so a capture
 * goes on where the previous run's reads ended.
 *
 * Playback: the playback file receives exactly the frames the device played,
 * in order, appended as the pointer passes them. Frames written but not yet
 * played when the stream is dropped are not played; drain plays them. An
 * underrun adds nothing: the device stops, as real hardware does (unless the
 * stream is free-running, below).
 *
 * Capture: frame f of device time is frame f of the capture file (silence past
 * its end), or with capture_ramp the value (f mod M) + 1 on every channel,
 * where M = 2^(w-1) - 1 for the format's sample width w (16 for S16_LE, 24 for
 * S24_3LE and S24_LE, 32 for S32_LE). The float formats carry the 24-bit
 * ramp as value / 2^23. The ramp is never zero, so silence is
 * told apart from it, and a jump in it shows where frames were lost.
 *
 * Loopback (clocked only): the two streams of one card (the same PCM name in
 * one process) share one device clock, from the first start of either, and
 * capture frame f is the frame playback played at device frame f - D, or
 * silence where it played none. Playback keeps what it played, by device
 * frame, for the capture to find.
 *
 * Xruns (clocked only): as in the kernel, a stream is in xrun once the room
 * the application has reaches the stop threshold (the buffer size unless the
 * application's software parameters say otherwise): a playback buffer played
 * empty, a capture buffer filled up. The pointer then returns -EPIPE, which
 * alsa-lib's I/O plugin layer turns into the XRUN state and -EPIPE from the
 * next read or write; the plugin itself never stops counting time.
 *
 * Free-running streams (clocked only): with a stop threshold at or above the
 * boundary (the kernel's free-running stream; decided when a run starts) the
 * device never stops. The pointer is device frames since the run's start,
 * without a clamp and in boundary range (SND_PCM_IOPLUG_FLAG_BOUNDARY_WA), so
 * alsa-lib's avail exceeds the buffer size by the frames that went by: the
 * application sees them in snd_pcm_avail_update and jumps over them with
 * snd_pcm_forward, which moves only its own pointer (and, unlike the
 * kernel's, by whatever is asked: the I/O plugin layer does not hold it to
 * the forwardable frames).
 * - Playback plays each buffer position as the clock passes it and silences
 *   it (the kernel's silence fill), so a position not written in time, or
 *   jumped over, plays silence, never a frame of the previous lap. A frame
 *   written for a position already played is dropped and counted late. A
 *   drain ends at the last written frame. Within a run the playback file's
 *   frames keep device time, underruns included; runs follow one another in
 *   the file, as in every mode.
 * - Capture: a frame read at a position older than a buffer behind the
 *   device was overwritten: it reads as the later frame that took its place
 *   in the buffer (wrong audio, as on real hardware) and is counted stale;
 *   every other frame is that device frame's, as above.
 * - An xrun is an episode: an underrun from when the clock passes the
 *   application's pointer until the application is ahead again, an overrun
 *   from when it falls more than a buffer behind until it is within the
 *   buffer again. Each counts once.
 *
 * Xrun log: when a stream is closed one line is appended,
 * "playback_xruns N" or "capture_xruns N", and after a stream that ran
 * free-running a second, "playback_late N" or "capture_stale N" (frames
 * written too late, or read after they were overwritten); the file is never
 * truncated, so a test sums the lines of one key.
 *
 * Poll: clocked streams poll a timerfd that ticks once a period from the
 * start; unclocked streams poll an eventfd that is always readable.
 *
 * Stall (clocked only): once a stream's device time reaches stall_after, its
 * pointer never moves again and its timer stops, as when the server behind a
 * plugin goes away: nothing more is played or captured, for good (prepare
 * does not bring it back). With stall_unplug 1 the stream goes to the
 * DISCONNECTED state as well, as an interface pulled out: transfers and
 * waits fail with -ENODEV and it can no longer be prepared.
 */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

enum { kMaxRates = 32, kMaxFormats = 6, kScratchFrames = 1024 };

struct card;

/* What the two streams of one loopback card share, found by the card's name.
 * Lock order: a stream's lock, then g_cards_lock, then the playback stream's
 * lock, then `lock`. */
struct shared_card {
    char *name;
    int refs;
    struct card *playback;       /* the card's open playback stream; under g_cards_lock */
    pthread_mutex_t lock;        /* everything below */
    int have_origin;
    struct timespec origin;      /* device frame 0 of both streams */
    unsigned char *history;      /* what playback played, by device frame modulo history_cap */
    uint64_t history_cap;        /* frames */
    unsigned frame_bytes;
    snd_pcm_format_t format;
    uint64_t history_end;        /* the device frame after the last one played */
    struct shared_card *next;
};

static pthread_mutex_t g_cards_lock = PTHREAD_MUTEX_INITIALIZER;
static struct shared_card *g_cards;

struct card {
    snd_pcm_ioplug_t io;

    /* configuration */
    unsigned channels;
    unsigned rates[kMaxRates];
    unsigned n_rates;
    unsigned accesses[2];
    unsigned n_accesses;
    unsigned formats[kMaxFormats];
    unsigned n_formats;
    unsigned period_min, period_max, buffer_min, buffer_max, periods_min, periods_max;
    int clocked;
    int ramp;
    int loopback;                /* capture returns this card's playback, `delay` frames later */
    unsigned delay;
    struct shared_card *shared;  /* loopback: the clock and the playback history of the card */
    int append;
    char *playback_path;
    char *capture_path;
    char *xrun_log;
    uint64_t stall_after;        /* device frame where the device stops for good; 0: never */
    int stall_unplug;            /* … and is gone as an unplugged interface */
    int never_free;              /* every xrun stops the stream, whatever the stop threshold */
    int drain_waits;             /* its drain waits as PipeWire's does (card_drain) */
    snd_pcm_ioplug_callback_t callbacks;   /* card_callbacks, with card_drain when drain_waits */
    int stalled;
    int data_fd;                 /* the playback or capture file, -1 when none */
    int opened;                  /* open succeeded: its close is logged */

    pthread_mutex_t lock;        /* everything below; poll_revents runs outside alsa-lib's lock */

    /* from hw_params and sw_params */
    snd_pcm_format_t format;
    unsigned frame_bytes;
    unsigned rate;
    snd_pcm_uframes_t buffer_size, period_size, boundary, stop_threshold, avail_min;
    unsigned char *frames;       /* playback: the buffer, interleaved; capture: scratch frames */
    snd_pcm_uframes_t frames_cap;
    snd_pcm_channel_area_t *areas;   /* interleaved areas over `frames` */

    /* the current run */
    int running;
    int in_xrun;
    int free_run;                /* this run is free-running: it never stops on its own */
    int was_free;                /* some run of this stream was: its log has the extra line */
    int lapse;                   /* free-running: an underrun or overrun is under way */
    uint64_t hw;                 /* frames the device moved since prepare */
    uint64_t shift;              /* capture frames dropped past a full buffer without a stop */
    uint64_t run_origin;         /* device frame of buffer position 0 in this run */
    uint64_t next_origin;        /* unclocked: device frame where the next run starts */
    uint64_t appl_seen;          /* the application's position after the last transfer */
    struct timespec started, first_start;
    int have_first;
    uint64_t played;             /* frames appended to the playback file since the first start */
    unsigned long xruns;
    unsigned long lost;          /* free-running: frames written too late, or read after they were overwritten */
};

/* ---- time ---- */

static struct timespec now_mono(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

static int64_t ns_between(struct timespec a, struct timespec b) {
    return (int64_t)(b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
}

static uint64_t frames_between(const struct card *c, struct timespec a, struct timespec b) {
    const int64_t ns = ns_between(a, b);
    if (ns <= 0) return 0;
    return (uint64_t)((unsigned __int128)ns * c->rate / 1000000000u);
}

static void arm_timer(struct card *c) {
    if (!c->clocked || c->stalled) return;
    /* Rounded up, so a tick never comes before its period is complete. */
    const uint64_t period_ns =
        (uint64_t)(((unsigned __int128)c->period_size * 1000000000u + c->rate - 1) / c->rate);
    struct itimerspec it;
    it.it_interval.tv_sec = (time_t)(period_ns / 1000000000u);
    it.it_interval.tv_nsec = (long)(period_ns % 1000000000u);
    it.it_value = c->started;
    it.it_value.tv_sec += it.it_interval.tv_sec;
    it.it_value.tv_nsec += it.it_interval.tv_nsec;
    if (it.it_value.tv_nsec >= 1000000000L) {
        it.it_value.tv_nsec -= 1000000000L;
        it.it_value.tv_sec += 1;
    }
    timerfd_settime(c->io.poll_fd, TFD_TIMER_ABSTIME, &it, NULL);
}

static void disarm_timer(struct card *c) {
    if (!c->clocked) return;
    struct itimerspec it;
    memset(&it, 0, sizeof it);
    timerfd_settime(c->io.poll_fd, 0, &it, NULL);
}

/* Device frames of the current run so far (clocked). A loopback card counts
 * them on the clock both its streams share, so that a frame's number is the
 * same in either. */
static uint64_t elapsed_frames(const struct card *c) {
    if (!c->shared) return frames_between(c, c->started, now_mono());
    const uint64_t now = frames_between(c, c->shared->origin, now_mono());
    return now > c->run_origin ? now - c->run_origin : 0;
}

/* ---- the loopback's history ---- */

/* Playback played `n` frames at device frame `t`: the history keeps them
 * (and silence for any device frames it skipped since the last). */
static void history_put(struct card *c, uint64_t t, const unsigned char *p, uint64_t n) {
    struct shared_card *s = c->shared;
    if (!s) return;
    pthread_mutex_lock(&s->lock);
    if (s->history && s->frame_bytes == c->frame_bytes) {
        const unsigned fb = s->frame_bytes;
        if (t > s->history_end) {
            uint64_t gap = t - s->history_end;
            if (gap > s->history_cap) gap = s->history_cap;
            for (uint64_t g = t - gap; g < t; ++g) memset(s->history + (g % s->history_cap) * fb, 0, fb);
        }
        for (uint64_t i = 0; i < n;) {
            const uint64_t at = (t + i) % s->history_cap;
            uint64_t m = n - i;
            if (m > s->history_cap - at) m = s->history_cap - at;
            memcpy(s->history + at * fb, p + i * fb, m * fb);
            i += m;
        }
        if (t + n > s->history_end) s->history_end = t + n;
    }
    pthread_mutex_unlock(&s->lock);
}

/* `n` frames of what playback played from device frame `t` (which may lie
 * before frame 0) into `out`, silence where it played nothing. */
static void history_get(struct card *c, int64_t t, unsigned char *out, uint64_t n) {
    struct shared_card *s = c->shared;
    const unsigned fb = c->frame_bytes;
    memset(out, 0, n * fb);
    pthread_mutex_lock(&s->lock);
    if (s->history && s->frame_bytes == fb && s->format == c->format) {
        const int64_t end = (int64_t)s->history_end;
        const int64_t oldest = end - (int64_t)s->history_cap;
        for (uint64_t i = 0; i < n; ++i) {
            const int64_t g = t + (int64_t)i;
            if (g < 0 || g < oldest || g >= end) continue;
            memcpy(out + i * fb, s->history + ((uint64_t)g % s->history_cap) * fb, fb);
        }
    }
    pthread_mutex_unlock(&s->lock);
}

static snd_pcm_sframes_t advance(struct card *c, int stopping);

/* The card's playback brought to the present, so that the history holds
 * everything played up to now. */
static void catch_up_playback(struct card *c) {
    pthread_mutex_lock(&g_cards_lock);
    struct card *pb = c->shared->playback;
    if (pb) {
        pthread_mutex_lock(&pb->lock);
        advance(pb, 0);
        pthread_mutex_unlock(&pb->lock);
    }
    pthread_mutex_unlock(&g_cards_lock);
}

/* ---- frames ---- */

static void write_all(int fd, const unsigned char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            SNDERR("tdcard: the playback file could not be written: %s", strerror(errno));
            return;
        }
        p += w;
        n -= (size_t)w;
    }
}

/* Plays buffer positions [hw, to): their frames go to the playback file. A
 * free-running device silences each frame once played, so a position the
 * application does not write in time plays silence on the next lap. */
static void play_until(struct card *c, uint64_t to) {
    while (c->hw < to) {
        const uint64_t at = c->hw % c->buffer_size;
        uint64_t n = to - c->hw;
        if (n > c->buffer_size - at) n = c->buffer_size - at;
        unsigned char *p = c->frames + at * c->frame_bytes;
        if (c->data_fd >= 0) write_all(c->data_fd, p, n * c->frame_bytes);
        history_put(c, c->run_origin + c->hw, p, n);
        if (c->free_run) memset(p, 0, n * c->frame_bytes);
        c->hw += n;
        c->played += n;
    }
}

static int is_float(snd_pcm_format_t format) {
    return format == SND_PCM_FORMAT_FLOAT_LE || format == SND_PCM_FORMAT_FLOAT64_LE;
}

/* Stores the positive value v as one sample of the format at p (a float
 * format as v / 2^23, exact for every 24-bit v). */
static void store_sample(unsigned char *p, snd_pcm_format_t format, uint32_t v) {
    const int bytes = snd_pcm_format_physical_width(format) / 8;
    uint64_t u = v;
    if (format == SND_PCM_FORMAT_FLOAT_LE) {
        const float x = (float)v / 8388608.0f;
        uint32_t b;
        memcpy(&b, &x, sizeof b);
        u = b;
    } else if (format == SND_PCM_FORMAT_FLOAT64_LE) {
        const double x = (double)v / 8388608.0;
        memcpy(&u, &x, sizeof u);
    }
    for (int i = 0; i < bytes; ++i) p[i] = (unsigned char)(u >> (8 * i));
}

static uint32_t ramp_value(snd_pcm_format_t format, uint64_t f) {
    const int width = is_float(format) ? 24 : snd_pcm_format_width(format);
    const uint64_t m = (UINT64_C(1) << (width - 1)) - 1;
    return (uint32_t)(f % m + 1);
}

/* Fills `n` scratch frames with device frames from `f` on. */
static void capture_frames(struct card *c, uint64_t f, snd_pcm_uframes_t n) {
    const size_t want = (size_t)n * c->frame_bytes;
    size_t got = 0;
    if (c->loopback) {
        catch_up_playback(c);
        history_get(c, (int64_t)f - (int64_t)c->delay, c->frames, n);
        return;
    }
    if (c->ramp) {
        const unsigned sample_bytes = c->frame_bytes / c->channels;
        for (snd_pcm_uframes_t i = 0; i < n; ++i) {
            const uint32_t v = ramp_value(c->format, f + i);
            for (unsigned ch = 0; ch < c->channels; ++ch)
                store_sample(c->frames + i * c->frame_bytes + ch * sample_bytes, c->format, v);
        }
        return;
    }
    if (c->data_fd >= 0) {
        const off_t at = (off_t)(f * c->frame_bytes);
        while (got < want) {
            const ssize_t r = pread(c->data_fd, c->frames + got, want - got, at + (off_t)got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += (size_t)r;
        }
    }
    /* Past the end of the file (or a partial frame at its end): silence. */
    got -= got % c->frame_bytes;
    memset(c->frames + got, 0, want - got);
}

/* ---- the pointer ---- */

/* The kernel's free-running stream: a stop threshold at the boundary means no
 * xrun ever stops it. Decided when a run starts. */
static int free_running(const struct card *c) {
    return c->clocked && !c->never_free && c->stop_threshold >= c->boundary;
}

static snd_pcm_sframes_t report(const struct card *c) {
    return (snd_pcm_sframes_t)(c->hw % c->boundary);
}

static snd_pcm_sframes_t enter_xrun(struct card *c) {
    c->in_xrun = 1;
    ++c->xruns;
    return -EPIPE;
}

/* Frames of this run the clock has reached. A card told to stall stops at
 * device frame stall_after, for good. */
static uint64_t run_clock(struct card *c) {
    uint64_t t = elapsed_frames(c);
    if (!c->stall_after || c->run_origin + t < c->stall_after) return t;
    if (!c->stalled) {
        c->stalled = 1;
        disarm_timer(c);
    }
    if (c->stall_unplug) snd_pcm_ioplug_set_state(&c->io, SND_PCM_STATE_DISCONNECTED);
    return c->stall_after > c->run_origin ? c->stall_after - c->run_origin : 0;
}

/* A free-running stream in the present: the device is wherever the clock
 * says, however far the application is behind. Playback plays what is due (the
 * silence of frames not written in time too), except that a drain ends at the
 * last written frame; capture overwrites the oldest frames. An underrun lasts
 * while the clock is past the application's pointer, an overrun while the
 * application is more than a buffer behind; each counts once. */
static void advance_free(struct card *c, int stopping) {
    snd_pcm_ioplug_t *io = &c->io;
    const uint64_t appl = io->appl_ptr;
    const uint64_t clock = run_clock(c);
    const int draining = io->state == SND_PCM_STATE_DRAINING;
    int behind, caught_up;
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        play_until(c, draining && clock > appl ? appl : clock);
        behind = c->hw > appl;
        caught_up = appl > c->hw;
    } else {
        if (clock > c->hw) c->hw = clock;
        behind = c->hw > appl + c->buffer_size;
        caught_up = !behind;
    }
    if (stopping || draining) return;
    if (!c->lapse && behind) {
        c->lapse = 1;
        ++c->xruns;
    } else if (c->lapse && caught_up) {
        c->lapse = 0;
    }
}

/* Moves the device to the present: the clock's position, or for an unclocked
 * card as far as the application allows. `stopping` for a stop, which takes
 * what is due without calling it an xrun. Returns the pointer or -EPIPE. */
static snd_pcm_sframes_t advance(struct card *c, int stopping) {
    snd_pcm_ioplug_t *io = &c->io;
    if (c->in_xrun) return -EPIPE;
    if (!c->running) return report(c);
    if (c->free_run) {
        advance_free(c, stopping);
        return report(c);
    }
    const int may_xrun = c->clocked && !stopping && io->state != SND_PCM_STATE_DRAINING;
    const uint64_t appl = io->appl_ptr;
    const uint64_t elapsed = c->clocked ? run_clock(c) : 0;
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        const uint64_t target = c->clocked ? elapsed : appl;
        /* Never past what was written: a device with an empty buffer plays nothing. */
        play_until(c, target < appl ? target : appl);
        const int64_t avail = (int64_t)c->buffer_size + (int64_t)target - (int64_t)appl;
        if (may_xrun && avail >= (int64_t)c->stop_threshold) return enter_xrun(c);
    } else {
        const uint64_t full = appl + c->buffer_size;
        uint64_t target = c->clocked ? elapsed - c->shift : full;
        const int64_t avail = (int64_t)target - (int64_t)appl;
        if (may_xrun && avail >= (int64_t)c->stop_threshold) {
            c->hw = target < full ? target : full;
            return enter_xrun(c);
        }
        if (target > full) {
            /* No stop asked for: the frames that found the buffer full are lost. */
            c->shift += target - full;
            target = full;
        }
        c->hw = target;
    }
    return report(c);
}

/* The frames the application may move now. */
static snd_pcm_uframes_t room(const struct card *c) {
    const uint64_t appl = c->io.appl_ptr;
    if (c->io.stream == SND_PCM_STREAM_PLAYBACK) return c->buffer_size - (snd_pcm_uframes_t)(appl - c->hw);
    return (snd_pcm_uframes_t)(c->hw - appl);
}

static void end_run(struct card *c) {
    if (!c->running) return;
    c->running = 0;
    disarm_timer(c);
    c->next_origin = c->run_origin + c->shift + c->appl_seen;
}

/* ---- callbacks ---- */

static int card_start(snd_pcm_ioplug_t *io) {
    struct card *c = io->private_data;
    pthread_mutex_lock(&c->lock);
    c->started = now_mono();
    if (!c->have_first) {
        c->first_start = c->started;
        c->have_first = 1;
        c->played = 0;
    }
    if (c->shared) {
        /* One clock for both streams: device frames count from the first
         * start of either, on one grid. */
        pthread_mutex_lock(&c->shared->lock);
        if (!c->shared->have_origin) {
            c->shared->origin = c->started;
            c->shared->have_origin = 1;
        }
        pthread_mutex_unlock(&c->shared->lock);
        c->run_origin = frames_between(c, c->shared->origin, c->started);
    } else {
        c->run_origin = c->clocked ? frames_between(c, c->first_start, c->started) : c->next_origin;
    }
    c->shift = 0;
    c->in_xrun = 0;
    c->free_run = free_running(c);
    c->was_free |= c->free_run;
    c->lapse = 0;
    c->running = 1;
    arm_timer(c);
    pthread_mutex_unlock(&c->lock);
    return 0;
}

static int card_stop(snd_pcm_ioplug_t *io) {
    struct card *c = io->private_data;
    pthread_mutex_lock(&c->lock);
    advance(c, 1);
    end_run(c);
    pthread_mutex_unlock(&c->lock);
    return 0;
}

static snd_pcm_sframes_t card_pointer(snd_pcm_ioplug_t *io) {
    struct card *c = io->private_data;
    pthread_mutex_lock(&c->lock);
    const snd_pcm_sframes_t r = advance(c, 0);
    pthread_mutex_unlock(&c->lock);
    return r;
}

static snd_pcm_sframes_t card_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    struct card *c = io->private_data;
    pthread_mutex_lock(&c->lock);
    const uint64_t pos = io->appl_ptr;
    /* Only a free-running device gets ahead of the application: positions
     * before `played_to` were played already, those before `oldest` were
     * captured over. */
    const uint64_t played_to = c->hw;
    const uint64_t oldest = c->hw > c->buffer_size ? c->hw - c->buffer_size : 0;
    snd_pcm_uframes_t done = 0;
    while (done < size) {
        snd_pcm_uframes_t n = size - done;
        const uint64_t p = pos + done;
        if (io->stream == SND_PCM_STREAM_PLAYBACK) {
            const snd_pcm_uframes_t at = (snd_pcm_uframes_t)(p % c->buffer_size);
            if (n > c->buffer_size - at) n = c->buffer_size - at;
            if (p < played_to) {
                if (n > played_to - p) n = (snd_pcm_uframes_t)(played_to - p);
                c->lost += n;   /* too late: never played */
            } else {
                snd_pcm_areas_copy(c->areas, at, areas, offset + done, c->channels, n, c->format);
            }
        } else {
            if (n > c->frames_cap) n = c->frames_cap;
            if (p < oldest) {
                /* Overwritten before it was read: the buffer slot holds the
                 * frame of a later lap, as real hardware's would. */
                n = 1;
                const uint64_t laps = (oldest - p + c->buffer_size - 1) / c->buffer_size;
                capture_frames(c, c->run_origin + c->shift + p + laps * c->buffer_size, 1);
                c->lost += 1;
            } else {
                capture_frames(c, c->run_origin + c->shift + p, n);
            }
            snd_pcm_areas_copy(areas, offset + done, c->areas, 0, c->channels, n, c->format);
        }
        done += n;
    }
    c->appl_seen = pos + size;
    pthread_mutex_unlock(&c->lock);
    return (snd_pcm_sframes_t)size;
}

static int card_prepare(snd_pcm_ioplug_t *io) {
    struct card *c = io->private_data;
    pthread_mutex_lock(&c->lock);
    end_run(c);
    c->hw = 0;
    c->shift = 0;
    c->in_xrun = 0;
    c->appl_seen = 0;
    /* Nothing of a dropped run may play when a free-running device runs dry. */
    if (free_running(c) && io->stream == SND_PCM_STREAM_PLAYBACK) memset(c->frames, 0, c->frames_cap * c->frame_bytes);
    pthread_mutex_unlock(&c->lock);
    return 0;
}

static int card_hw_params(snd_pcm_ioplug_t *io, snd_pcm_hw_params_t *params) {
    struct card *c = io->private_data;
    (void)params;
    pthread_mutex_lock(&c->lock);
    c->format = io->format;
    c->rate = io->rate;
    c->buffer_size = io->buffer_size;
    c->period_size = io->period_size;
    c->frame_bytes = io->channels * (unsigned)snd_pcm_format_physical_width(io->format) / 8;
    c->stop_threshold = io->buffer_size;
    c->avail_min = io->period_size;
    /* alsa-lib's own boundary, until the software parameters give it. */
    c->boundary = io->buffer_size;
    while (c->boundary * 2 <= LONG_MAX - io->buffer_size) c->boundary *= 2;
    c->frames_cap = io->stream == SND_PCM_STREAM_PLAYBACK ? io->buffer_size : kScratchFrames;
    free(c->frames);
    free(c->areas);
    c->frames = calloc(c->frames_cap, c->frame_bytes);
    c->areas = calloc(io->channels, sizeof *c->areas);
    int err = 0;
    if (!c->frames || !c->areas) {
        err = -ENOMEM;
    } else {
        const unsigned sample_bits = (unsigned)snd_pcm_format_physical_width(io->format);
        for (unsigned ch = 0; ch < io->channels; ++ch) {
            c->areas[ch].addr = c->frames;
            c->areas[ch].first = ch * sample_bits;
            c->areas[ch].step = c->frame_bytes * 8;
        }
    }
    c->have_first = 0;
    c->next_origin = 0;
    if (err == 0 && c->shared && io->stream == SND_PCM_STREAM_PLAYBACK) {
        /* Room for what a capture up to a whole buffer behind may ask for. */
        struct shared_card *s = c->shared;
        pthread_mutex_lock(&s->lock);
        free(s->history);
        s->history_cap = (uint64_t)c->buffer_max + c->delay + 8192;
        s->history = calloc(s->history_cap, c->frame_bytes);
        s->frame_bytes = c->frame_bytes;
        s->format = c->format;
        s->history_end = 0;
        if (!s->history) err = -ENOMEM;
        pthread_mutex_unlock(&s->lock);
    }
    pthread_mutex_unlock(&c->lock);
    return err;
}

static int card_sw_params(snd_pcm_ioplug_t *io, snd_pcm_sw_params_t *params) {
    struct card *c = io->private_data;
    snd_pcm_uframes_t v;
    pthread_mutex_lock(&c->lock);
    if (snd_pcm_sw_params_get_stop_threshold(params, &v) == 0) c->stop_threshold = v;
    /* A card that cannot run free stops at a full buffer whatever it is told. */
    if (c->never_free && c->stop_threshold > c->buffer_size) c->stop_threshold = c->buffer_size;
    if (snd_pcm_sw_params_get_avail_min(params, &v) == 0) c->avail_min = v ? v : 1;
    if (snd_pcm_sw_params_get_boundary(params, &v) == 0 && v) c->boundary = v;
    pthread_mutex_unlock(&c->lock);
    return 0;
}

static int card_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds,
                             unsigned short *revents) {
    struct card *c = io->private_data;
    *revents = 0;
    if (nfds < 1) return -EINVAL;
    if (c->clocked && (pfd[0].revents & POLLIN)) {
        uint64_t ticks;
        (void)!read(io->poll_fd, &ticks, sizeof ticks);
    }
    const unsigned short ready = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
    pthread_mutex_lock(&c->lock);
    if (io->state == SND_PCM_STATE_XRUN || io->state == SND_PCM_STATE_DISCONNECTED) {
        *revents = POLLERR;
    } else if (advance(c, 0) < 0) {
        /* Wake the application: its next transfer meets the xrun. */
        *revents = ready;
    } else if (room(c) >= c->avail_min) {
        *revents = ready;
    }
    pthread_mutex_unlock(&c->lock);
    return 0;
}

static void append_xrun_log(const struct card *c) {
    if (!c->xrun_log || !c->opened) return;
    const int fd = open(c->xrun_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        SNDERR("tdcard: cannot open the xrun log %s: %s", c->xrun_log, strerror(errno));
        return;
    }
    const int playback = c->io.stream == SND_PCM_STREAM_PLAYBACK;
    char line[128];
    int n = snprintf(line, sizeof line, "%s_xruns %lu\n", playback ? "playback" : "capture", c->xruns);
    if (c->was_free)
        n += snprintf(line + n, sizeof line - (size_t)n, "%s %lu\n", playback ? "playback_late" : "capture_stale",
                      c->lost);
    write_all(fd, (const unsigned char *)line, (size_t)n);
    close(fd);
}

/* The shared part of the loopback card `name`, made by its first stream. */
static struct shared_card *attach_shared(const char *name) {
    pthread_mutex_lock(&g_cards_lock);
    struct shared_card *s = g_cards;
    while (s && strcmp(s->name, name) != 0) s = s->next;
    if (!s) {
        s = calloc(1, sizeof *s);
        if (s) s->name = strdup(name);
        if (s && !s->name) {
            free(s);
            s = NULL;
        }
        if (s) {
            pthread_mutex_init(&s->lock, NULL);
            s->next = g_cards;
            g_cards = s;
        }
    }
    if (s) ++s->refs;
    pthread_mutex_unlock(&g_cards_lock);
    return s;
}

static void detach_shared(struct card *c) {
    struct shared_card *s = c->shared;
    if (!s) return;
    pthread_mutex_lock(&g_cards_lock);
    if (s->playback == c) s->playback = NULL;
    c->shared = NULL;
    if (--s->refs == 0) {
        struct shared_card **at = &g_cards;
        while (*at != s) at = &(*at)->next;
        *at = s->next;
        pthread_mutex_destroy(&s->lock);
        free(s->history);
        free(s->name);
        free(s);
    }
    pthread_mutex_unlock(&g_cards_lock);
}

static void free_card(struct card *c) {
    detach_shared(c);
    if (c->data_fd >= 0) close(c->data_fd);
    if (c->io.poll_fd >= 0) close(c->io.poll_fd);
    free(c->playback_path);
    free(c->capture_path);
    free(c->xrun_log);
    free(c->frames);
    free(c->areas);
    pthread_mutex_destroy(&c->lock);
    free(c);
}

static int card_close(snd_pcm_ioplug_t *io) {
    struct card *c = io->private_data;
    pthread_mutex_lock(&c->lock);
    end_run(c);
    append_xrun_log(c);
    pthread_mutex_unlock(&c->lock);
    free_card(c);
    return 0;
}

/* drain_waits 1: a drain of the plugin's own that waits however the stream
 * was opened, as PipeWire's does for a drain that never comes (a capture, a
 * graph that no longer runs the stream): here DRAIN_WAIT_S, then it gives up. */
#define DRAIN_WAIT_S 20
static int card_drain(snd_pcm_ioplug_t *io) {
    (void)io;
    sleep(DRAIN_WAIT_S);
    return 0;
}

static const snd_pcm_ioplug_callback_t card_callbacks = {
    .start = card_start,
    .stop = card_stop,
    .pointer = card_pointer,
    .transfer = card_transfer,
    .close = card_close,
    .hw_params = card_hw_params,
    .sw_params = card_sw_params,
    .prepare = card_prepare,
    .poll_revents = card_poll_revents,
};

/* ---- configuration ---- */

static int get_uint(snd_config_t *n, const char *id, unsigned *out) {
    char *s = NULL;
    if (snd_config_get_ascii(n, &s) < 0 || !s) {
        SNDERR("tdcard: %s needs a number", id);
        return -EINVAL;
    }
    char *end;
    errno = 0;
    const unsigned long v = strtoul(s, &end, 10);
    const int bad = errno != 0 || end == s || *end != '\0' || v > UINT_MAX;
    free(s);
    if (bad) {
        SNDERR("tdcard: %s needs a number", id);
        return -EINVAL;
    }
    *out = (unsigned)v;
    return 0;
}

static int get_path(snd_config_t *n, const char *id, char **out) {
    const char *s;
    if (snd_config_get_string(n, &s) < 0 || !*s) {
        SNDERR("tdcard: %s needs a file name", id);
        return -EINVAL;
    }
    free(*out);
    *out = strdup(s);
    return *out ? 0 : -ENOMEM;
}

typedef int (*item_fn)(struct card *c, const char *item);

/* Calls `fn` for each item of a list: a string with commas or spaces between
 * the items, or an array. */
static int for_each_item(struct card *c, snd_config_t *n, const char *id, item_fn fn) {
    if (snd_config_get_type(n) == SND_CONFIG_TYPE_COMPOUND) {
        snd_config_iterator_t i, next;
        snd_config_for_each(i, next, n) {
            char *s = NULL;
            if (snd_config_get_ascii(snd_config_iterator_entry(i), &s) < 0 || !s) {
                SNDERR("tdcard: bad item in %s", id);
                return -EINVAL;
            }
            const int err = fn(c, s);
            free(s);
            if (err < 0) return err;
        }
        return 0;
    }
    char *s = NULL;
    if (snd_config_get_ascii(n, &s) < 0 || !s) {
        SNDERR("tdcard: %s needs a list", id);
        return -EINVAL;
    }
    int err = 0;
    char *save = NULL;
    for (char *tok = strtok_r(s, ", \t", &save); tok && err == 0; tok = strtok_r(NULL, ", \t", &save))
        err = fn(c, tok);
    free(s);
    return err;
}

static int add_rate(struct card *c, const char *item) {
    char *end;
    const unsigned long v = strtoul(item, &end, 10);
    if (end == item || *end != '\0' || v == 0 || v > 1000000) {
        SNDERR("tdcard: bad rate %s", item);
        return -EINVAL;
    }
    if (c->n_rates == kMaxRates) {
        SNDERR("tdcard: at most %d rates", kMaxRates);
        return -EINVAL;
    }
    c->rates[c->n_rates++] = (unsigned)v;
    return 0;
}

static int add_format(struct card *c, const char *item) {
    const snd_pcm_format_t f = snd_pcm_format_value(item);
    if (f != SND_PCM_FORMAT_S16_LE && f != SND_PCM_FORMAT_S24_3LE && f != SND_PCM_FORMAT_S24_LE &&
        f != SND_PCM_FORMAT_S32_LE && !is_float(f)) {
        SNDERR("tdcard: format %s is not one of S16_LE S24_3LE S24_LE S32_LE FLOAT_LE FLOAT64_LE", item);
        return -EINVAL;
    }
    for (unsigned i = 0; i < c->n_formats; ++i)
        if (c->formats[i] == (unsigned)f) return 0;
    c->formats[c->n_formats++] = (unsigned)f;
    return 0;
}

static int set_access(struct card *c, const char *s) {
    c->n_accesses = 0;
    if (!strcmp(s, "interleaved") || !strcmp(s, "both")) c->accesses[c->n_accesses++] = SND_PCM_ACCESS_RW_INTERLEAVED;
    if (!strcmp(s, "noninterleaved") || !strcmp(s, "both"))
        c->accesses[c->n_accesses++] = SND_PCM_ACCESS_RW_NONINTERLEAVED;
    if (c->n_accesses == 0) {
        SNDERR("tdcard: access is interleaved, noninterleaved or both, not %s", s);
        return -EINVAL;
    }
    return 0;
}

static int parse_key(struct card *c, snd_config_t *n, const char *id) {
    unsigned flag;
    int err;
    if (!strcmp(id, "channels")) return get_uint(n, id, &c->channels);
    if (!strcmp(id, "rates")) {
        c->n_rates = 0;
        return for_each_item(c, n, id, add_rate);
    }
    if (!strcmp(id, "formats")) {
        c->n_formats = 0;
        return for_each_item(c, n, id, add_format);
    }
    if (!strcmp(id, "access")) {
        const char *s;
        if (snd_config_get_string(n, &s) < 0) {
            SNDERR("tdcard: access needs a word");
            return -EINVAL;
        }
        return set_access(c, s);
    }
    if (!strcmp(id, "period_min")) return get_uint(n, id, &c->period_min);
    if (!strcmp(id, "period_max")) return get_uint(n, id, &c->period_max);
    if (!strcmp(id, "buffer_min")) return get_uint(n, id, &c->buffer_min);
    if (!strcmp(id, "buffer_max")) return get_uint(n, id, &c->buffer_max);
    if (!strcmp(id, "periods_min")) return get_uint(n, id, &c->periods_min);
    if (!strcmp(id, "periods_max")) return get_uint(n, id, &c->periods_max);
    if (!strcmp(id, "playback_file")) return get_path(n, id, &c->playback_path);
    if (!strcmp(id, "capture_file")) return get_path(n, id, &c->capture_path);
    if (!strcmp(id, "xrun_log")) return get_path(n, id, &c->xrun_log);
    if (!strcmp(id, "loopback_delay")) {
        c->loopback = 1;
        return get_uint(n, id, &c->delay);
    }
    if (!strcmp(id, "clocked") || !strcmp(id, "capture_ramp") || !strcmp(id, "playback_append")) {
        if ((err = get_uint(n, id, &flag)) < 0) return err;
        if (flag > 1) {
            SNDERR("tdcard: %s is 0 or 1", id);
            return -EINVAL;
        }
        if (!strcmp(id, "clocked")) c->clocked = (int)flag;
        else if (!strcmp(id, "capture_ramp")) c->ramp = (int)flag;
        else c->append = (int)flag;
        return 0;
    }
    if (!strcmp(id, "stall_after")) {
        if ((err = get_uint(n, id, &flag)) < 0) return err;
        c->stall_after = flag;
        return 0;
    }
    if (!strcmp(id, "stall_unplug")) {
        if ((err = get_uint(n, id, &flag)) < 0) return err;
        c->stall_unplug = flag != 0;
        return 0;
    }
    if (!strcmp(id, "drain_waits")) {
        if ((err = get_uint(n, id, &flag)) < 0) return err;
        c->drain_waits = flag != 0;
        return 0;
    }
    if (!strcmp(id, "runs_free")) {
        if ((err = get_uint(n, id, &flag)) < 0) return err;
        c->never_free = flag == 0;
        return 0;
    }
    SNDERR("tdcard: unknown key %s", id);
    return -EINVAL;
}

/* The smallest and largest frame of the offered formats, in bytes. */
static void frame_sizes(const struct card *c, unsigned *min_fb, unsigned *max_fb) {
    *min_fb = UINT_MAX;
    *max_fb = 0;
    for (unsigned i = 0; i < c->n_formats; ++i) {
        const unsigned fb = c->channels * (unsigned)snd_pcm_format_physical_width((snd_pcm_format_t)c->formats[i]) / 8;
        if (fb < *min_fb) *min_fb = fb;
        if (fb > *max_fb) *max_fb = fb;
    }
}

static int check_size_limits(const struct card *c) {
    unsigned min_fb, max_fb;
    frame_sizes(c, &min_fb, &max_fb);
    if (c->period_min == 0 || c->period_max > UINT_MAX / max_fb || c->buffer_max > UINT_MAX / max_fb ||
        (uint64_t)c->period_min * max_fb > (uint64_t)c->period_max * min_fb ||
        (uint64_t)c->buffer_min * max_fb > (uint64_t)c->buffer_max * min_fb || c->periods_min == 0 ||
        c->periods_min > c->periods_max) {
        SNDERR("tdcard: the period, buffer and periods limits leave nothing to choose");
        return -EINVAL;
    }
    return 0;
}

/* The byte limits that keep every offered format inside the frame limits. */
static int set_size_limits(struct card *c) {
    unsigned min_fb, max_fb;
    frame_sizes(c, &min_fb, &max_fb);
    int err;
    if ((err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, c->period_min * max_fb,
                                               c->period_max * min_fb)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, c->buffer_min * max_fb,
                                               c->buffer_max * min_fb)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIODS, c->periods_min,
                                               c->periods_max)) < 0)
        return err;
    return 0;
}

static int set_constraints(struct card *c) {
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_ACCESS, c->n_accesses, c->accesses)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_FORMAT, c->n_formats, c->formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_CHANNELS, c->channels, c->channels)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_RATE, c->n_rates, c->rates)) < 0)
        return err;
    return set_size_limits(c);
}

/* Opens the file this direction uses. */
static int open_data_file(struct card *c, snd_pcm_stream_t stream) {
    if (stream == SND_PCM_STREAM_PLAYBACK) {
        if (!c->playback_path) return 0;
        const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (c->append ? 0 : O_TRUNC);
        c->data_fd = open(c->playback_path, flags, 0644);
        if (c->data_fd < 0) {
            const int err = -errno;
            SNDERR("tdcard: cannot open the playback file %s: %s", c->playback_path, strerror(errno));
            return err;
        }
        return 0;
    }
    if (!c->capture_path) return 0;
    c->data_fd = open(c->capture_path, O_RDONLY | O_CLOEXEC);
    if (c->data_fd < 0) {
        const int err = -errno;
        SNDERR("tdcard: cannot open the capture file %s: %s", c->capture_path, strerror(errno));
        return err;
    }
    return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(tdcard) {
    (void)root;
    struct card *c = calloc(1, sizeof *c);
    if (!c) return -ENOMEM;
    pthread_mutex_init(&c->lock, NULL);
    c->data_fd = -1;
    c->io.poll_fd = -1;
    c->channels = 2;
    c->rates[c->n_rates++] = 48000;
    c->accesses[c->n_accesses++] = SND_PCM_ACCESS_RW_INTERLEAVED;
    c->accesses[c->n_accesses++] = SND_PCM_ACCESS_RW_NONINTERLEAVED;
    c->formats[c->n_formats++] = SND_PCM_FORMAT_S24_3LE;
    c->period_min = 16;
    c->period_max = 4096;
    c->buffer_max = 65536;
    c->periods_min = 2;
    c->periods_max = 1024;
    c->clocked = 1;
    int buffer_min_given = 0;

    int err = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
        if (!strcmp(id, "buffer_min")) buffer_min_given = 1;
        if ((err = parse_key(c, n, id)) < 0) goto fail;
    }
    if (!buffer_min_given) c->buffer_min = c->period_min * c->periods_min;
    if (c->channels == 0 || c->n_rates == 0 || c->n_formats == 0) {
        SNDERR("tdcard: channels, rates and formats must offer something");
        err = -EINVAL;
        goto fail;
    }
    if (c->channels > 1024) {
        SNDERR("tdcard: at most 1024 channels");
        err = -EINVAL;
        goto fail;
    }
    if ((err = check_size_limits(c)) < 0) goto fail;
    if (c->ramp && c->capture_path) {
        SNDERR("tdcard: capture_file and capture_ramp exclude each other");
        err = -EINVAL;
        goto fail;
    }
    if (c->loopback && (c->ramp || c->capture_path || !c->clocked)) {
        SNDERR("tdcard: loopback_delay needs clocked 1 and excludes capture_file and capture_ramp");
        err = -EINVAL;
        goto fail;
    }
    if (c->loopback && !(c->shared = attach_shared(name))) {
        err = -ENOMEM;
        goto fail;
    }
    if ((err = open_data_file(c, stream)) < 0) goto fail;
    c->io.poll_fd = c->clocked ? timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)
                               : eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
    if (c->io.poll_fd < 0) {
        err = -errno;
        goto fail;
    }

    c->io.version = SND_PCM_IOPLUG_VERSION;
    c->io.name = "tapedeck test card";
    c->callbacks = card_callbacks;
    if (c->drain_waits) c->callbacks.drain = card_drain;
    c->io.callback = &c->callbacks;
    c->io.private_data = c;
    c->io.poll_events = POLLIN;
    c->io.mmap_rw = 0;
    c->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
    if ((err = snd_pcm_ioplug_create(&c->io, name, stream, mode)) < 0) goto fail;
    if ((err = set_constraints(c)) < 0) {
        snd_pcm_ioplug_delete(&c->io);   /* closes, which frees the card */
        return err;
    }
    c->opened = 1;
    if (c->shared && stream == SND_PCM_STREAM_PLAYBACK) {
        pthread_mutex_lock(&g_cards_lock);
        c->shared->playback = c;
        pthread_mutex_unlock(&g_cards_lock);
    }
    *pcmp = c->io.pcm;
    return 0;

fail:
    free_card(c);
    return err;
}

SND_PCM_PLUGIN_SYMBOL(tdcard);
