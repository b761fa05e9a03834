// app_commands.cpp: the shell's own words: function list, save, exit, take names.
#include "app/app_commands.h"

#include <cstdio>

#include "app/param_file.h"
#include "core/console.h"
#include "core/deck.h"

namespace {

// Carries out four command words, partly by leaving requests in the deck for others to act on.
// Exit only sets a run request, which the loop in PLAY_REC sees on its next pass. A take name is
// stored as pending and the word is shortened, so that Dispatch can go on to the record command
// itself. Save also refreshes the settings snapshot that the warning on leaving compares against.
const char* const kFunctionList[] = {
    "\nFunctions:\n",
    "Monitoring:",
    "   'ma' to monitor all input channels for peaks ",
    "   'mr' to monitor record enabled channels for peaks ",
    "Assignments:",
    "   'lr' to list record ready tracks.",
    "   'lp' to list play ready tracks.",
    "Mixing:",
    "   'mix' to show mixer and adjust volume and pan",
    "   'mod' to change mix mode",
    "   'bus' to change bus routing",
    "File Export:",
    "   'exp-i' to export mix as interleaved stereo file",
    "   'exp-s' to export mix as split L/R files",
    "   's' to save all settings",
    "Settings:",
    "   'mtr' to adjust meter range",
    "   'tempo' to adjust tempo mode and settings",
    "   'opt' for options (clock, peaks, interface)",
    "   'safe' to view and change safety mode",
    "   'so' to view and edit solo assignments",
    "   'pre' to set preroll amount",
    "Transport:",
    "   'i'  'o' or 'e' to set in, out, and record start",
    "   'j'  to jump ahead and 'J' to jump backward",
    "   'p'  to play",
    "   'sp' to play soloed tracks",
    "   'pf' to select a playlist file",
    "   'rf' to select a recordlist file",
    "   'r'  to record with playback",
    "   'R'  to record without playback",
    "   'ri' to record at in-point with preroll",
    "   'R_takeName' to record with preemptive take naming",
    "   'f'  to set stop to longest playing file",
    "   'cf' to set crossfade length",
    "   'ai' to audition from play start",
    "   'ao' to audition from play finish",
    "   'ae' to audition from record start",
    "   'aa' to set audition length",
    "   'x'  to exit program",
    "Nudging:",
    "   'n'  to nudge start forward",
    "   'b'  to nudge start backward",
    "   'no' and 'bo' to nudge stop point forward/backward",
    "   'ne' and 'be' to nudge record start forward/backward",
    "   'N'  and 'B' to nudge all",
    "   'nn' to set nudge amount",
    "Time Copy:",
    "   'i.o' 'e.o' or 'm.o' to copy to stop time",
    "   'i.m' 'e.m' or 'o.m' to copy to memory",
    "   'i.e' 'm.e' or 'o.e' to copy to record start",
    "   'e.i' 'm.i' or 'o.i' to copy to play start",
    "Locate and Range Points:",
    "   'io.' store range and '.io' recall range",
    "   'll'  to list locate points",
    "   'lio' to view range points",
    "   'i.l' 'o.l' or 'e.l' to save times to locate point",
    "   'l.i' 'l.o' or 'l.e' to recall times from locate point",
    "",
    "Enter 'c' continue",
};

const char* const kMsgTakeNameTooLong = "A take name holds at most %d characters; nothing recorded.\n";
// A name of exactly 127 characters passes; 128 is refused.
constexpr size_t kTakeNameMax = 127;   // characters of a pending take name

}  // namespace

// The deck is unused, but the parameter keeps the signature that the dispatch table calls.
int Cmd_FunctionList(Deck*) {
    PutLines(kFunctionList);
    WaitForC();
    return 1;
}

int Cmd_Save(Deck* d) {
    // The snapshot moves only when the store reports success, so after a failed save the settings
    // still count as unsaved. It must be composed from the same three values that
    // WarnUnsavedSettings uses.
    if (Store_Settings(d->ps, d->tp, d->dev.requestedPeriod))
        d->savedSettings = ComposeSettings(d->ps, d->tp, d->dev.requestedPeriod);
    return 1;
}

int Cmd_Exit(Deck* d) {
    // Resetting the whole request first drops any flags left from an earlier command.
    d->run = RunRequest{};
    d->run.run = kRunExit;
    return 1;
}

int Cmd_TakeName(Deck* d) {
    // Only the first underscore cuts: "R_my_take" gives the name "my_take" and leaves the word
    // "R".
    const size_t cut = d->word.find('_');
    if (cut == std::string::npos) return 0;
    const std::string name = d->word.substr(cut + 1);
    if (name.size() > kTakeNameMax) {
        // Never shorten a take name into another file name: refuse the command.
        std::printf(kMsgTakeNameTooLong, static_cast<int>(kTakeNameMax));
        // The table row for take names lets the search continue, so the word must be emptied;
        // otherwise "r" or "R" could still match and start a recording.
        d->word.clear();
        return 1;
    }
    d->takes.pendingName = name;
    // A bare "r_" stores an empty name, so this flag, not the text, tells that a name was given.
    d->takes.hasPendingName = 1;
    // The shortened word is what the record rows further down the table match exactly.
    d->word.erase(cut);
    return 1;
}
