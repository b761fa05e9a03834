// playback_mix.h: the mix the transport applies to each playback block.
#pragma once

#include <array>
#include <cstdint>

#include "core/project_settings.h"

struct Deck;

// Before a run that plays (modes 1 to 3): channel gains from volumes and pans,
// bus count B, peak records cleared as the mode asks.
void PrepareMixForRun(Deck* d);

// Once per 4,096-frame block, after every channel block has been read into the
// packed block set (channel k at (k-1) × 12,288 bytes) and before it is written:
// mode 1 mixes into blocks 0 and 1, modes 2 and 3 into the bus blocks, mode 0
// leaves the set as it is. Allocates nothing.
void MixPlaybackBlock(Deck* d, unsigned char* blockSet, const std::array<int32_t, kMaxChannels>& playing);

// The peak summary's headings, each printed as a line.
struct PeakHeadings {
    const char* busses;      // above the bus lines
    const char* busOutput;   // above bus 1, the output pair, after the bus lines
    const char* output;      // above the output pair's own peaks when no bus is shown
};

// The peak lines after a mix. With busses: each active bus 2 … 64 (left and
// right, then an empty line), then bus 1 as output channels 1 and 2. Without:
// the output heading, and the output pair's peaks when `outputs` is set.
void ShowPeakSummary(const Deck* d, bool busses, bool outputs, const PeakHeadings& headings);

// After a run that played: the bus or output peak lines of the summary.
void ShowMixPeaks(const Deck* d);
