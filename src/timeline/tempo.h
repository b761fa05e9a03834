// tempo.h: measure.beat conversions and rounding to the period.
#pragma once

#include <cstdint>

void SampleToMeasures(int beatsPerMeasure, float tempo, int32_t position, int* measure, float* beat,
                      uint32_t projectRate);
void TimeToMeasures(int beatsPerMeasure, float seconds, float tempo, int* measure, float* beat);
void MeasuresToSample(int beatsPerMeasure, float tempo, int32_t* position, int measure, float beat,
                      uint32_t projectRate);
void MeasuresToTime(int beatsPerMeasure, float tempo, float* seconds, int measure, float beat,
                    uint32_t projectRate);
