// transport_points.h: play start, stop, record start and memory, with the nudge and audition lengths.
#pragma once

#include <cstdint>

struct TransportPoints {
    int32_t inPoint = 0;          // play start, samples (param key i)
    int32_t outPoint = 0;         // play/record stop, samples; 0 = not set (key o)
    int32_t punchPoint = 0;       // record start, samples (key e)
    int32_t memoryPoint = 0;      // scratch position for the copies (key mem)
    int32_t nudgeSamples = 0;     // nudge amount, whole periods
    int32_t auditionSamples = 0;  // aud × sr, truncated
};
