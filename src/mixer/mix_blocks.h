// mix_blocks.h: Mix and MixMultiple, the stereo mixes made over a block buffer.
//
// The block buffer holds one block of kBlockFrames packed samples per channel,
// channel k at (k-1) x kBlockBytes. Channel gains are truncated toward zero, so
// a channel adds (whole gain) x sample, on a scale of 256; sums are 64-bit. A
// bus or master gain (which holds the 1/256) then multiplies each sum as a float
// and the product is truncated toward zero. Peaks are the magnitudes of those
// results; the packed output is limited to the 24-bit range, so an overload
// shows in the peaks while the outputs hold full scale instead of wrapping.
// Everything works on fixed storage: no allocation, no call per sample.
//
// On processors with AVX2 both run in tiles of 16 frames that read every
// channel's packed bytes straight into 64-bit register sums (checked once per
// program); the plain loops over whole blocks serve every other processor and
// the rare call with gains far outside the volume range. Both give the same bytes.
#pragma once

#include <array>
#include <cstdint>

#include "core/project_settings.h"
#include "mixer/gains.h"

constexpr int32_t kMode3BusRescale = static_cast<int32_t>(kGainScale);   // a bus result joins bus 1 back on the channel scale

// Mode 1: the stereo mix of every playing channel of 1 … count into blocks 0
// and 1 (data must hold at least 2 blocks), scaled by `master` (bus 1's gain);
// updates the output peaks. The other blocks keep their samples.
void Mix(unsigned char* data, int count, const int32_t* playing, const float* gainL,
         const float* gainR, int32_t* outputPeakL, int32_t* outputPeakR, float master);

// Modes 2 and 3: every playing channel added to each bus it is assigned to.
// Mode 2 writes busses 1 … busCount that are active to their output pairs
// (blocks 2b-2, 2b-1; data must hold 2 x busCount blocks). Mode 3 scales busses
// 2 … busCount that are active, adds them (x 256) to bus 1 and writes bus 1 to
// blocks 0 and 1 (data must hold at least 2 blocks). Updates the bus peaks.
void MixMultiple(unsigned char* data, int count, const int32_t* playing, const float* gainL,
                 const float* gainR, int32_t* busPeakL, int32_t* busPeakR, const int32_t* busActive,
                 const std::array<std::array<int32_t, kMaxChannels>, kBusCount>& busAssign,
                 int busCount, const float* busGain, int mode);

// Tests and the benchmark: true runs the plain loops even where the tiled form
// could run, so the two can be compared. Whether the tiled form runs now:
void UseReferenceMix(bool reference);
bool FastMixInUse();
