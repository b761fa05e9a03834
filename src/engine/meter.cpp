// meter.cpp: peaks, meter, clock.
#include "engine/meter.h"

MeterState& ProgramMeter() {
    static MeterState state;
    return state;
}
void MeterRange(int, float* range, float* decay) { *range = 0; *decay = 0; }
void CheckPeak(int, int, int32_t*, const unsigned char*, int32_t*, int*) {}
void Meter(int32_t, float, int*, int, int, float) {}
void UpdateClock(int, int32_t, uint32_t, int, float, int) {}
void ShowPeaks(int32_t, int, int) {}
