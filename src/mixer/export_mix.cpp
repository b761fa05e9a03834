// export_mix.cpp: ExportMix, the play range mixed block by block into one or two wave files.
#include "mixer/export_mix.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/deck.h"
#include "core/file_identity.h"
#include "core/limits.h"
#include "core/mix_mode.h"
#include "core/part_file.h"
#include "core/progress.h"
#include "core/regular_file.h"
#include "io/run_lists.h"
#include "io/sample_convert.h"
#include "io/track_list.h"
#include "io/track_reader.h"
#include "io/wave_file.h"
#include "mixer/gains.h"
#include "mixer/mix_blocks.h"
#include "mixer/playback_mix.h"

namespace {
const char* const kMsgNoPlayList = "Playlist file called %s was not found!\n";
const char* const kMsgNoRange = "Cannot export until in and out points are set incorrectly.";
const char* const kAskName = "Enter mix filename";
const char* const kMsgNameTooLong = "The mix name is longer than %i characters; nothing was exported.\n";
const char* const kMsgRangeTooLong = "The play range is too long for one wave file; nothing was exported.\n";
const char* const kMsgOverTrack = "%s is a track of the play or record list and is never overwritten.\n";
const char* const kAskOtherName = "Enter another mix name or 'x' to cancel";
const char* const kMsgFileExists = "The file named %s already exists!\n";
const char* const kConflictChoices[] = {
    "Enter a different mix name or 'w' to overwrite this file",
    "or 'x' to cancel the export",
};
const char* const kMsgCancelled = "Nothing was exported.";
const char* const kOverwriteWord = "w";
const char* const kCancelWord = "x";
const char* const kWaveExtension = ".wav";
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
constexpr long long kDataBytesMax = kMaxWaveFileBytes - kHeaderBytes;

// One export: its channel sources and outputs. Everything opened here is closed
// by CloseAll. Each output is written under a temporary name (partPath) and
// takes its own name (outPath) only when every output is whole; RemoveOutputs
// removes the temporary files of an export that does not finish.
struct Export {
    int kind = kExportInterleaved;
    int channels = 0;                                 // ch
    std::array<int32_t, kMaxChannels> playing{};
    WaveTable attrs{};
    std::array<std::FILE*, kMaxChannels> source{};
    std::array<ReadWindow, kMaxChannels> window{};    // what each source's read window holds
    TrackList list;
    std::vector<std::string> outPath;                 // one or two
    std::vector<std::string> partPath;                // what each is written as until it is whole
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
    for (const std::string& p : x.partPath) std::remove(p.c_str());
}

// The play list's channels and their attributes.
int LoadChannels(const ProjectSettings& ps, Export* x) {
    std::string text;
    if (!ReadListFile(ps.play[0], &text)) {
        std::printf(kMsgNoPlayList, ps.play[0].c_str());
        return 0;
    }
    ParseTrackList(text, &x->list);
    // The check a run makes, over the lines that have a channel.
    if (x->list.lines.size() > static_cast<size_t>(x->channels)) x->list.lines.resize(static_cast<size_t>(x->channels));
    CheckPlayList(x->list, ps.sr, &x->attrs, &x->playing);
    return 1;
}

void OpenSources(Export* x) {
    std::printf("%s", kMixingChannels);
    for (int k = 0; k < x->channels; ++k) {
        if (!x->playing[k]) continue;
        const std::string& name = x->list.lines[k];
        bool notRegular = false;
        x->source[k] = FopenRegular(name.c_str(), "rb", &notRegular);
        if (x->source[k]) {
            std::printf(kMixingChannel, k + 1);
        } else {
            if (!notRegular) std::printf(kMsgCannotOpen, name.c_str());
            x->playing[k] = 0;
        }
    }
    std::puts("");
}

// The file names an export of `name` writes; a name typed with ".wav" is not given a second one.
std::vector<std::string> OutputPaths(int kind, std::string name) {
    const size_t ext = std::strlen(kWaveExtension);
    if (name.size() > ext && name.compare(name.size() - ext, ext, kWaveExtension) == 0) name.resize(name.size() - ext);
    if (kind == kExportInterleaved) return {name + kWaveExtension};
    return {name + "_L" + kWaveExtension, name + "_R" + kWaveExtension};
}

// 1 when the path is a line of the play list or of the record list (by name or
// as the same file): those are the user's tracks and are never exported over.
int IsListTrack(const Export& x, const std::string& recordList, const std::string& path) {
    TrackList rec;
    ParseTrackList(recordList, &rec);
    const TrackList* const lists[] = {&x.list, &rec};
    for (const TrackList* l : lists) {
        for (const std::string& line : l->lines)
            if (!IsSkipLine(line) && SameFile(line, path)) return 1;
    }
    return 0;
}

// 1 when a regular file of this name exists. Other entries are refused by the
// file's creation itself.
int RegularFileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The mix name typed, then checked: a list track is refused and another name
// asked for; an existing file is overwritten only on "w"; "x" at either
// question cancels. 1 = *name is the one to write, 0 = nothing to export
// (cancelled, or the name is too long; said in one line).
int ChooseMixName(Deck* d, const Export& x, std::string* name) {
    std::string recordList;
    ReadListFile(d->ps.rec[0], &recordList);
    ReadWord(&d->word);
    std::string typed = d->word;
    for (;;) {
        *name = typed;
        if (name->size() > static_cast<size_t>(kMixNameMax)) {
            std::printf(kMsgNameTooLong, kMixNameMax);
            return 0;
        }
        const std::vector<std::string> paths = OutputPaths(x.kind, *name);
        const std::string* track = nullptr;
        for (const std::string& p : paths)
            if (!track && IsListTrack(x, recordList, p)) track = &p;
        std::string answer;
        if (track) {
            std::printf(kMsgOverTrack, track->c_str());
            std::puts(kAskOtherName);
            std::fflush(stdout);
            ReadWord(&answer);
        } else {
            for (const std::string& p : paths) {
                if (!RegularFileExists(p)) continue;
                std::printf(kMsgFileExists, p.c_str());
                for (const char* line : kConflictChoices) std::puts(line);
                std::fflush(stdout);
                ReadWord(&answer);
                if (answer != kOverwriteWord) break;   // "w": this one may go, the next is asked about
                answer.clear();
            }
            if (answer.empty()) return 1;
        }
        if (answer == kCancelWord) {
            std::puts(kMsgCancelled);
            return 0;
        }
        typed = answer;   // a new name, checked from the start
    }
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

// Creates the output file(s) under their temporary names. Each starts as a
// header of zero frames and gets its sizes when every sample is written. A
// kill half way leaves only the temporary file, which start-up removes and
// names; a file of the output's own name is not touched until the end. On
// failure nothing this export created is left.
int CreateOutputs(Export* x, const std::string& name, uint32_t rate) {
    const std::vector<std::string> paths = OutputPaths(x->kind, name);
    for (const std::string& p : paths) {
        if (NamesATrack(*x, p)) {
            std::printf(kMsgOverTrack, p.c_str());
            return 0;
        }
    }
    const int32_t channels = x->kind == kExportInterleaved ? 2 : 1;
    // A folder (or anything but a file) where an export would go refuses it
    // before any work, as the export is built elsewhere and only named at the end.
    for (const std::string& p : paths)
        if (!CanBecomeWave(p.c_str())) return 0;
    for (const std::string& p : paths) {
        const std::string part = PartName(kExportPartPrefix, p);
        if (!MAKE_HEADER_AS(part.c_str(), p.c_str(), static_cast<int32_t>(rate), kSampleBits, 0, channels))
            break;   // message printed
        x->outPath.push_back(p);
        x->partPath.push_back(part);
        std::FILE* f = FopenRegular(part.c_str(), "ab");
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
    x->partPath.clear();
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

void MixBlock(Deck* d, Export* x, std::vector<unsigned char>* set) {
    ProjectSettings& ps = d->ps;
    MixerState& m = d->mixer;
    if (ps.mix == kMixBusStereo) {
        const int busCount = std::min(x->channels / 2, kBusCount);
        MixMultiple(set->data(), x->channels, x->playing.data(), m.gainL.data(), m.gainR.data(),
                    m.busPeakL.data(), m.busPeakR.data(), ps.busActive.data(), ps.busAssign, busCount,
                    ps.busGain.data(), kMixBusStereo);
    } else {
        Mix(set->data(), x->channels, x->playing.data(), m.gainL.data(), m.gainR.data(), &m.outputPeakL,
            &m.outputPeakR, ps.busGain[0]);
    }
}

// Writes the frames of this block that lie inside the range. 1 = written.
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
    // Each playing track's block comes through a one-block read window, as a
    // run reads it: silence where the track has no samples.
    std::vector<unsigned char> windows(static_cast<size_t>(std::max(x->channels, 1)) * kBlockBytes);
    Progress progress;
    StartProgress(&progress, kProgress, x->frames, 0);
    int64_t pos = x->start;
    for (int64_t done = 0; done < x->frames; done += kBlockFrames, pos += kBlockFrames) {
        for (int k = 0; k < x->channels; ++k)
            if (x->playing[k])
                ReadTrackBlock(x->source[k], x->attrs[k], pos, 0, Block(&set, k), Block(&windows, k), kBlockFrames,
                               &x->window[k]);
        MixBlock(d, x, &set);
        const int frames = static_cast<int>(std::min<int64_t>(kBlockFrames, x->frames - done));
        if (!WriteFrames(x, &set, &interleave, frames)) return 0;
        ShowProgress(progress, done);
    }
    return 1;
}

// Closes the outputs, writes their sizes and gives each its own name, over
// an earlier file of that name. 1 = complete files under their names.
int FinishOutputs(Export* x) {
    int ok = 1;
    for (std::FILE*& f : x->out) {
        if (std::fclose(f) != 0) ok = 0;
        f = nullptr;
    }
    for (const std::string& p : x->partPath)
        if (ok && !FIX_SIZE(p.c_str())) ok = 0;
    for (size_t k = 0; ok && k < x->partPath.size(); ++k)
        if (!NamePart(x->partPath[k], x->outPath[k], 1)) ok = 0;
    return ok;
}

void ReportPeaks(const Deck* d) {
    ShowPeakSummary(d, d->ps.mix == kMixBusStereo, true, {kBusPeaks, kBusOutputPeaks, kOutputPeaks});
}

// Everything before the first block; 1 = go on with the mix name in *name.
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
    if (!ChooseMixName(d, *x, name)) return 0;
    if (ps.mix == kMixBusStereo) VerifyChannels(ps.busAssign, &x->playing);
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
