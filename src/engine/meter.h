// meter.h: input peak checks, the level meter and the running clock.
#pragma once

#include <cstdint>

// Kept between calls of Meter; one instance for the program (ProgramMeter()).
struct MeterState {
    int Over = 0;
    int OverChannel = 0;
    int TopPeak = -144;      // whole dB, truncated toward zero
    double Current = -144;   // dB the bar shows
    float PeakBars = 0;      // bar position of the held peak marker
    float OldPeak = 0;       // magnitude that last set the marker
    float Last = -144;       // meter level of the previous call
};
MeterState& ProgramMeter();

// meterRange and meterDecay from the meter setting (0 = off): the range is
// -meter for -120 … -6, 120 below -120, 6 for any other non-zero value; the
// decay is a quarter of the range.
void MeterRange(int meter, float* range, float* decay);


// Largest magnitude of `count` packed samples of input channelIndex (0-based).
void CheckPeak(int channelIndex, int count, int32_t* inputPeaks, const unsigned char* samples,
               int32_t* intervalPeak, int* peakChannel);

// Prints the meter part of the status line and flushes.
void Meter(int32_t magnitude, float range, int* meterReset, int carriageReturn, int channel, float decay);

// Prints the clock part of the status line and flushes (nothing for tempoMode other than 0 / 1).
void UpdateClock(int clockMode, int32_t position, uint32_t projectRate, int tempoMode, float tempo,
                 int beatsPerMeasure);
