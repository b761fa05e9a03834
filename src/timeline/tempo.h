// tempo.h: measure.beat conversions and rounding to the period.
//
// Positions are signed 32-bit sample counts at the project rate. A measure.beat
// counts both parts from 1: the first beat of the piece is measure 1, beat 1.00.
#pragma once

#include <cstdint>

// samples -> measure.beat. Before zero the last measure before the start is
// measure 0 (half a beat before zero in 4/4 is 0.4.50). Every measure.beat
// display uses this form.
void SampleToMeasures(int beatsPerMeasure, float tempo, int32_t position, int* measure, float* beat,
                      uint32_t projectRate);

// The largest position a point can hold.
constexpr int32_t kMaxPosition = INT32_MAX;

// The one-line refusal for a time that would not fit a position.
extern const char* const kMsgTimeTooLong;

// The period rule: x = projectRate × seconds (single-precision operands, product
// in extended precision); x <= 0 gives 0, otherwise the smallest multiple of
// `period` that is at least x and at least one period.
// 1 = *position set; 0 = refused (not a number, or no such multiple fits in
// 32 bits), *position untouched, nothing printed.
int QUANTIZE(int32_t period, uint32_t projectRate, float seconds, int32_t* position);

// The smallest multiple of `period` that is at least `samples`; 0 for samples <= 0.
// 1 = *position set; 0 = the multiple would pass kMaxPosition (*position untouched).
int QUANTIZE_SAMPLES(int32_t period, int64_t samples, int32_t* position);

// As QUANTIZE_SAMPLES, but a value past the last whole period that fits is held
// at that period instead of refused: used for stored positions at start-up.
int32_t RoundUpToPeriodHeld(int32_t period, int32_t samples);

// seconds × projectRate truncated toward zero (monitor stops, audition length).
// 1 = *samples set; 0 = not a number or outside the 32-bit range: kMsgTimeTooLong
// is printed as a line and *samples is untouched.
int SecondsToSamplesChecked(double seconds, uint32_t projectRate, int32_t* samples);

// A typed decimal narrowed to the float the settings hold; values beyond the
// float range become infinities (never an undefined conversion).
float DecimalToFloat(double value);
