// wave_attributes.h: what the header reader learned of one wave file, kept per channel.
#pragma once

#include <array>
#include <cstdint>

#include "core/project_settings.h"

struct WaveAttributes {
    int32_t sampleRate = 0;      // as the header says; recovery reports lengths in seconds with it
    int32_t dataStart = 0;       // byte offset of the first sample (data tag offset + 8)
    int32_t length = 0;          // usable length in samples: shorter of header and file
};
using WaveTable = std::array<WaveAttributes, kMaxChannels>;   // entry n-1 for channel n
