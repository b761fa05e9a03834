// command_table.cpp: the dispatch table: which command word runs which handler.
#include "app/command_table.h"

#include <iterator>

#include "app/app_commands.h"
#include "core/deck.h"
#include "engine/transport_commands.h"
#include "io/list_commands.h"
#include "mixer/mixer_commands.h"
#include "timeline/time_commands.h"

namespace {

// Tried top to bottom; the first row that matches runs. The order is behaviour
// (a word such as "io." must reach its range row before the point-word row sees
// an "i" word, "i.l" must pass the copies to reach the locate row, a take-name
// word must be cut before "r" is tested): never sort this table.
const CommandRow kCommands[] = {
    {"+", Match::kExact, Cmd_FunctionList, false},
    {"h", Match::kExact, Cmd_FunctionList, false},
    {"opt", Match::kExact, Cmd_Options, false},
    {"tempo", Match::kExact, Cmd_Tempo, false},
    {"safe", Match::kExact, Cmd_Safe, false},
    {"exp-i", Match::kExact, Cmd_Export, false},
    {"exp-s", Match::kExact, Cmd_Export, false},
    {"mix", Match::kExact, Cmd_Mixer, false},
    {"io.", Match::kExact, Cmd_RangeStore, false},
    {".io", Match::kExact, Cmd_RangeRecall, false},
    {"x", Match::kExact, Cmd_Exit, false},
    {"s", Match::kExact, Cmd_Save, false},
    {"p", Match::kExact, Cmd_Play, false},
    {"sp", Match::kExact, Cmd_SoloPlay, false},
    {"i", Match::kExact, Cmd_SetPointPrompt, false},
    {"o", Match::kExact, Cmd_SetPointPrompt, false},
    {"e", Match::kExact, Cmd_SetPointPrompt, false},
    {"i/o/e value", Match::kPointWord, Cmd_SetPointFromWord, false},
    {"j", Match::kExact, Cmd_Jump, false},
    {"J", Match::kExact, Cmd_Jump, false},
    {"n", Match::kExact, Cmd_Nudge, false},
    {"b", Match::kExact, Cmd_Nudge, false},
    {"N", Match::kExact, Cmd_Nudge, false},
    {"B", Match::kExact, Cmd_Nudge, false},
    {"no", Match::kExact, Cmd_Nudge, false},
    {"bo", Match::kExact, Cmd_Nudge, false},
    {"ne", Match::kExact, Cmd_Nudge, false},
    {"be", Match::kExact, Cmd_Nudge, false},
    {"nn", Match::kExact, Cmd_NudgeAmount, false},
    {"mtr", Match::kExact, Cmd_MeterRange, false},
    {"pre", Match::kExact, Cmd_Preroll, false},
    {"cf", Match::kExact, Cmd_Crossfade, false},
    {"aa", Match::kExact, Cmd_AuditionLength, false},
    {"ai", Match::kExact, Cmd_PointAudition, false},
    {"ao", Match::kExact, Cmd_PointAudition, false},
    {"ae", Match::kExact, Cmd_PointAudition, false},
    {"i.e", Match::kExact, Cmd_TimeCopy, false},
    {"e.i", Match::kExact, Cmd_TimeCopy, false},
    {"o.e", Match::kExact, Cmd_TimeCopy, false},
    {"e.o", Match::kExact, Cmd_TimeCopy, false},
    {"o.i", Match::kExact, Cmd_TimeCopy, false},
    {"i.o", Match::kExact, Cmd_TimeCopy, false},
    {"i.m", Match::kExact, Cmd_TimeCopy, false},
    {"o.m", Match::kExact, Cmd_TimeCopy, false},
    {"e.m", Match::kExact, Cmd_TimeCopy, false},
    {"m.i", Match::kExact, Cmd_TimeCopy, false},
    {"m.o", Match::kExact, Cmd_TimeCopy, false},
    {"m.e", Match::kExact, Cmd_TimeCopy, false},
    {".l", Match::kContains, Cmd_LocateStore, false},
    {"l.", Match::kContains, Cmd_LocateRecall, false},
    {"ll", Match::kExact, Cmd_LocateList, false},
    {"lio", Match::kExact, Cmd_RangeEdit, false},
    {"pf", Match::kExact, Cmd_PlayListFile, false},
    {"rf", Match::kExact, Cmd_RecordListFile, false},
    {"bus", Match::kExact, Cmd_Bus, false},
    {"f", Match::kExact, Cmd_LongestFile, false},
    {"r_ R_ ri_", Match::kTakeName, Cmd_TakeName, true},
    {"r", Match::kExact, Cmd_Record, false},
    {"R", Match::kExact, Cmd_RecordOnly, false},
    {"ri", Match::kExact, Cmd_RecordPreroll, false},
    {"ma", Match::kExact, Cmd_Monitor, false},
    {"mr", Match::kExact, Cmd_Monitor, false},
    {"cal", Match::kExact, Cmd_Calibrate, false},
    {"lr", Match::kExact, Cmd_ListArm, false},
    {"lp", Match::kExact, Cmd_ListArm, false},
    {"so", Match::kExact, Cmd_Solo, false},
    {"mod", Match::kExact, Cmd_MixMode, false},
};
// Counted from the array itself, so a new row needs no second edit. It is a signed int because
// lookups work with int indexes and use -1 for none.
constexpr int kCommandCount = static_cast<int>(std::size(kCommands));

// Case counts and position does not: ".l" is found in "i.l" as well as in ".l3".
bool Contains(const std::string& word, const char* part) { return word.find(part) != std::string::npos; }

// Only kExact and kContains compare against row.word. For kPointWord and kTakeName that text is
// just a label, and editing it does not change what matches. An empty word matches no row.
bool Matches(const CommandRow& row, const std::string& word) {
    switch (row.match) {
        case Match::kExact: return word == row.word;
        case Match::kContains: return Contains(word, row.word);
        case Match::kPointWord: return IsPointWord(word);
        // "ri_" needs its own test: in "ri_vox" the "i" stands between "r" and "_", so "r_" is not
        // found there.
        case Match::kTakeName: return Contains(word, "r_") || Contains(word, "R_") || Contains(word, "ri_");
    }
    return false;
}

}  // namespace

