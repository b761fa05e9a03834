// mixer_view.cpp: the mixer view: its table, its words, its help and the word hand-over.
#include "mixer/mixer_view.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/console.h"
#include "core/deck.h"
#include "core/mix_mode.h"
#include "io/track_list.h"
#include "mixer/gains.h"
#include "mixer/mixer_commands.h"
#include "timeline/tempo.h"

namespace {
const char* const kMsgNoPlayList = "Playlist file called %s was not found!\n";
const char* const kSourceHeading = "Source:";
// "%.15s" cuts the track name at 15 characters, so a long line cannot push the columns far out.
const char* const kChannelRow = "%.15s\tCh %i\tVol %4.2f\tPan %4.0f\n";
const char* const kMasterRow = "Master\t  %4.2f dB\n";
const char* const kBusRow = "Bus %i\t  %4.2f dB\n";
const char* const kRule =
    "-------------------------------------------------------------------------------";   // 79 dashes
const char* const kPointsSeconds = "Play: %.2f   Rec: %.2f   Stop: %.2f   Mem: %.2f\n";
const char* const kPointsTempo = "Play: %i.%.2f   Rec: %i.%.2f   Stop: %i.%.2f   Mem: %i.%.2f\n";
const char* const kPrompt = "Mix commands are active.  Enter 'h' for help.";
const char* const kMixModeZero = "Mix mode 0: volumes and pans apply in mix modes 1 to 3 ('mod' changes it)";
const char* const kMsgNoChannel = "There is no channel %ld: the channels are 1 to %ld.\n";
const char* const kMsgNoBus = "There is no bus %ld: the busses are 1 to %d.\n";
const char* const kMsgBusHigh = "Level of bus %d is too high.\n";
const char* const kMsgBusHighReset = "It has been reset to 15 dB, the maximum.";
const char* const kMsgBusLow = "Level of bus %d is too low.\n";
const char* const kMsgBusLowReset = "It has been reset to -144 dB, the minimum.";

// Each entry goes through puts, which adds its own line end, so an entry that ends in "\n" leaves
// an empty line after it.
const char* const kHelp[] = {
    "\nMixer Help:\n",
    "To set a channel's volume:\n",
    "   Type the channel number, then 'v', and then volume in dB.",
    "   Example: '2v-6' sets channel 2's volume to -6 dB.",
    "",
    "To set the pan:\n",
    "   Type the channel number, then 'p', and then a value -100 to 100.",
    "   left = -100,  center = 0, right = 100",
    "   Example: '2p100' sets channel 2's pan to the right.",
    "",
    "To adjust bus master levels:\n",
    "   Type the bus number, then 'b', and then volume in dB.",
    "   Example: '1b-4' sets bus 1's volume to -4 dB.",
    "",
    "Enter 'mod' to view/change the mix mode.",
    "\nEnter 'u' to update the mixer after editing the play.txt file.",
    "\nEnter 'd' when done viewing mixer settings.",
    "Or, 'mix' will toggle the mixer view on/off.\n",
    "Enter 'c' to continue",
};

// Command words that hold a 'p' but are no pan word; they go on unchanged.
const char* const kPanExempt[] = {"sp", "lp", "opt", "exp-i", "exp-s", "tempo"};

// Splits "2v-6" at `letter`: the number is the first stretch free of the letter
// (leading letters are passed over), the value everything after the letter that
// ends that stretch. 0 when either is missing.
int SplitAt(const std::string& word, char letter, std::string* number, std::string* value) {
    // "2v-6" gives a = 0 and e = 1, so the number is "2" and the value "-6". "vv2v-6" gives a = 2
    // and e = 3, with the same parts.
    const size_t a = word.find_first_not_of(letter);
    if (a == std::string::npos) return 0;
    const size_t e = word.find(letter, a);
    // "2v" stops here because nothing follows the letter. A second letter stays in the value:
    // "2v-6v3" yields "-6v3", which strtod reads as -6.
    if (e == std::string::npos || e + 1 >= word.size()) return 0;
    *number = word.substr(a, e - a);
    *value = word.substr(e + 1);
    return 1;
}

// Reading stops at the first character that is no digit, so "2x" reads as 2. A number too long for
// a long becomes its largest or smallest value, which the callers' range checks turn down.
long DecimalNumber(const std::string& s) {
    return std::strtol(s.c_str(), nullptr, 10);   // no number reads as 0
}

// True when the word's number part is written in digits: only then is a number
// out of range worth a message (other words with the letter are no mixer words).
bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The channel a volume or pan word names, 1 … channels; 0 (with a message when
// it is a number) otherwise.
long ChannelOf(const std::string& number, long channels) {
    const long k = DecimalNumber(number);
    if (k >= 1 && k <= channels) return k;
    // "0v-6" gets the message. "save" splits into "sa" and "e" at its 'v', reads as channel 0 and
    // passes silently, since it may be a command for the main dispatch.
    if (AllDigits(number)) std::printf(kMsgNoChannel, k, channels);
    return 0;
}

float DecimalValue(const std::string& s) {
    const double v = std::strtod(s.c_str(), nullptr);
    // A value without a number also reads as 0. A NaN must not get through: both limit comparisons
    // in SetBusVolume would be false for it, and it would be stored.
    return std::isfinite(v) ? static_cast<float>(v) : 0.0f;   // "nan", "inf": unreadable
}

// Only a whole-word match counts.
bool PanExempt(const std::string& word) {
    for (const char* w : kPanExempt)
        if (word == w) return true;
    return false;
}

void PrintPoints(const Deck* d) {
    const ProjectSettings& ps = d->ps;
    const int32_t pts[4] = {d->tp.inPoint, d->tp.punchPoint, d->tp.outPoint, d->tp.memoryPoint};
    // Time mode 1 shows each point as a measure and a beat; any other mode shows seconds.
    if (ps.tmode == 1) {
        int m[4];
        float beat[4];
        for (int i = 0; i < 4; ++i) SampleToMeasures(ps.sig, ps.tempo, pts[i], &m[i], &beat[i], ps.sr);
        std::printf(kPointsTempo, m[0], beat[0], m[1], beat[1], m[2], beat[2], m[3], beat[3]);
        return;
    }
    // Points are sample positions, so at a rate of 44100 point 88200 prints as 2.00. A rate of 0
    // would divide by zero; with 1.0 in its place the raw sample position is printed.
    const double sr = ps.sr ? static_cast<double>(ps.sr) : 1.0;
    std::printf(kPointsSeconds, pts[0] / sr, pts[1] / sr, pts[2] / sr, pts[3] / sr);
}
}  // namespace

// Level and gain are stored together, so the next mix uses the new level without waiting for
// DeriveMixer. `bus` counts from 1 and the arrays from 0.
int SetBusVolume(ProjectSettings* ps, int bus, float level) {
    if (bus < 1 || bus > kBusCount) return 0;
    // The limit itself is accepted without a message; only a level beyond it is replaced.
    if (level > kBusLevelMaxDb) {
        std::printf(kMsgBusHigh, bus);
        std::puts(kMsgBusHighReset);
        level = kBusLevelMaxDb;
    }
    if (level < kBusLevelMinDb) {   // quieter is silence anyway
        std::printf(kMsgBusLow, bus);
        std::puts(kMsgBusLowReset);
        level = kBusLevelMinDb;
    }
    ps->busvl[bus - 1] = level;
    ps->busGain[bus - 1] = BusGainForLevel(level);
    return 1;
}

// The letters are tried in the order v, b, p, and the first one found decides. A word with a 'v'
// that fails as a volume word is not tried as a bus or pan word. The word itself is left unchanged
// for the caller.
int ApplyMixerWord(ProjectSettings* ps, const std::string& word) {
    std::string number, value;
    // The settings arrays are indexed up to this count, so a larger ps->ch must not widen the
    // range of valid channels.
    const long channels = ps->ch < kMaxChannels ? ps->ch : kMaxChannels;
    if (word.find('v') != std::string::npos) {
        if (!SplitAt(word, 'v', &number, &value)) return kMixerWordNone;
        const long k = ChannelOf(number, channels);
        if (k == 0) return kMixerWordNone;
        ps->v[k - 1] = DecimalValue(value);
        // The value is stored first and then limited in place through the pointer.
        LimitVolume(static_cast<int>(k), &ps->v[k - 1]);
        return kMixerWordVolume;
    }
    if (word.find('b') != std::string::npos) {
        if (!SplitAt(word, 'b', &number, &value)) return kMixerWordNone;
        const long n = DecimalNumber(number);
        // The range check comes before the cast to int, so a huge number cannot be cut down to a
        // valid bus.
        if (n < 1 || n > kBusCount) {
            if (AllDigits(number)) std::printf(kMsgNoBus, n, kBusCount);
            return kMixerWordNone;
        }
        SetBusVolume(ps, static_cast<int>(n), DecimalValue(value));
        return kMixerWordBus;
    }
    if (word.find('p') != std::string::npos && !PanExempt(word)) {
        if (!SplitAt(word, 'p', &number, &value)) return kMixerWordNone;
        const long k = ChannelOf(number, channels);
        if (k == 0) return kMixerWordNone;
        ps->p[k - 1] = DecimalValue(value);
        LimitPan(static_cast<int>(k), &ps->p[k - 1]);
        return kMixerWordPan;
    }
    return kMixerWordNone;
}

// Row k pairs line k of the play list with volume[k - 1] and pan[k - 1], so list order is channel
// order.
int ShowMixer(const float* pan, const float* volume, int count, const std::string& playListPath,
              const float* busLevels, int mixMode) {
    std::string text;
    if (!ReadListFile(playListPath, &text)) {
        std::printf(kMsgNoPlayList, playListPath.c_str());
        return 0;
    }
    TrackList list;
    ParseTrackList(text, &list);
    std::puts(kSourceHeading);
    const int lines = static_cast<int>(list.lines.size());
    // The shortest of the three bounds ends the table: 8 channels with a list of 3 lines give at
    // most 3 rows.
    for (int k = 1; k <= count && k <= lines && k <= kMaxChannels; ++k) {
        const std::string& line = list.lines[k - 1];
        // A skipped line still uses up its channel number, so the rows after it keep their own
        // volume and pan.
        if (IsSkipLine(line)) continue;
        std::printf(kChannelRow, line.c_str(), k, volume[k - 1], pan[k - 1]);
    }
    std::puts("");
    if (mixMode == kMixDirect) {
        std::puts(kMixModeZero);
    } else if (mixMode == kMixStereo) {
        // The master level is that of bus 1: in this mode MixInto passes busGain[0] to Mix as the
        // master gain.
        std::printf(kMasterRow, busLevels[0]);
    } else if (mixMode == kMixBusOutputs || mixMode == kMixBusStereo) {
        // Busses at exactly 0 dB are left out to keep the list short. A bus missing here is at
        // unity level, not switched off.
        for (int n = 1; n <= kBusCount; ++n)
            if (busLevels[n - 1] != 0.0f) std::printf(kBusRow, n, busLevels[n - 1]);
    }
    std::puts(kRule);
    return 1;
}

// The result of ShowMixer is ignored, so the transport points and the prompt still appear when the
// play list is not found.
void ShowMixerView(const Deck* d) {
    const ProjectSettings& ps = d->ps;
    std::puts("");
    ShowMixer(ps.p.data(), ps.v.data(), ps.ch, ps.play[0], ps.busvl.data(), ps.mix);
    std::puts("");
    PrintPoints(d);
    std::puts("");
    std::puts(kPrompt);
}

// Every word other than "c" is read and dropped, so no command runs while the help is waiting.
void ShowMixerHelp(std::string* word) {
    for (const char* line : kHelp) std::puts(line);
    do {
        ReadWord(word);
    } while (*word != "c");
}

// Each call draws the view once and takes one word.
void MixerTakeWord(Deck* d) {
    ShowMixerView(d);
    ReadWord(&d->word);
    if (d->word == "h") {
        ShowMixerHelp(&d->word);   // leaves "c", which the command loop passes over
        return;
    }
    // The returned kind is not needed: d->word goes on to the main dispatch whether or not it
    // changed a setting.
    ApplyMixerWord(&d->ps, d->word);
    // "d" leaves the view; "opt" leaves it too (its dialogue ends the view) and
    // "mix" toggles it off in the command loop.
    if (d->word == "d" || d->word == "opt") d->mixerMode = 0;
}
