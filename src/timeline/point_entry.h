// point_entry.h: setting play start, stop and record start from seconds or measure.beat.
#pragma once

#include <cstdint>
#include <string>

#include "core/transport_points.h"

struct ProjectSettings;

enum PointKind : int32_t { kPointIn = 0, kPointOut = 1, kPointPunch = 2 };

// Sets one point from a time in seconds by the period rule. The stop takes the
// result only when it is not earlier than the play start (silently kept otherwise).
// 1 = set; 0 = unchanged (a refused time prints kMsgTimeTooLong as a line).
int SetPointSeconds(TransportPoints* tp, PointKind which, double seconds, int32_t period, uint32_t sr);

// Sets one point from measure M and beat: ((M - 1) × sig + beat offset) beats at
// `tempo`, rounded up to the period. The stop takes it only when it is later than
// the play start. 1 = set; 0 = unchanged (refusals print kMsgTimeTooLong).
int SetPointMeasures(TransportPoints* tp, PointKind which, long long measure, double beat,
                     const ProjectSettings& ps, int32_t period);

// The seconds written after the first letter of a word such as i12.5 (no number: 0).
double SecondsFromWord(const std::string& word);
// The measure and beat written after the first letter of a word such as o9.3 or
// e2.2.5: measure up to the first dot, beat after it; no dot means beat 1.
void MeasuresFromWord(const std::string& word, long long* measure, double* beat);

// True when what follows the first letter of a word is a whole number: seconds
// (i12.5, o-3, e1e2) or, in tempo mode, measure.beat (o9.3, e2.2.5). "exit",
// "info" or "open" are not point words.
bool HasPointValue(const std::string& word, bool tempoMode);

