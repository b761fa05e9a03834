// playback_mix.cpp: Mix and MixMultiple over the block buffer.
#include "mixer/playback_mix.h"

#include "app/deck.h"

void PrepareMixForRun(Deck*) {}
void MixPlaybackBlock(Deck*, unsigned char*, const std::array<int32_t, kMaxChannels>&) {}
void ShowMixPeaks(const Deck*) {}
