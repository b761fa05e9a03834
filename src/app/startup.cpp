// startup.cpp: start-up of a project, from the banner to the command loop.
#include "app/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/command_loop.h"
#include "app/leftovers.h"
#include "app/param_file.h"
#include "core/console.h"
#include "core/deck.h"
#include "core/interrupt.h"
#include "core/regular_file.h"
#include "engine/audio_device.h"
#include "engine/realtime_priority.h"
#include "takes/take_journal.h"

namespace {

// Brings a project from launch to a settled set of settings and hands them to the command loop.
// Settings start from defaults and are then filled either from the parameter file or, when that
// can't be opened, from a question-and-answer dialogue on the console. Both paths meet again at
// the list file check and the channel count rules, so what is printed and what the loop receives
// are the same numbers. One settings object inside the deck is passed by pointer through all these
// steps. The device question stands apart from the dialogue so that it can be asked again alone.
const char* const kBanner[] = {
    "tapedeck " TAPEDECK_VERSION,
    "multitrack recording in the console",
};

const char* const kRule = "-------------------------";

const char* const kMsgNoRealtime =
    "Real-time priority is not allowed, so runs use normal priority (to allow it, put "
    "'@audio - rtprio 95' and '@audio - memlock unlimited' in /etc/security/limits.d/audio.conf "
    "and log in again as a member of group audio)";

const char* const kFirstRunIntro[] = {
    "\nThe param.txt file was not found.",
    "Parameters are stored in this file.",
    "\nEnter 'c' to create this file now or 'x' to exit",
};
// These prompts end without a newline and go out through fputs, so the answer is typed on the same
// line; ReadWord flushes stdout before it reads, which makes them visible in time.
const char* const kAskInputs = "\nEnter the number of audio interface INPUTS: ";
const char* const kAskOutputs = "\nEnter the number of audio interface OUTPUTS: ";
const char* const kAskTracks = "\nEnter the maxiumum number of audio TRACKS needed: ";
const char* const kAskDevice = "\nEnter soundcard device name or 'd' for default: ";
const char* const kAskRate[] = {
    "\nEnter project sample rate or",
    "1 = 44100,  2 = 48000,  3 = 88200,  4 = 96000",
};
const char* const kMsgDeviceTooLong = "A device name holds at most %d characters; please enter a shorter one.\n";
const char* const kMsgDeviceAgain = "\nThe device %s could not be set up; the other answers are kept.\n";
const char* const kMsgRateRange = "The sample rate must be a whole number of Hz from 1 to 4294967295.";

const char* const kRecordEmpty[] = {kRule, "Note: The record.txt file is empty!", kRule};
const char* const kRecordMissing = "Could not find the record file list called %s\n";
const char* const kRecordCreated[] = {
    "Created a file called record.txt that you will need.",
    "Put a list of wave files in this list, one per line.",
    "Each line will be assigned to an input hardware channel.",
    "Use a '-' on a line to skip over channel.",
    kRule,
};
const char* const kPlayMissing = "Cound not find the playlist file called %s\n";
const char* const kPlayCreated[] = {
    "Created a file called play.txt that you will need.",
    "Put a list of wave files in this list, one per line.",
    "Each line will be assigned to an output hardware channel.",
    "Use a '-' on a line to skip over channel.",
    kRule,
};
const char* const kMsgCannotCreate = "Could not create %s (%s)\n";

// ReadInteger returns 64 bits, and a plain narrowing could turn a huge answer into a small or
// negative count. 5000000000 becomes 2147483647 here, which NormaliseChannels then cuts to
// kMaxChannels.
int32_t Clamp32(long long v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Creates an empty list file unless one of that name already exists: a list the
// user wrote is never emptied.
void CreateEmptyList(const char* name) {
    bool notRegular = false;
    // Mode "a" creates a missing file but never truncates one that exists.
    std::FILE* f = FopenRegular(name, "a", &notRegular);
    if (!f) {
        if (!notRegular) std::printf(kMsgCannotCreate, name, std::strerror(errno));
        return;
    }
    std::fclose(f);
}

// At a terminal, one line when a run cannot raise its audio thread to real-time
// priority. Words piped in (scripts, tests) never see it.
void NoteRealtimePriority() {
    if (isatty(STDIN_FILENO) && !RealtimeAllowed()) std::puts(kMsgNoRealtime);
}

}  // namespace

// The upper limits come first, so defaults derived from the track count are already in range: 300
// tracks with both channel counts missing give 256 inputs and 2 outputs. Zero is a real count and
// stays, since only negative values mean missing.
void NormaliseChannels(ProjectSettings* ps) {
    if (ps->ch > kMaxChannels) ps->ch = kMaxChannels;
    if (ps->inputs > kMaxChannels) ps->inputs = kMaxChannels;
    if (ps->outputs > kMaxChannels) ps->outputs = kMaxChannels;
    if (ps->inputs < 0 && ps->outputs < 0 && ps->ch > 0) {
        ps->inputs = ps->ch;
        ps->outputs = 2;
    } else {
        if (ps->inputs < 0) ps->inputs = 2;
        if (ps->outputs < 0) ps->outputs = 2;
    }
    // The track count only grows from here. With tracks and inputs missing and 8 outputs, inputs
    // become 2, tracks start at 2 and end at 8.
    int32_t tracks = ps->ch < 0 ? 2 : ps->ch;
    if (ps->inputs > tracks) tracks = ps->inputs;
    if (ps->outputs > tracks) tracks = ps->outputs;
    ps->ch = tracks;
}

namespace {

// The device question of the first run, asked until the name fits.
void AskDevice(ProjectSettings* ps) {
    std::string w;
    for (;;) {
        std::fputs(kAskDevice, stdout);
        std::putchar('\n');
        ListPcmNames(stdout);
        std::fflush(stdout);
        ReadWord(&w);
        // The limit itself is still accepted. A longer name goes round again, device list
        // included, and ps->dv is untouched until a name fits.
        if (w.size() <= static_cast<size_t>(kDeviceNameMax)) break;
        std::printf(kMsgDeviceTooLong, kDeviceNameMax);
    }
    ps->dv = (w == "d") ? std::string("default") : w;
}

// The end of input while a first run waits for a working device: the device
// that failed is the last word, so the program ends as that failure does.
void EndWithTheFailedDevice() { std::exit(1); }

}  // namespace

void AskDeviceAgain(ProjectSettings* ps) {
    // Printed before the question, because AskDevice overwrites the name of the failed device.
    std::printf(kMsgDeviceAgain, ps->dv.c_str());
    SetInputEndHandler(EndWithTheFailedDevice);
    AskDevice(ps);
    // Cleared once a name is in, so that a later end of input doesn't exit with status 1 for a
    // device that has been replaced.
    SetInputEndHandler(nullptr);
}

int FirstRunDialogue(ProjectSettings* ps) {
    PutLines(kFirstRunIntro);
    std::string w;
    do {
        ReadWord(&w);
    } while (w != "c" && w != "x");
    // Leaves before any setting is changed.
    if (w == "x") return 0;

    std::fputs(kAskInputs, stdout);
    // A word without a number reads as 0 and is kept as zero inputs; a negative answer counts as
    // missing and gets its default in NormaliseChannels.
    ps->inputs = Clamp32(ReadInteger());
    std::fputs(kAskOutputs, stdout);
    ps->outputs = Clamp32(ReadInteger());
    std::fputs(kAskTracks, stdout);
    ps->ch = Clamp32(ReadInteger());

    AskDevice(ps);

    for (;;) {
        PutLines(kAskRate);
        const long long r = ReadInteger();
        static const uint32_t kChoices[] = {44100, 48000, 88200, 96000};   // answers 1 … 4
        // Answers 1 to 4 are menu choices, so 2 gives 48000, and this test must precede the
        // general range, which also contains them. Larger values such as 22050 are taken as the
        // rate itself.
        if (r >= 1 && r <= 4) {
            ps->sr = kChoices[r - 1];
            break;
        }
        if (r >= 1 && r <= static_cast<long long>(UINT32_MAX)) {
            ps->sr = static_cast<uint32_t>(r);
            break;
        }
        // Zero, negative numbers, words without a number and values beyond 32 bits end up here,
        // and the question is repeated.
        std::puts(kMsgRateRange);
    }
    return 1;
}

void CheckListFiles(const ProjectSettings& ps) {
    const std::string& recName = ps.rec[0];
    if (std::FILE* f = FopenRegular(recName.c_str(), "r")) {
        struct stat st;
        // Only a size of zero counts as empty; if fstat fails, no note is printed.
        const bool empty = fstat(fileno(f), &st) == 0 && st.st_size == 0;
        std::fclose(f);
        if (empty) PutLines(kRecordEmpty);
    } else {
        std::puts(kRule);
        std::printf(kRecordMissing, recName.c_str());
        CreateEmptyList("record.txt");
        PutLines(kRecordCreated);
    }
    const std::string& playName = ps.play[0];
    if (std::FILE* f = FopenRegular(playName.c_str(), "r")) {
        std::fclose(f);
    } else {
        std::puts(kRule);
        std::printf(kPlayMissing, playName.c_str());
        CreateEmptyList("play.txt");
        PutLines(kPlayCreated);
    }
}

int RunTapedeck() {
    // Installed before anything can prompt, since ReadWord checks for pending interrupts to end
    // the program.
    InstallInterruptHandlers();
    PutLines(kBanner);
    NoteRealtimePriority();
    RecoverUnfinishedWork();
    RemoveLeftovers();
    auto deck = std::make_unique<Deck>();
    ProjectSettings* ps = &deck->ps;
    // Must run before either source of settings: the dialogue sets only the channel counts, device
    // and rate, so the rest, such as the buffer size, keeps its default.
    DefaultSettings(ps);

    if (std::FILE* f = FopenRegular(kParamFileName, "r")) {
        GET_PARAMS(f, ps);
    } else {
        if (!FirstRunDialogue(ps)) return 2;
        // Tells later code that these settings came from the dialogue; no parameter file is
        // written at this point.
        ps->freshParamFile = 1;
    }
    CheckListFiles(*ps);
    NormaliseChannels(ps);

    std::puts(kRule);
    std::puts("Requested Parameters:");
    std::printf("Device\t%s\n", ps->dv.c_str());
    std::printf("Rate\t%i\n", static_cast<int>(ps->sr));
    std::printf("Buffer\t%i\n", ps->buf);
    std::puts(kRule);
    std::puts("\nConfiguration:");
    std::printf("Interface inputs  = %i\n", ps->inputs);
    std::printf("Interface outputs = %i\n", ps->outputs);
    std::printf("Tracks (maximum)  = %i\n", ps->ch);

    PLAY_REC(deck.get());
    return 0;
}
