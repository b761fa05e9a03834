// mix_blocks.cpp: Mix and MixMultiple: the plain loops over whole blocks, and
// the choice of the tiled AVX2 form (mix_blocks_x86.cpp) where it can run.
#include "mixer/mix_blocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/mix_mode.h"
#include "io/sample_convert.h"
#include "mixer/mix_blocks_x86.h"

namespace {
// Set by tests and the benchmark so the plain form runs on every processor.
bool g_referenceOnly = false;

// The mixer's working storage, one instance for the program (playback and
// export never run at the same time). Written only by Mix and MixMultiple
// below. A bus row is not cleared ahead of time: the first channel added to
// it in a call stores instead of adding (rowUsed), and a row that is read
// without any channel is zeroed right then; so busses without channels cost
// nothing and every row read holds only this call's sums.
int32_t samples[kBlockFrames];                 // the unpacked block of the channel being added
int64_t MixL[kBlockFrames], MixR[kBlockFrames];   // Mix's left and right sums
int64_t BusL[kBusCount][kBlockFrames];         // MixMultiple's bus sums, row b-1 for bus b
int64_t BusR[kBusCount][kBlockFrames];
bool rowUsed[kBusCount];                       // row holds a sum made in this call

// Adds gain x sample to each side; `first` stores instead (the row was not cleared).
void AddChannel(const int32_t* __restrict s, int64_t gl, int64_t gr, int64_t* __restrict left,
                int64_t* __restrict right, bool first) {
    if (first) {
        for (int j = 0; j < kBlockFrames; ++j) {
            left[j] = gl * s[j];
            right[j] = gr * s[j];
        }
    } else {
        for (int j = 0; j < kBlockFrames; ++j) {
            left[j] += gl * s[j];
            right[j] += gr * s[j];
        }
    }
}

// Scales a row of sums by a bus or master gain in place (float product,
// truncated toward zero) and raises *peak to the largest magnitude.
void ApplyGain(int64_t* row, float gain, int32_t* peak) {
    int64_t top = 0;
    for (int j = 0; j < kBlockFrames; ++j) {
        const int64_t v = ScaledPlain(row[j], gain);
        row[j] = v;
        const int64_t m = v < 0 ? -v : v;
        top = m > top ? m : top;
    }
    const int32_t mag = top > std::numeric_limits<int32_t>::max()
                            ? std::numeric_limits<int32_t>::max()
                            : static_cast<int32_t>(top);
    if (mag > *peak) *peak = mag;
}

int64_t WholeGain(float gain) { return static_cast<int64_t>(gain); }   // truncation toward zero

// The reference form of Mix: one channel at a time over the whole block.
void MixPlain(unsigned char* data, int count, const int32_t* playing, const float* gainL,
              const float* gainR, int32_t* outputPeakL, int32_t* outputPeakR, float master) {
    count = std::min(count, kMaxChannels);
    bool first = true;
    for (int i = 0; i < count; ++i) {
        if (playing[i] != 1) continue;
        const int64_t gl = WholeGain(gainL[i]), gr = WholeGain(gainR[i]);
        if (gl == 0 && gr == 0) continue;   // a gain truncated to 0 adds nothing
        CHAR_TO_NUM32_BLOCK(Block(data, i), samples);
        AddChannel(samples, gl, gr, MixL, MixR, first);
        first = false;
    }
    if (first) {   // no playing channel: the mix is silence
        std::fill(MixL, MixL + kBlockFrames, 0);
        std::fill(MixR, MixR + kBlockFrames, 0);
    }
    ApplyGain(MixL, master, outputPeakL);
    ApplyGain(MixR, master, outputPeakR);
    NUM64_TO_CHAR24_LIMIT(MixL, Block(data, 0), kBlockFrames);
    NUM64_TO_CHAR24_LIMIT(MixR, Block(data, 1), kBlockFrames);
}

void ZeroUnusedRow(int b) {
    if (rowUsed[b]) return;
    std::fill(BusL[b], BusL[b] + kBlockFrames, 0);
    std::fill(BusR[b], BusR[b] + kBlockFrames, 0);
    rowUsed[b] = true;
}

void AddToBusOne(const int64_t* __restrict left, const int64_t* __restrict right) {
    for (int j = 0; j < kBlockFrames; ++j) {
        BusL[0][j] += kMode3BusRescale * left[j];
        BusR[0][j] += kMode3BusRescale * right[j];
    }
}
// The reference form of MixMultiple: one channel at a time over whole bus rows.
void MixMultiplePlain(unsigned char* data, int count, const int32_t* playing, const float* gainL,
                      const float* gainR, int32_t* busPeakL, int32_t* busPeakR, const int32_t* busActive,
                      const std::array<std::array<int32_t, kMaxChannels>, kBusCount>& busAssign,
                      int busCount, const float* busGain, int mode) {
    count = std::min(count, kMaxChannels);
    busCount = std::max(0, std::min(busCount, kBusCount));
    std::fill(rowUsed, rowUsed + kBusCount, false);

    // Which bus rows this call reads: mode 2 the active busses below busCount,
    // mode 3 those and bus 1. Other rows would only be cleared and dropped.
    bool needed[kBusCount];
    for (int b = 0; b < kBusCount; ++b)
        needed[b] = (b < busCount && busActive[b] == 1) || (mode == kMixBusStereo && b == 0);

    // First phase: every playing channel into every needed bus it is assigned
    // to, all before any block is overwritten. Integer sums do not depend on
    // the order of adding, so each channel is unpacked once for all its busses.
    for (int i = 0; i < count; ++i) {
        if (playing[i] != 1) continue;
        const int64_t gl = WholeGain(gainL[i]), gr = WholeGain(gainR[i]);
        if (gl == 0 && gr == 0) continue;   // adds nothing anywhere
        bool unpacked = false;
        for (int b = 0; b < kBusCount; ++b) {
            if (!needed[b] || busAssign[b][i] != 1) continue;
            if (!unpacked) CHAR_TO_NUM32_BLOCK(Block(data, i), samples);
            unpacked = true;
            AddChannel(samples, gl, gr, BusL[b], BusR[b], !rowUsed[b]);
            rowUsed[b] = true;
        }
    }

    if (mode == kMixBusOutputs) {
        for (int b = 0; b < busCount; ++b) {
            if (busActive[b] != 1) continue;
            ZeroUnusedRow(b);
            ApplyGain(BusL[b], busGain[b], &busPeakL[b]);
            ApplyGain(BusR[b], busGain[b], &busPeakR[b]);
            NUM64_TO_CHAR24_LIMIT(BusL[b], Block(data, 2 * b), kBlockFrames);
            NUM64_TO_CHAR24_LIMIT(BusR[b], Block(data, 2 * b + 1), kBlockFrames);
        }
        return;
    }
    if (mode != kMixBusStereo) return;
    ZeroUnusedRow(0);
    for (int b = 1; b < busCount; ++b) {
        if (busActive[b] != 1) continue;
        ZeroUnusedRow(b);
        ApplyGain(BusL[b], busGain[b], &busPeakL[b]);
        ApplyGain(BusR[b], busGain[b], &busPeakR[b]);
        AddToBusOne(BusL[b], BusR[b]);
    }
    ApplyGain(BusL[0], busGain[0], &busPeakL[0]);
    ApplyGain(BusR[0], busGain[0], &busPeakR[0]);
    NUM64_TO_CHAR24_LIMIT(BusL[0], Block(data, 0), kBlockFrames);
    NUM64_TO_CHAR24_LIMIT(BusR[0], Block(data, 1), kBlockFrames);
}
}  // namespace

