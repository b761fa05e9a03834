// settings_dialogues.cpp: the small settings dialogues of the command loop:
// options, safety mode, meter range, crossfade, pre-roll, audition length, solo.
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/app_commands.h"
#include "app/settings_values.h"
#include "core/comma_list.h"
#include "core/console.h"
#include "core/deck.h"
#include "engine/transport_commands.h"
#include "takes/take_commands.h"

namespace {

// "opt"
const char* const kOptClockNow[] = {"(now set to hc)", "(now set to uc)", "(now set to sc)"};
const char* const kOptClockLines[] = {
    "\n  'sc' to stream clock",
    "  'uc' to unstream clock (default)",
    "  'hc' to hide clock",
};
const char* const kOptPeakLines[] = {
    "\n  'cp' to check peaks while recording (default)",
    "  'np' for no peak checking while recording",
};
const char* const kOptInterfaceLines[] = {
    "\n  'int0' for minimal interface",
    "  'int1' for default interface",
    "",
    "  'd' if done changing options",
};

// "safe"
const char* const kSafeOn[] = {"Safety mode for replacing files is ON", "Enter '0' to turn off"};
const char* const kSafeOff = "Safety mode for replacing files is OFF";
const char* const kSafeTurnOn = "Enter '1' to turn on";
const char* const kSafeKeep = "Enter '2' to keep current settings";
const char* const kSafeNowOff = "Safety mode is OFF\n";
const char* const kSafeNowOn = "Safety mode is ON\n";

// "mtr"
const char* const kMeterAsk = "Enter Meter Range -120 to -6 (dB) or 0 = off.  Currently at %i dB\n";

// "cf"
const char* const kCrossfadeNow = "Crossfade is currently set to %.1f milliseconds.\n";
const char* const kCrossfadeAsk = "Enter 'd' if done or enter a new value";
const char* const kCrossfadeSet = "Crossfade set to %.1f ms\n";

// "pre"
const char* const kPrerollNow = "Preroll is set to %.3f secs\n";
const char* const kPrerollAsk = "Enter new preroll or 'd' for done";

// "aa"
const char* const kAuditionAsk = "Enter audition time (currently %.1f sec)\n";

// "so"
const char* const kSoloHeading = "Solo Enabled Tracks:";
const char* const kSoloMenu = "'a' add, 'r' remove, 'd' done";
const char* const kSoloAdd = "Enter track number to add, or multiple if comma separated";
const char* const kSoloRemove = "Enter track number to remove, or multiple if comma separated";

// Refusals of numbers that do not fit what they set.
const char* const kMsgOutOfRange = "%s is out of range; nothing changed.\n";
// Takes the typed word, the sample limit and the rate in that order. The crossfade passes
// INT32_MAX / 2 as its limit because its half-length must fit twice.
const char* const kMsgTooLong = "%s is too long: at most %i samples at %u Hz; nothing changed.\n";

// Seconds × rate as whole samples, when that fits a position. 1 = fits.
int SecondsToSamples(double seconds, uint32_t rate, int32_t* samples) {
    // The product is tested as a double before the cast, since converting a value outside int32_t
    // is undefined; isfinite also stops NaN, which would slip through both comparisons. At 48000
    // Hz the longest time that fits is about 44739.2 s.
    const double product = seconds * static_cast<double>(rate);
    if (!std::isfinite(product) || product > static_cast<double>(INT32_MAX) || product < 0) return 0;
    *samples = static_cast<int32_t>(product);
    return 1;
}

}  // namespace

// Clock and interface choices are held in locals and stored after 'd', while 'cp' and 'np' change
// ps.peak at once. An unknown word changes nothing and the menu is printed again.
int Cmd_Options(Deck* d) {
    ProjectSettings& ps = d->ps;
    int32_t clock = ps.clock, intf = ps.intf;
    std::string w;
    for (;;) {
        std::puts("\nOptions:\n");
        std::fputs("Clock: ", stdout);
        // A stored clock outside 0 … 2 would index past the three texts, so it is shown as 'uc'.
        // The value itself is not altered by the display.
        std::puts(kOptClockNow[(clock >= 0 && clock <= 2) ? clock : 1]);
        PutLines(kOptClockLines);
        std::fputs("\nPeaks: ", stdout);
        std::puts(ps.peak == 0 ? "(now set to np)" : "(now set to cp)");
        PutLines(kOptPeakLines);
        std::fputs("\nInterface: ", stdout);
        std::puts(intf == 0 ? "(now set to int0)" : "(now set to int1)");
        PutLines(kOptInterfaceLines);
        ReadWord(&w);
        if (w == "d") break;
        if (w == "sc") clock = 2;
        else if (w == "uc") clock = 1;
        else if (w == "hc") clock = 0;
        else if (w == "cp") ps.peak = 1;
        else if (w == "np") ps.peak = 0;
        else if (w == "int0") intf = 0;
        else if (w == "int1") intf = 1;
    }
    ps.clock = clock;
    ps.intf = intf;
    // Happens on every exit from the dialogue, even when no option was changed.
    d->mixerMode = 0;
    return 1;
}

// Safety values other than 0 and 1 are shown as OFF without the hint for '1'. Answer '2' writes
// nothing, so the stored value stays exactly as it was.
int Cmd_Safe(Deck* d) {
    if (d->ps.safe == 1) {
        PutLines(kSafeOn);
    } else {
        std::puts(kSafeOff);
        if (d->ps.safe == 0) std::puts(kSafeTurnOn);
    }
    std::puts(kSafeKeep);
    std::string w;
    do {
        ReadWord(&w);
    } while (w != "0" && w != "1" && w != "2");
    if (w == "0") {
        d->ps.safe = 0;
        std::puts(kSafeNowOff);
    } else if (w == "1") {
        d->ps.safe = 1;
        std::puts(kSafeNowOn);
    }
    return 1;
}

