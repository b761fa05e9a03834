// take_dialogue.cpp: the take handling dialogue: its menu, its words in their order, and what each one does.
#include "takes/take_dialogue.h"

#include <cstdio>
#include <string>

#include "core/console.h"
#include "core/deck.h"
#include "core/limits.h"
#include "io/track_list.h"
#include "takes/file_edge.h"
#include "takes/splice.h"
#include "takes/take_files.h"

namespace {
// Console texts, in print order.
const char* const kTakeMenuFull[] = {
    "\nRecording finished.  Enter a take handling command.\n",
    "Current take files:",
    "\t'aud' to audition current take",
    "\t'del' to delete current take",
    "\nChange files in record.txt (permanently):",
    "\t'rep' to replace files in record.txt with current take",
    "\t'ins' to insert new take into record.txt files",
    "\t'cin' to make a backup copy before inserting",
    "\nMake new files using record.txt names as base:",
    "\t'awp' to append base name, with padding (audio in sync)",
    "\t'aws' to append base name, with time stamp",
    "\t'app' to append base name, no padding or time stamp",
    "\nMake file names automatically:",
    "\t'pad' to save as padded files (audio in sync)",
    "\t'stp' to save with time stamp\n",
};
const char* const kTakeMenuShort = "Recording finished.  Enter a take handling command.";
const char* const kSafetyQuestion[] = {
    "The file safety switch is on.",
    "Do you really want to replace a whole file rather than insert? (y,n)",
};
const char* const kAskAppend = "Enter characters to append with.";
const char* const kAskQuarter = "0 = hear whole take   1 = 1st 1/4   2 = 2nd 1/4   3 = 3rd 1/4   4 = 4th 1/4";
const char* const kMsgNotPaddedKept = "%s was not padded and keeps its name\n";
const char* const kMsgNotPaddedNoReplace = "%s was not padded and does not replace %s\n";
const char* const kMsgNoBackupKept = "%s is not spliced into %s without its backup; both stay as they are\n";
const char* const kMsgNotSplicedKept = "%s is kept: it was not spliced into %s\n";
const char* const kMsgSharedTrack = "%s is kept: an earlier input's take already goes into %s\n";
const char* const kMsgNoPadding = "%s needs no padding: it starts at 0.00 s\n";
const char* const kMsgStampKept = "%s keeps its name, which holds its start already\n";

enum TakeStep {
    kTakeAskAgain,   // show the menu and read another word
    kTakeDone,       // the word did its work: the dialogue ends
    kTakeRedirect,   // the word was answered by another word: try it on the rest of the table
};

// What the words work on, gathered when the dialogue starts.
struct TakeContext {
    Deck* d = nullptr;
    AuditionRun auditionRun = nullptr;   // plays a take audition
    int32_t s = 0;                 // record start of the take
    int count = 0;                 // inputs
    std::string recordList;        // record list text in use
    TrackList takes, records;      // their lines
    RunRequest recordingRun;       // the request as the recording left it
    int32_t auditionStart = 0;     // the part of the take 'aud' plays; kept between auditions
    int32_t auditionEndTrim = 0;
    int auditionListBuilt = 0;
    std::string redirect;          // the answer that takes the place of "rep"
};

bool IsArmedTake(const TakeContext& c, int i) {
    const std::string& take = ListLine(c.takes, i);
    return c.d->takes.armed[static_cast<size_t>(i)] == 1 && !take.empty() && take != kSkipMarker;
}

bool HasTrack(const TakeContext& c, int i) {
    const std::string& rec = ListLine(c.records, i);
    return !rec.empty() && !IsSkipLine(rec);
}

// True when an earlier armed input's take goes into the same track: a second
// take into one file would overwrite the first, so it stays as recorded. Two
// lines are one track when they reach one file, however spelled (v.wav and
// ./v.wav, a symlink, a hard link), or one place when it does not exist yet.
bool SharesTrack(const TakeContext& c, int i) {
    for (int k = 0; k < i; ++k) {
        if (!IsArmedTake(c, k) || !HasTrack(c, k)) continue;
        if (SameFile(ListLine(c.records, k), ListLine(c.records, i))) return true;
    }
    return false;
}

// Armed inputs whose take may go into its track (reports the ones that may not).
ArmedFlags TakesForTracks(const TakeContext& c) {
    ArmedFlags go = c.d->takes.armed;
    for (int i = 0; i < c.count; ++i) {
        if (!IsArmedTake(c, i) || !HasTrack(c, i) || !SharesTrack(c, i)) continue;
        std::printf(kMsgSharedTrack, ListLine(c.takes, i).c_str(), ListLine(c.records, i).c_str());
        go[static_cast<size_t>(i)] = 0;
    }
    return go;
}

std::string JoinLines(const TrackList& l) {
    std::string text;
    for (const std::string& line : l.lines) text += line + "\n";
    return text;
}

// Pads the takes of the inputs flagged in `which` by the record start. Inputs
// whose padding failed come back as 0 in *padded so that no later step names
// them as if in sync.
void PadArmedTakes(const TakeContext& c, const ArmedFlags& which, ArmedFlags* padded) {
    *padded = which;
    for (int i = 0; i < c.count; ++i) {
        if (!IsArmedTake(c, i) || which[static_cast<size_t>(i)] != 1) continue;
        if (!PadTelling(ListLine(c.takes, i).c_str(), c.s, c.d->ps.sr)) (*padded)[static_cast<size_t>(i)] = 0;
    }
}

TakeStep Replace(TakeContext* c) {
    Deck* d = c->d;
    if (d->ps.safe == 1) {
        for (const char* line : kSafetyQuestion) std::puts(line);
        ReadWord(&c->redirect);
        if (c->redirect != "y") return kTakeRedirect;
    }
    if (!d->takes.replaceWithoutAsking && !FILE_CHECK(c->count, c->recordList, &d->takes.replaceWithoutAsking)) {
        return kTakeAskAgain;
    }
    const ArmedFlags go = TakesForTracks(*c);
    ArmedFlags padded = go;
    if (c->s > 0) PadArmedTakes(*c, go, &padded);
    TrackList renames = c->takes;
    for (int i = 0; i < c->count && i < static_cast<int>(renames.lines.size()); ++i) {
        if (go[static_cast<size_t>(i)] != 1) {
            renames.lines[static_cast<size_t>(i)] = kSkipMarker;
        } else if (padded[static_cast<size_t>(i)] != 1 && IsArmedTake(*c, i)) {
            std::printf(kMsgNotPaddedNoReplace, ListLine(c->takes, i).c_str(), ListLine(c->records, i).c_str());
            renames.lines[static_cast<size_t>(i)] = kSkipMarker;
        }
    }
    RENAME_FILES(c->count, JoinLines(renames), c->recordList);
    return kTakeDone;
}

TakeStep Delete(TakeContext* c) {
    REMOVE_FILES(c->count, c->d->takes.takeNames);
    return kTakeDone;
}

TakeStep AppendText(TakeContext* c, const std::string& stamp) {
    std::puts(kAskAppend);
    ReadWord(&c->d->takes.appendText);
    std::string text = c->d->takes.appendText + stamp;
    APPEND_NAMES(c->count, c->d->takes.takeNames, c->recordList, &text, c->d->takes.armed);
    c->d->takes.appendText = text;
    return kTakeDone;
}

TakeStep Append(TakeContext* c) { return AppendText(c, ""); }

TakeStep AppendStamped(TakeContext* c) { return AppendText(c, "_stp_" + std::to_string(c->s)); }

TakeStep Stamp(TakeContext* c) {
    if (c->s == 0) {
        STAMP_FILES(c->count, c->d->takes.takeNames, 0, c->d->takes.armed);
        return kTakeDone;
    }
    for (int i = 0; i < c->count; ++i) {
        if (IsArmedTake(*c, i)) std::printf(kMsgStampKept, ListLine(c->takes, i).c_str());
    }
    return kTakeDone;
}

TakeStep Pad(TakeContext* c) {
    for (int i = 0; i < c->count; ++i) {
        if (!IsArmedTake(*c, i)) continue;
        const std::string& take = ListLine(c->takes, i);
        if (c->s <= 0) std::printf(kMsgNoPadding, take.c_str());
        if (PadTelling(take.c_str(), c->s, c->d->ps.sr)) {
            REMOVE_STAMP(take.c_str());
        } else {
            std::printf(kMsgNotPaddedKept, take.c_str());
        }
    }
    return kTakeDone;
}

TakeStep AppendPadded(TakeContext* c) {
    std::puts(kAskAppend);
    ReadWord(&c->d->takes.appendText);
    ArmedFlags padded;
    PadArmedTakes(*c, c->d->takes.armed, &padded);
    for (int i = 0; i < c->count; ++i) {
        if (IsArmedTake(*c, i) && padded[static_cast<size_t>(i)] != 1) {
            std::printf(kMsgNotPaddedKept, ListLine(c->takes, i).c_str());
        }
    }
    APPEND_NAMES(c->count, c->d->takes.takeNames, c->recordList, &c->d->takes.appendText, padded);
    return kTakeDone;
}

// Splices every armed take into its track; `backup` first backs each existing
// track up. A take leaves the disk only when its audio is in its track.
TakeStep SpliceAll(TakeContext* c, int backup) {
    Deck* d = c->d;
    ArmedFlags go = TakesForTracks(*c);
    if (backup) {
        for (int i = 0; i < c->count; ++i) {
            if (!IsArmedTake(*c, i) || !HasTrack(*c, i) || go[static_cast<size_t>(i)] != 1) continue;
            const std::string& track = ListLine(c->records, i);
            // A track that is not there has nothing to lose; one that is there
            // is only changed once its backup is safe.
            if (!COPY_FILE(d->takes.lastStamp, track.c_str()) && FileReadable(track.c_str())) {
                std::printf(kMsgNoBackupKept, ListLine(c->takes, i).c_str(), track.c_str());
                go[static_cast<size_t>(i)] = 0;
            }
        }
    }
    TrackList removable;
    for (int i = 0; i < c->count; ++i) {
        if (!IsArmedTake(*c, i) || go[static_cast<size_t>(i)] != 1) continue;
        const std::string& take = ListLine(c->takes, i);
        const std::string& track = ListLine(c->records, i);
        if (HasTrack(*c, i) && SpliceTake(track.c_str(), take.c_str(), c->s, d->takes.xfadeFull, d->ps.sr)) {
            if (take != track && FileReadable(take.c_str())) removable.lines.push_back(take);
        } else {
            std::printf(kMsgNotSplicedKept, take.c_str(), track.c_str());
        }
    }
    REMOVE_FILES(static_cast<int>(removable.lines.size()), JoinLines(removable));
    return kTakeDone;
}

TakeStep Insert(TakeContext* c) { return SpliceAll(c, 0); }

TakeStep InsertWithBackup(TakeContext* c) { return SpliceAll(c, 1); }

TakeStep Audition(TakeContext* c) {
    Deck* d = c->d;
    std::puts(kAskQuarter);
    std::string answer;
    ReadWord(&answer);
    // The take ends where the recording did, which is before the stop point
    // when the run was stopped.
    const int32_t takeEnd = c->s + d->takes.recordedLength;
    const int32_t q = static_cast<int32_t>((static_cast<int64_t>(takeEnd) - c->s) / 4);
    struct Quarter { const char* word; int32_t start, endTrim; };
    const Quarter quarters[] = {{"0", 0, 0}, {"1", 0, 3 * q}, {"2", q, 2 * q}, {"3", 2 * q, q}, {"4", 3 * q, 0}};
    for (const Quarter& row : quarters) {
        if (answer == row.word) {
            c->auditionStart = row.start;
            c->auditionEndTrim = row.endTrim;
        }
    }
    if (!c->auditionListBuilt) {
        std::string playText;
        ReadListFile(d->ps.play[0], &playText);
        Hybridize(playText, d->takes.takeNames, d->takes.armed, d->ps.ch, &d->takes.auditionList);
        c->auditionListBuilt = 1;
    }
    // A run of its own: the take's stretch of the time line and the audition
    // list; the transport points stay as they are.
    RunRequest audition;
    audition.play = 1;
    audition.takeAudition = 1;
    audition.run = kRunGo;
    audition.ownPoints = 1;
    audition.points = RunPoints{c->s, takeEnd, c->s};
    audition.auditionList = d->takes.auditionList;
    audition.auditionStart = c->auditionStart;
    audition.auditionEndTrim = c->auditionEndTrim;
    d->run = audition;
    c->auditionRun(d);
    d->run = c->recordingRun;
    return kTakeAskAgain;
}

// The words in their order of evaluation; an answer that cancels "rep" is
// tried on the rows after it. Never sort this table.
struct TakeWord {
    const char* word;
    TakeStep (*run)(TakeContext*);
};
const TakeWord kTakeWords[] = {
    {"rep", Replace},      {"del", Delete}, {"app", Append},         {"aws", AppendStamped},
    {"stp", Stamp},        {"pad", Pad},    {"awp", AppendPadded},   {"ins", Insert},
    {"cin", InsertWithBackup}, {"aud", Audition},
};

TakeStep CarryOut(TakeContext* c, std::string word) {
    for (const TakeWord& row : kTakeWords) {
        if (word != row.word) continue;
        const TakeStep step = row.run(c);
        if (step != kTakeRedirect) return step;
        word = c->redirect;   // compared with the rows that follow
    }
    return kTakeAskAgain;
}

void ShowTakeMenu(int32_t intf) {
    if (intf == 1) {
        for (const char* line : kTakeMenuFull) std::puts(line);
    } else if (intf == 0) {
        std::puts(kTakeMenuShort);
    }
}
}  // namespace

void TakeDialogue(Deck* d, AuditionRun auditionRun) {
    TakeContext c;
    c.d = d;
    c.auditionRun = auditionRun;
    c.s = d->takes.takeStart;
    c.count = d->ps.inputs < 0 ? 0 : (d->ps.inputs > kMaxChannels ? kMaxChannels : d->ps.inputs);
    c.recordingRun = d->run;
    ReadListFile(d->ps.rec[0], &c.recordList);
    ParseTrackList(c.recordList, &c.records);
    ParseTrackList(d->takes.takeNames, &c.takes);
    TakeStep step;
    do {
        ShowTakeMenu(d->ps.intf);
        ReadWord(&d->word);
        step = CarryOut(&c, d->word);
    } while (step != kTakeDone);
    // The points "ri" moved for its pre-roll come back as soon as this returns
    // (PerformRun), never during an audition.
}
