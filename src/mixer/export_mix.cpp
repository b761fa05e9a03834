// export_mix.cpp: ExportMix, the play range mixed block by block into one or two wave files.
#include "mixer/export_mix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/deck.h"
#include "core/peak_report.h"
#include "core/progress.h"
#include "io/sample_convert.h"
#include "io/track_list.h"
#include "io/wave_file.h"
#include "mixer/gains.h"
#include "mixer/mix_blocks.h"

namespace {
const char* const kMsgNoPlayList = "Playlist file called %s was not found!\n";
const char* const kMsgNoRange = "Cannot export until in and out points are set incorrectly.";
const char* const kAskName = "Enter mix filename";
const char* const kMsgNameTooLong = "The mix name is longer than %i characters; nothing was exported.\n";
const char* const kMsgRangeTooLong = "The play range is too long for one wave file; nothing was exported.\n";
const char* const kMsgOverTrack = "%s is a track of the play list; nothing was exported.\n";
const char* const kMixingChannels = "Mixing channels ";
const char* const kMixingChannel = " %i";
const char* const kMsgCannotOpen = "Can't open %s for Mixing\n";
const char* const kMsgWriteFailed = "Could not write %s; the export was removed.\n";
const char* const kProgress = "Export Progress";
const char* const kOutputPeaks = "\n\nOutput Peaks:";
const char* const kBusPeaks = "\n\nBus Peaks:";
const char* const kBusOutputPeaks = "\nOutput Peaks:";
const char* const kContinue = "Enter 'c' to continue";

constexpr int kMixNameMax = 249;          // so "<name>_L.wav" fits 256 bytes
constexpr int kStereoFrameBytes = 2 * kBytesPerSample;
// Largest sample data of a file tapedeck writes and reads back.
constexpr long long kDataBytesMax = 2147483647LL - kHeaderBytes;

// One export: its channel sources and outputs. Everything opened here is closed
// by CloseAll; the output paths are removed by RemoveOutputs when the export
// does not finish.
struct Export {
    int kind = kExportInterleaved;
    int channels = 0;                                 // ch
    std::array<int32_t, kMaxChannels> playing{};
    WaveTable attrs{};
    std::array<std::FILE*, kMaxChannels> source{};
    TrackList list;
    std::vector<std::string> outPath;                 // one or two
    std::vector<std::FILE*> out;
    int32_t start = 0;
    int64_t frames = 0;                               // N
};

void CloseAll(Export* x) {
    for (std::FILE*& f : x->source)
        if (f) { std::fclose(f); f = nullptr; }
    for (std::FILE*& f : x->out)
        if (f) { std::fclose(f); f = nullptr; }
}

void RemoveOutputs(const Export& x) {
    for (const std::string& p : x.outPath) std::remove(p.c_str());
}

// Preparation step 1: the play list's channels and their attributes.
int LoadChannels(const ProjectSettings& ps, Export* x) {
    std::string text;
    if (!ReadListFile(ps.play[0], &text)) {
        std::printf(kMsgNoPlayList, ps.play[0].c_str());
        return 0;
    }
    ParseTrackList(text, &x->list);
    const int lines = std::min<int>(static_cast<int>(x->list.lines.size()), x->channels);
    for (int k = 0; k < lines; ++k) {
        const std::string& line = x->list.lines[k];
        if (IsSkipLine(line)) continue;
        x->playing[k] = GET_ATTRIBUTES(line.c_str(), &x->attrs[k]) == 1;
    }
    return 1;
}

void OpenSources(Export* x) {
    std::printf("%s", kMixingChannels);
    for (int k = 0; k < x->channels; ++k) {
        if (!x->playing[k]) continue;
        const std::string& name = x->list.lines[k];
        x->source[k] = std::fopen(name.c_str(), "rb");
        if (x->source[k]) {
            std::printf(kMixingChannel, k + 1);
        } else {
            std::printf(kMsgCannotOpen, name.c_str());
            x->playing[k] = 0;
        }
    }
    std::puts("");
}

// An output that is one of the open tracks would be cut to a bare header
// before it is read: refuse it.
int NamesATrack(const Export& x, const std::string& path) {
    struct stat o;
    if (stat(path.c_str(), &o) != 0) return 0;
    for (int k = 0; k < x.channels; ++k) {
        struct stat s;
        if (x.source[k] && fstat(fileno(x.source[k]), &s) == 0 && s.st_dev == o.st_dev && s.st_ino == o.st_ino)
            return 1;
    }
    return 0;
}

// Creates the output file(s). Each starts as a header of zero frames and gets
// its sizes when every sample is written, so a file cut short by a crash never
// claims the whole range. On failure nothing this export created is left.
int CreateOutputs(Export* x, const std::string& name, uint32_t rate) {
    std::vector<std::string> paths;
    if (x->kind == kExportInterleaved) paths = {name + ".wav"};
    else paths = {name + "_L.wav", name + "_R.wav"};
    for (const std::string& p : paths) {
        if (NamesATrack(*x, p)) {
            std::printf(kMsgOverTrack, p.c_str());
            return 0;
        }
    }
    const int32_t channels = x->kind == kExportInterleaved ? 2 : 1;
    for (const std::string& p : paths) {
        if (!MAKE_HEADER(p.c_str(), static_cast<int32_t>(rate), 24, 0, channels)) break;   // message printed
        x->outPath.push_back(p);
        std::FILE* f = std::fopen(p.c_str(), "ab");
        if (!f) {
            std::printf(kMsgWriteFailed, p.c_str());
            break;
        }
        x->out.push_back(f);
    }
    if (x->out.size() == paths.size()) return 1;
    CloseAll(x);
    RemoveOutputs(*x);
    x->outPath.clear();
    return 0;
}

// Reads words until one begins with "c" ("c", "continue", ...); others are ignored.
void WaitForWordBeginningWithC() {
    std::string w;
    do {
        ReadWord(&w);
    } while (w.empty() || w[0] != 'c');
}

unsigned char* Block(std::vector<unsigned char>* set, int index) {
    return set->data() + static_cast<size_t>(index) * kBlockBytes;
}

// Block loop step 1: kBlockFrames samples of channel k from position pos;
// silence where the track has no samples (before 0, past its length, or a
// read that comes up short).
void FillBlock(const Export& x, int k, int64_t pos, unsigned char* block) {
    std::memset(block, 0, kBlockBytes);
    const int64_t first = std::max<int64_t>(pos, 0);
    const int64_t end = std::min<int64_t>(pos + kBlockFrames, x.attrs[k].length);
    if (end <= first) return;
    const size_t bytes = static_cast<size_t>(end - first) * kBytesPerSample;
    const off_t at = static_cast<off_t>(x.attrs[k].dataStart) + static_cast<off_t>(first) * kBytesPerSample;
    // A read that comes up short leaves the rest of the block silent.
    (void)!pread(fileno(x.source[k]), block + (first - pos) * kBytesPerSample, bytes, at);
}

void MixBlock(Deck* d, Export* x, std::vector<unsigned char>* set) {
    ProjectSettings& ps = d->ps;
    MixerState& m = d->mixer;
    if (ps.mix == 3) {
        const int busCount = std::min(x->channels / 2, kBusCount);
        MixMultiple(set->data(), x->channels, x->playing.data(), m.gainL.data(), m.gainR.data(),
                    m.busPeakL.data(), m.busPeakR.data(), ps.busActive.data(), ps.busAssign, busCount,
                    ps.busGain.data(), 3);
    } else {
        Mix(set->data(), x->channels, x->playing.data(), m.gainL.data(), m.gainR.data(), &m.outputPeakL,
            &m.outputPeakR, ps.busGain[0]);
    }
}

// Block step 3: the frames of this block inside the range. 1 = written.
int WriteFrames(Export* x, std::vector<unsigned char>* set, std::vector<unsigned char>* interleave, int frames) {
    if (x->kind == kExportInterleaved) {
        INTERLEAVE_STEREO24(Block(set, 0), Block(set, 1), interleave->data(), frames);
        return std::fwrite(interleave->data(), kStereoFrameBytes, frames, x->out[0]) == static_cast<size_t>(frames);
    }
    return std::fwrite(Block(set, 0), kBytesPerSample, frames, x->out[0]) == static_cast<size_t>(frames) &&
           std::fwrite(Block(set, 1), kBytesPerSample, frames, x->out[1]) == static_cast<size_t>(frames);
}

// The block loop. 1 = every frame written.
int RunBlocks(Deck* d, Export* x) {
    // The export's block set (ch blocks, at least the two mixed ones) and the
    // interleave buffer, made once per export; the loop allocates nothing.
    std::vector<unsigned char> set(static_cast<size_t>(std::max(x->channels, 2)) * kBlockBytes, 0);
    std::vector<unsigned char> interleave(static_cast<size_t>(kBlockFrames) * kStereoFrameBytes);
    Progress progress;
    StartProgress(&progress, kProgress, x->frames, 0);
    int64_t pos = x->start;
    for (int64_t done = 0; done < x->frames; done += kBlockFrames, pos += kBlockFrames) {
        for (int k = 0; k < x->channels; ++k)
            if (x->playing[k]) FillBlock(*x, k, pos, Block(&set, k));
        MixBlock(d, x, &set);
        const int frames = static_cast<int>(std::min<int64_t>(kBlockFrames, x->frames - done));
        if (!WriteFrames(x, &set, &interleave, frames)) return 0;
        ShowProgress(progress, done);
    }
    return 1;
}

// Closes the outputs and writes their sizes. 1 = complete files.
int FinishOutputs(Export* x) {
    int ok = 1;
    for (std::FILE*& f : x->out) {
        if (std::fclose(f) != 0) ok = 0;
        f = nullptr;
    }
    for (const std::string& p : x->outPath)
        if (ok && !FIX_SIZE(p.c_str())) ok = 0;
    return ok;
}

void ReportPeaks(const Deck* d) {
    const ProjectSettings& ps = d->ps;
    const MixerState& m = d->mixer;
    if (ps.mix != 3) {
        std::puts(kOutputPeaks);
        ShowPeaks(m.outputPeakL, 1, 1);
        ShowPeaks(m.outputPeakR, 2, 1);
        return;
    }
    std::puts(kBusPeaks);
    for (int b = 1; b < kBusCount; ++b) {
        if (ps.busActive[b] != 1) continue;
        ShowPeaks(m.busPeakL[b], b + 1, 2);
        ShowPeaks(m.busPeakR[b], b + 1, 3);
        std::puts("");
    }
    std::puts(kBusOutputPeaks);
    ShowPeaks(m.busPeakL[0], 1, 1);
    ShowPeaks(m.busPeakR[0], 2, 1);
}

// Preparation steps 1 to 5; 1 = go on with the mix name in *name.
int Prepare(Deck* d, Export* x, std::string* name) {
    ProjectSettings& ps = d->ps;
    MixerState& m = d->mixer;
    x->channels = std::max(0, std::min(ps.ch, kMaxChannels));
    if (!LoadChannels(ps, x)) return 0;
    SetVolume(ps.p.data(), ps.v.data(), m.gainL.data(), m.gainR.data(), x->channels, x->playing.data(),
              kGainScale);
    x->start = d->tp.inPoint;
    x->frames = static_cast<int64_t>(d->tp.outPoint) - d->tp.inPoint;
    if (x->frames <= 0) {
        std::puts(kMsgNoRange);
        return 0;
    }
    const int frameBytes = x->kind == kExportInterleaved ? kStereoFrameBytes : kBytesPerSample;
    if (x->frames * frameBytes > kDataBytesMax) {
        std::printf("%s", kMsgRangeTooLong);
        return 0;
    }
    m.outputPeakL = m.outputPeakR = 0;
    m.busPeakL.fill(0);
    m.busPeakR.fill(0);
    std::puts(kAskName);
    ReadWord(&d->word);
    *name = d->word;
    if (name->size() > static_cast<size_t>(kMixNameMax)) {
        std::printf(kMsgNameTooLong, kMixNameMax);
        return 0;
    }
    if (ps.mix == 3) VerifyChannels(ps.busAssign, &x->playing);
    return 1;
}
}  // namespace

int ExportMix(Deck* d, int kind) {
    Export x;
    x.kind = kind;
    std::string name;
    if (!Prepare(d, &x, &name)) return 0;
    OpenSources(&x);
    if (!CreateOutputs(&x, name, d->ps.sr)) {
        CloseAll(&x);
        return 0;
    }
    const int written = RunBlocks(d, &x);
    const int complete = written && FinishOutputs(&x);
    if (!complete) {
        CloseAll(&x);
        for (const std::string& p : x.outPath) std::printf(kMsgWriteFailed, p.c_str());
        RemoveOutputs(x);
    } else {
        ReportPeaks(d);
        std::puts("");
    }
    CloseAll(&x);
    std::puts(kContinue);
    WaitForWordBeginningWithC();
    return complete;
}