// The text after the letter is not checked for being a number: "i12.5" and "e4" pass, but so does
// "exit". A lone "i" fails on length and is left to the prompt row.
bool IsPointWord(const std::string& word) {
    if (word.size() < 2) return false;
    const char first = word[0];
    if (first != 'i' && first != 'o' && first != 'e') return false;
    const char dotted[3] = {first, '.', '\0'};   // "i.", "o.", "e."
    // The point-word row stands above the time copies and the locate rows, so "i.e" or "o.l" would
    // end here if the dotted forms were let through.
    if (Contains(word, dotted)) return false;
    // "io" has no row of its own; without this list it would be taken as point "i" with the value
    // "o". The others have rows higher up, but callers that ask directly still need the right
    // answer.
    for (const char* taken : {"io", "io.", "opt", "exp-i", "exp-s"})
        if (word == taken) return false;
    return true;
}

// The pointer is to the static table itself, so it stays valid and must not be freed. `count` is
// written unconditionally and must not be null.
const CommandRow* CommandRows(int* count) {
    *count = kCommandCount;
    return kCommands;
}

// A negative `from` starts at the top. One past the last row gives -1 at once, so Dispatch can
// pass row + 1 without a bounds check.
int FindCommand(const std::string& word, int from) {
    for (int i = from < 0 ? 0 : from; i < kCommandCount; i++)
        if (Matches(kCommands[i], word)) return i;
    return -1;
}

// "r_lead" first matches the take-name row, whose handler cuts the word to "r"; the search then
// resumes below that row and reaches the "r" row. A word that matches nothing skips the loop and
// gives 0.
int Dispatch(Deck* d) {
    int ran = 0;
    int row = FindCommand(d->word, 0);
    while (row >= 0) {
        const CommandRow& r = kCommands[row];
        // OR keeps a 1 from an earlier handler when a later one returns 0.
        ran |= r.run(d);
        // Stopping here also means that whatever a handler leaves in d->word is not dispatched as
        // a second command.
        if (!r.goesOn) break;
        // Must come after the handler has run, since it looks up the shortened word. Starting at
        // row + 1 keeps the same row from matching again.
        row = FindCommand(d->word, row + 1);
    }
    return ran;
}
