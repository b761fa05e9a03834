// command_table_test.cpp: which handler each command word reaches, in table order.
#include <gtest/gtest.h>

#include <memory>

#include "app/app_commands.h"
#include "app/command_table.h"
#include "core/deck.h"
#include "engine/transport_commands.h"
#include "io/list_commands.h"
#include "mixer/mixer_commands.h"
#include "support/console_session.h"
#include "timeline/time_commands.h"

namespace {

using Handler = int (*)(Deck*);

// Looks the word up without running anything, so tests can compare function pointers. A negative
// index from FindCommand means no row matched and becomes nullptr, which keeps it from indexing
// the table.
Handler HandlerFor(const std::string& word) {
    int count = 0;
    const CommandRow* rows = CommandRows(&count);
    const int i = FindCommand(word);
    return i < 0 ? nullptr : rows[i].run;
}

// Many of these words fit more than one pattern, so the expected handlers also pin the order of
// the table: moving a row can send "io." or "opt" to a different command. Only the lookup is
// tested here; a handler may still turn the word down when it runs, as Cmd_SetPointFromWord does
// for a word without a number.
TEST(AppDispatch, WordsReachTheirHandlers) {
    struct Row {
        const char* word;
        // nullptr means that no row may take the word.
        Handler expected;
    } rows[] = {
        {"+", Cmd_FunctionList},
        {"h", Cmd_FunctionList},
        {"opt", Cmd_Options},          // not a point word starting with "o"
        {"tempo", Cmd_Tempo},
        {"exp-i", Cmd_Export},         // not a point word starting with "e"
        {"exp-s", Cmd_Export},
        {"io.", Cmd_RangeStore},       // before the point words and ".l"/"l."
        {".io", Cmd_RangeRecall},
        {"io", nullptr},               // excluded from the point words, nothing else
        {"x", Cmd_Exit},
        {"s", Cmd_Save},
        {"i", Cmd_SetPointPrompt},
        {"i12.5", Cmd_SetPointFromWord},
        {"o30", Cmd_SetPointFromWord},
        {"e4", Cmd_SetPointFromWord},
        {"ie", Cmd_SetPointFromWord},
        {"i.e", Cmd_TimeCopy},         // an "i" word with "i." is no point word
        {"m.e", Cmd_TimeCopy},
        {"i.l", Cmd_LocateStore},      // contains ".l"
        {"m.l", Cmd_LocateStore},
        {"l.m", Cmd_LocateRecall},     // contains "l."
        {"l.i", Cmd_LocateRecall},
        {"ll", Cmd_LocateList},
        {"lio", Cmd_RangeEdit},
        {"mtr", Cmd_MeterRange},
        {"pre", Cmd_Preroll},
        {"cf", Cmd_Crossfade},
        {"aa", Cmd_AuditionLength},
        {"ai", Cmd_PointAudition},
        {"no", Cmd_Nudge},
        {"be", Cmd_Nudge},
        {"nn", Cmd_NudgeAmount},
        {"pf", Cmd_PlayListFile},
        {"rf", Cmd_RecordListFile},
        {"r_take_2", Cmd_TakeName},
        {"R_vocal", Cmd_TakeName},
        {"ri_x", Cmd_TakeName},
        {"r", Cmd_Record},
        {"R", Cmd_RecordOnly},
        {"ri", Cmd_RecordPreroll},
        {"ma", Cmd_Monitor},
        {"cal", Cmd_Calibrate},
        {"lp", Cmd_ListArm},
        {"so", Cmd_Solo},
        {"mod", Cmd_MixMode},
        {"mix", Cmd_Mixer},
        {"d", nullptr},                // the mixer view leaves on it by itself
        {"X", nullptr},
        {"play", nullptr},
        {"", nullptr},
        {"cc", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        EXPECT_EQ(HandlerFor(r.word), r.expected);
    }
}

// IsPointWord judges the shape of a word, not whether a number follows: "exp" and "ix" are taken.
// A dot right after the letter rules a word out ("e.5", "o.e"), while a later one does not
// ("o1.5", "i2.l").
TEST(AppDispatch, PointWordExclusions) {
    struct Row {
        const char* word;
        bool taken;
    } rows[] = {
        {"i", false},  {"i12.5", true}, {"o1.5", true},  {"e.5", false}, {"o.e", false},
        {"io", false}, {"io.", false},  {"opt", false},  {"exp-i", false}, {"exp-s", false},
        {"exp", true}, {"ix", true},    {"ai", false},   {"i2.l", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        EXPECT_EQ(IsPointWord(r.word), r.taken);
    }
}

// A take-name word sets the pending name, is cut at its first "_" and goes on
// to the record row below it.
TEST(AppDispatch, TakeNameCutsTheWordAndGoesOn) {
    struct Row {
        // The word as typed, the name it should leave pending, what should remain of the word, and
        // the handler that remainder should reach. In "r_take_2" only the first "_" separates, so
        // the name keeps its own: "take_2".
        const char* word;
        const char* name;
        const char* rest;
        Handler next;
    } rows[] = {
        {"r_take_2", "take_2", "r", Cmd_Record},
        {"R_vocal", "vocal", "R", Cmd_RecordOnly},
        {"ri_x", "x", "ri", Cmd_RecordPreroll},
    };
    int count = 0;
    const CommandRow* table = CommandRows(&count);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        // A fresh deck for each row, so a pending name from the row before cannot make this one
        // pass.
        auto d = std::make_unique<Deck>();
        d->word = r.word;
        const int row = FindCommand(d->word);
        // ASSERT rather than EXPECT, because a row of -1 would index outside the table on the next
        // line.
        ASSERT_GE(row, 0);
        ASSERT_TRUE(table[row].goesOn);
        EXPECT_EQ(table[row].run(d.get()), 1);
        EXPECT_EQ(d->takes.pendingName, r.name);
        EXPECT_EQ(d->takes.hasPendingName, 1);
        EXPECT_EQ(d->word, r.rest);
        // The search resumes below the take-name row and uses the word the handler has just
        // shortened, so the handler must run before this lookup.
        const int next = FindCommand(d->word, row + 1);
        ASSERT_GE(next, 0);
        EXPECT_EQ(table[next].run, r.next);
    }
}

TEST(AppDispatch, OverlongTakeNameIsRefusedWhole) {
    auto d = std::make_unique<Deck>();
    // 128 characters, one more than the 127 the message must mention.
    d->word = "r_" + std::string(128, 'a');
    // Created before the handler runs so that the refusal it prints is captured.
    ConsoleSession console("");
    Cmd_TakeName(d.get());
    const std::string out = console.Output();
    EXPECT_NE(out.find("127"), std::string::npos) << out;
    EXPECT_EQ(d->takes.hasPendingName, 0);
    // The handler must also leave a word that no row matches; if "r" remained, the search would go
    // on to Cmd_Record and start a take without the requested name.
    EXPECT_EQ(FindCommand(d->word), -1);   // nothing records
}

}  // namespace
