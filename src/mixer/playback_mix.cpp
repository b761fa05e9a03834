// playback_mix.cpp: the mix a transport run applies to its playback blocks, and its peak summary.
#include "mixer/playback_mix.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/deck.h"
#include "core/mix_mode.h"
#include "core/peak_report.h"
#include "io/sample_convert.h"
#include "mixer/gains.h"
#include "mixer/mix_blocks.h"

namespace {
const char* const kBusPeaksHeading = "\nBus Peaks:\n";          // printed as a line
const char* const kOutputPeaksHeading = "\nOutput Channel Peaks:";   // printed as a line

// A project with fewer than two tracks still gets a stereo mix; its missing
// block is this scratch, written by MixPlaybackBlock only.
unsigned char smallSet[2 * kBlockBytes];

// Busses a run mixes: mode 2 those whose output pair exists (MixInto keeps
// them within the blocks), mode 3 ch / 2.
int32_t BusCountFor(const ProjectSettings& ps) {
    int32_t b = 0;
    if (ps.mix == kMixBusOutputs) b = ps.outputs / 2;
    else if (ps.mix == kMixBusStereo) b = ps.ch / 2;
    return std::max(0, std::min(b, kBusCount));
}

void MixInto(Deck* d, unsigned char* set, int count, const int32_t* playing) {
    MixerState& m = d->mixer;
    const ProjectSettings& ps = d->ps;
    if (ps.mix == kMixStereo) {
        Mix(set, count, playing, m.gainL.data(), m.gainR.data(), &m.outputPeakL, &m.outputPeakR,
            ps.busGain[0]);
    } else if (ps.mix == kMixBusOutputs || ps.mix == kMixBusStereo) {
        // Mode 2 writes the output pair of each bus: never past the blocks there are.
        const int busCount = ps.mix == kMixBusOutputs ? std::min(m.busCount, count / 2) : m.busCount;
        MixMultiple(set, count, playing, m.gainL.data(), m.gainR.data(), m.busPeakL.data(),
                    m.busPeakR.data(), ps.busActive.data(), ps.busAssign, busCount,
                    ps.busGain.data(), ps.mix);
    }
}
}  // namespace

void PrepareMixForRun(Deck* d) {
    ProjectSettings& ps = d->ps;
    MixerState& m = d->mixer;
    if (ps.mix < kMixStereo || ps.mix > kMixBusStereo) return;
    SetVolume(ps.p.data(), ps.v.data(), m.gainL.data(), m.gainR.data(), std::min(ps.ch, kMaxChannels),
              d->engine.tables.playing.data(), kGainScale);
    m.busCount = BusCountFor(ps);
    m.outputPeakL = m.outputPeakR = 0;
    if (ps.mix >= kMixBusOutputs) {
        m.busPeakL.fill(0);
        m.busPeakR.fill(0);
    }
}

void MixPlaybackBlock(Deck* d, unsigned char* blockSet, const std::array<int32_t, kMaxChannels>& playing) {
    // The set holds blockChannels blocks (at least ch when the engine made it).
    const int count = std::min({d->ps.ch, d->engine.blockChannels, kMaxChannels});
    if (d->ps.mix < kMixStereo || d->ps.mix > kMixBusStereo || count < 1) return;
    if (count >= 2) {
        MixInto(d, blockSet, count, playing.data());
        return;
    }
    std::memcpy(smallSet, blockSet, kBlockBytes);
    MixInto(d, smallSet, count, playing.data());
    std::memcpy(blockSet, smallSet, kBlockBytes);
}

void ShowPeakSummary(const Deck* d, bool busses, bool outputs, const PeakHeadings& headings) {
    const ProjectSettings& ps = d->ps;
    const MixerState& m = d->mixer;
    if (busses) {
        std::puts(headings.busses);
        for (int b = 1; b < kBusCount; ++b) {
            if (ps.busActive[b] != 1) continue;
            ShowPeaks(m.busPeakL[b], b + 1, 2);
            ShowPeaks(m.busPeakR[b], b + 1, 3);
            std::puts("");
        }
        std::puts(headings.busOutput);
        ShowPeaks(m.busPeakL[0], 1, 1);
        ShowPeaks(m.busPeakR[0], 2, 1);
    } else {
        std::puts(headings.output);
        if (outputs) {
            ShowPeaks(m.outputPeakL, 1, 1);
            ShowPeaks(m.outputPeakR, 2, 1);
        }
    }
}

void ShowMixPeaks(const Deck* d) {
    const int32_t mix = d->ps.mix;
    ShowPeakSummary(d, mix >= kMixBusOutputs, mix == kMixStereo, {kBusPeaksHeading, kOutputPeaksHeading, kOutputPeaksHeading});
    std::puts("");
}