int Cmd_MeterRange(Deck* d) {
    std::printf(kMeterAsk, d->ps.meter);
    std::string w;
    ReadWord(&w);
    // A word without a number reads as 0, which turns the meter off; this prompt has no 'd'
    // answer.
    const long long v = ParseInteger(w);
    // ParseInteger yields 64 bits, so the range is checked before narrowing; otherwise a huge
    // number could wrap into a plausible meter value.
    if (v < INT32_MIN || v > INT32_MAX) {
        std::printf(kMsgOutOfRange, w.c_str());
        return 1;
    }
    d->ps.meter = static_cast<int32_t>(v);
    // Normalising comes before DeriveMeter so that the derived values rest on the limited range:
    // -200 becomes -120, while -3 and 40 both become -6.
    NormaliseMeter(&d->ps.meter);
    DeriveMeter(d);
    return 1;
}

int Cmd_Crossfade(Deck* d) {
    std::printf(kCrossfadeNow, static_cast<double>(d->ps.xfade));
    std::puts(kCrossfadeAsk);
    std::string w;
    for (;;) {
        ReadWord(&w);
        if (w == "d") return 1;
        // A word without a number reads as 0 and so sets a crossfade of 0 ms.
        const double v = ParseDecimal(w);
        if (v < 0) continue;   // a negative length is passed over silently
        const float ms = static_cast<float>(v);
        // Both the typed double and the float that will be stored are tested, because rounding to
        // float can lift a value just under the limit above it. NaN passes the negative test above
        // and is refused here. For scale, 10 ms at 48000 Hz has a half-length of 240 samples.
        if (!CrossfadeFits(v, d->ps.sr) || !CrossfadeFits(ms, d->ps.sr)) {
            std::printf(kMsgTooLong, w.c_str(), INT32_MAX / 2, d->ps.sr);
            continue;
        }
        d->ps.xfade = ms;
        DeriveTakes(d);   // the half and full crossfade lengths, by the takes' own rule
        std::printf(kCrossfadeSet, static_cast<double>(d->ps.xfade));
        return 1;
    }
}

int Cmd_Preroll(Deck* d) {
    std::printf(kPrerollNow, static_cast<double>(d->ps.proll));
    std::puts(kPrerollAsk);
    ReadWord(&d->word);
    if (d->word != "d") {
        double v = ParseDecimal(d->word);
        if (v < 0) v = 0;
        int32_t samples = 0;
        // The sample count serves only as a test of fit; the setting itself is kept in seconds.
        // NaN is refused here too, as it is not caught by the clamp to 0.
        if (!SecondsToSamples(v, d->ps.sr, &samples)) {
            std::printf(kMsgTooLong, d->word.c_str(), INT32_MAX, d->ps.sr);
        } else {
            d->ps.proll = static_cast<float>(v);
        }
    }
    // The answer was read into the shared d->word, so it is emptied on accepted, refused and 'd'
    // answers alike.
    d->word.clear();
    return 1;
}

int Cmd_AuditionLength(Deck* d) {
    // The current length is kept in samples and shown in seconds; a rate of 0 shows 0.0 instead of
    // dividing by zero.
    const double now = d->ps.sr ? static_cast<double>(d->tp.auditionSamples) / d->ps.sr : 0.0;
    std::printf(kAuditionAsk, now);
    std::string w;
    ReadWord(&w);
    const double v = ParseDecimal(w);
    // NaN needs its own test: it is not greater than 0, so it would skip the length check below
    // and be stored in ps.aud.
    if (std::isnan(v)) {
        std::printf(kMsgOutOfRange, w.c_str());
        return 1;
    }
    if (v > 0) {
        int32_t samples = 0;
        // On refusal the function returns before either auditionSamples or ps.aud changes, so the
        // two stay in step. An accepted 2.5 at 48000 Hz gives 120000 samples.
        if (!SecondsToSamples(v, d->ps.sr, &samples)) {
            std::printf(kMsgTooLong, w.c_str(), INT32_MAX, d->ps.sr);
            return 1;
        }
        d->tp.auditionSamples = samples;
    }
    d->ps.aud = static_cast<float>(v);   // 0 or less: kept as typed, the length stays
    return 1;
}

int Cmd_Solo(Deck* d) {
    std::string answer;   // the menu answer has its own buffer; the track list goes to d->word
    // The display loop indexes ps.solo up to this limit, so a track count above kMaxChannels must
    // not reach it.
    const int32_t limit = d->ps.ch < kMaxChannels ? d->ps.ch : kMaxChannels;
    for (;;) {
        std::fputs(kSoloHeading, stdout);
        int shown = 0;
        for (int n = 1; n <= limit; n++) {
            if (d->ps.solo[n - 1] == 1) {
                std::printf(" %i", n);
                shown++;
            }
        }
        if (!shown) std::fputs(" (none)", stdout);
        std::puts("");
        std::puts(kSoloMenu);
        ReadWord(&answer);
        if (answer == "d") return 1;
        if (answer == "a" || answer == "r") {
            std::puts(answer == "a" ? kSoloAdd : kSoloRemove);
            // The list has to be one word without spaces: of "1, 3" only "1," is taken here, and
            // "3" is then read as the next menu answer and ignored.
            ReadWord(&d->word);
            // Flags change at once, so 'd' has nothing left to store. With 8 tracks, "1,3,99"
            // changes tracks 1 and 3 and passes over 99.
            SetSoloFlags(d->word, d->ps.ch, answer == "a" ? 1 : 0, &d->ps.solo);
        }
    }
}
