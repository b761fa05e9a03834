// run_lists.h: what a transport run takes from the list files: loading with its
// prompt loops, armed inputs, punch-in channels, playing channels and the solo rule.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/limits.h"
#include "core/project_settings.h"
#include "core/wave_attributes.h"
#include "io/track_list.h"

// Loads the play list (ps->play[0]) and the record list (ps->rec[0]) for a run,
// asking for another name until each one opens. The answer "x" (with no list
// called x) cancels: the name stays as it was. 1 = both read, 0 = cancelled.
int LoadRunLists(ProjectSettings* ps, std::string* playText, std::string* recText);

// Clears all 256 armed flags, then arms input n for every non-skip line n of the
// record list with n <= inputs. Returns the number armed.
int ArmInputs(const TrackList& recordList, int32_t inputs, ChannelFlags* armed);

// Clears all 256 punch-in flags, then sets flag n (n <= inputs) when line n of the
// record list and line n of the play list are the same text and that text is not
// exactly "-". Returns the number of punch-in channels.
int MarkPunchIns(const TrackList& playList, const TrackList& recordList, int32_t inputs, ChannelFlags* punchIn);

// Clears all 256 play flags, then for every non-skip line n of the list (all lines,
// whatever `ch` is) sets play flag n and reads entry n-1 of `table` with
// GetPlayAttributes; a refused file (message printed), such as one at another
// rate than `projectRate`, clears its flag again.
// Returns the number of playing channels.
int CheckPlayList(const TrackList& playList, uint32_t projectRate, WaveTable* table, ChannelFlags* playing);

// Solo run: clears the play flag of every channel whose solo flag is not 1.
// Returns the number still playing.
int ApplySolo(const std::array<int32_t, kMaxChannels>& solo, ChannelFlags* playing);
