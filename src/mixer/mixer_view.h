// mixer_view.h: the mixer view: its table, its words and its help.
#pragma once

#include <cstdint>
#include <string>

#include "core/project_settings.h"

struct Deck;

// What a word of the mixer view changed.
enum MixerWordKind : int32_t { kMixerWordNone = 0, kMixerWordVolume = 1, kMixerWordBus = 2, kMixerWordPan = 3 };

// Applies one mixer word ("2v-6", "1b-4", "2p100") to the settings. A volume,
// pan or bus level out of range is limited at once, with its message. Returns
// the kind of setting it changed, kMixerWordNone when it changed nothing (a
// channel or bus out of range, which says so, a missing number or value, or no
// mixer word at all).
int ApplyMixerWord(ProjectSettings* ps, const std::string& word);

// The bus-level word: stores the level of bus 1 … 64 and its gain (levels above
// 15 dB become 15, below -144 dB become -144, each with a message). 1 = set,
// 0 = no such bus.
int SetBusVolume(ProjectSettings* ps, int bus, float level);

// Prints the channel table of the play list with volumes and pans, the master or
// bus levels of the mix mode (in mode 0, a line saying the table does not
// apply), and a rule. 1 = shown, 0 = play list not found
// (message printed).
int ShowMixer(const float* pan, const float* volume, int count, const std::string& playListPath,
              const float* busLevels, int mixMode);

// The whole view: table, transport points line and the prompt line.
void ShowMixerView(const Deck* d);

// Prints the mixer help and waits for "c" (the last word read lands in *word).
void ShowMixerHelp(std::string* word);