void UseReferenceMix(bool reference) { g_referenceOnly = reference; }

bool FastMixInUse() {
#ifdef TAPEDECK_MIX_AVX2
    return HaveAvx2() && !g_referenceOnly;
#else
    return false;
#endif
}

void Mix(unsigned char* data, int count, const int32_t* playing, const float* gainL,
         const float* gainR, int32_t* outputPeakL, int32_t* outputPeakR, float master) {
#ifdef TAPEDECK_MIX_AVX2
    if (FastMixInUse() && MixTiled(data, count, playing, gainL, gainR, outputPeakL, outputPeakR, master)) return;
#endif
    MixPlain(data, count, playing, gainL, gainR, outputPeakL, outputPeakR, master);
}

void MixMultiple(unsigned char* data, int count, const int32_t* playing, const float* gainL,
                 const float* gainR, int32_t* busPeakL, int32_t* busPeakR, const int32_t* busActive,
                 const std::array<std::array<int32_t, kMaxChannels>, kBusCount>& busAssign,
                 int busCount, const float* busGain, int mode) {
#ifdef TAPEDECK_MIX_AVX2
    if (FastMixInUse() && MixMultipleTiled(data, count, playing, gainL, gainR, busPeakL, busPeakR, busActive,
                                           busAssign, busCount, busGain, mode))
        return;
#endif
    MixMultiplePlain(data, count, playing, gainL, gainR, busPeakL, busPeakR, busActive, busAssign, busCount,
                     busGain, mode);
}
