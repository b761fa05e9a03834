// time_ranges.h: named ranges (a play start and a stop kept together) and named locate points.
#pragma once

#include <cstdint>
#include <string>

#include "core/project_settings.h"

// A range slot is in use when its start or its end is above 0, whatever its name.
// Sets flags[i] (when flags is not null) for i < count; returns the number in use
// (0 when count is 0 or less).
int CheckTimeRanges(const TimeRange* ranges, int count, int32_t* flags);

// One line per range in use (flags from CheckTimeRanges), in slot order; times
// in seconds, or measure.beat when tmode is 1.
void ListRanges(uint32_t sr, const TimeRange* ranges, int count, int sig, float tempo, int tmode,
                const int32_t* flags);
// One line per locate point whose position is not 0, in slot order.
void ListLocates(uint32_t sr, const LocatePoint* locs, int count, int sig, float tempo, int tmode);

// Gives a slot the typed name. Names longer than kMaxNameChars are refused with
// a one-line message and the slot keeps its name. 1 = named, 0 = refused.
int SetSlotName(std::string* slot, const std::string& name);

// "io.": stores play start and stop into a chosen range slot and asks for a name.
// 1 = stored, 0 = nothing stored.
int TimeRangeStore(int32_t in, int32_t out, const ProjectSettings& ps, TimeRange* ranges);
// ".io": recalls a range into *in and *out, unchecked. 1 = recalled, 0 = nothing changed.
int TimeRangeRecall(int32_t* in, int32_t* out, const ProjectSettings& ps, const TimeRange* ranges);
// "lio": lists ranges and renames or deletes them until "c" (or none is left).
void EditRange(const ProjectSettings& ps, TimeRange* ranges);

// "i.l" "o.l" "e.l" "m.l": stores *point into a chosen locate slot. 1 = stored.
int LocateStore(int32_t point, const ProjectSettings& ps, LocatePoint* locs);
// "l.i" … "l.m": lists, asks for a slot and, when point is not null, sets *point
// to its position (even 0). 1 = recalled.
int LocateRecall(int32_t* point, const ProjectSettings& ps, const LocatePoint* locs);
// "ll": lists locate points and renames or deletes them until "c".
void EditLocates(const ProjectSettings& ps, LocatePoint* locs);
