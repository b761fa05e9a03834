// peak_report.h: the peak lines shown after a run and after an export.
#pragma once

#include <cstdint>

// dBFS of a magnitude as the peak reports show it (full scale 8,388,607);
// minus infinity for 0.
double ReportLevel(int32_t magnitude);

// One peak report line; kind 1 channel, 2 left of a bus, 3 right of a bus.
void ShowPeaks(int32_t magnitude, int number, int kind);
