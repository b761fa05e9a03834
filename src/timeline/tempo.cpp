// tempo.cpp: measure.beat conversions.
#include "timeline/tempo.h"

void SampleToMeasures(int, float, int32_t, int* measure, float* beat, uint32_t) { *measure = 1; *beat = 1; }
void TimeToMeasures(int, float, float, int* measure, float* beat) { *measure = 1; *beat = 1; }
void MeasuresToSample(int, float, int32_t* position, int, float, uint32_t) { *position = 0; }
void MeasuresToTime(int, float, float* seconds, int, float, uint32_t) { *seconds = 0; }
