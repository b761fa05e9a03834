// time_ranges.cpp: the range and locate point tables: listing, store, recall, rename, delete.
#include "timeline/time_ranges.h"

#include <cstdio>

#include "core/console.h"
#include "timeline/tempo.h"

namespace {
// Listing lines, seconds and measure.beat.
const char* const kRangeLineSeconds = "%i\t%.2f\t%.2f\t%s\n";
// SampleToMeasures supplies the measure as an int and the beat as a float, so each time takes two
// arguments here against one in the seconds line.
const char* const kRangeLineMeasures = "%i\t%i.%.2f\t%i.%.2f\t%s\n";
const char* const kLocateLineSeconds = "%i\t%.2f\t%s\n";
const char* const kLocateLineMeasures = "%i\t%i.%.2f\t%s\n";
const char* const kMsgNameTooLong = "A name holds at most %i characters; the name was not changed.\n";
const char* const kDefaultName = "(name)";

// "io."
const char* const kRangeStore[] = {
    "All locations available",
    "Loc\tIn\tOut\tName",
    "Enter location to store to (1-%i)\n",
    "Enter a range name or '0' to skip",
};
// ".io"
const char* const kRangeRecall[] = {
    "No locations available",
    "Loc\tIn\tOut\tName",
    "Enter location to recall (1-%i)\n",
    "Location %i is empty\n",
};
// "lio"
const char* const kRangeEdit[] = {
    "No range locations to edit",
    "Loc\tIn\tOut\tName",
    "Enter 'n' to change region name",
    "Enter 'k' to delete region",
    "Enter 'c' to continue",
    "Enter the range number",
    "Enter a new range name",
};
// "i.l" … "l.m", "ll"
const char* const kLocateHeading = "Locate Points:";
const char* const kLocateStoreAsk = "\nEnter locate point number (1-%i)\n";
const char* const kLocateStored = "Stored locate point";
const char* const kLocateRecallAsk = "Enter a locate point number (1-%i)\n";
// Entries 0 to 2 go through puts, which adds the newline. Entries 3 and 5 end in their own and go
// through fputs, and 4 is a printf format. EditLocates picks them by index, so a new line in the
// middle shifts its prompts.
const char* const kLocateEdit[] = {
    "Enter 'n' to change name",
    "Enter 'k' to delete point",
    "Enter 'c' to continue",
    "Enter locate point\n",
    "Enter a name for point %i\n",
    "Enter locate point number\n",
};

// A range from 0 to 48000 counts through its end alone; one stored as 0 to 0 still reads as free.
bool InUse(const TimeRange& r) { return r.start > 0 || r.end > 0; }

// A slot number typed by the user, 1 … count; 0 when outside.
int ReadSlot(int count) {
    const long long n = ReadInteger();
    // The range is checked on the long long before the cast; 4294967297 narrowed first could come
    // out as 1 and pick a slot.
    return (n >= 1 && n <= count) ? static_cast<int>(n) : 0;
}

// The flags array has kRangeSlots entries, so count must not exceed that.
void ShowRangeTable(const ProjectSettings& ps, const TimeRange* ranges, int count) {
    int32_t flags[kRangeSlots] = {};
    CheckTimeRanges(ranges, count, flags);
    std::puts(kRangeStore[1]);
    ListRanges(ps.sr, ranges, count, ps.sig, ps.tempo, ps.tmode, flags);
}

void ShowLocateTable(const ProjectSettings& ps, const LocatePoint* locs, int count) {
    std::puts(kLocateHeading);
    ListLocates(ps.sr, locs, count, ps.sig, ps.tempo, ps.tmode);
}
}  // namespace

int CheckTimeRanges(const TimeRange* ranges, int count, int32_t* flags) {
    int used = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t f = InUse(ranges[i]) ? 1 : 0;
        // Store, recall and edit pass null when they need only the count.
        if (flags) flags[i] = f;
        used += f;
    }
    return used;
}

void ListRanges(uint32_t sr, const TimeRange* ranges, int count, int sig, float tempo, int tmode,
                const int32_t* flags) {
    // A rate of 0 becomes 1, which avoids a division by zero and shows plain sample numbers. The
    // double keeps the fraction: 4096 samples at 48000 print as 0.09.
    const double rate = sr ? sr : 1;
    for (int i = 0; i < count; ++i) {
        // Flags must not be null here, unlike in CheckTimeRanges. Free slots are skipped without
        // renumbering: with slots 1 and 4 in use the lines read 1 and 4, the numbers the user then
        // types.
        if (!flags[i]) continue;
        const TimeRange& r = ranges[i];
        if (tmode == 1) {
            int m1 = 0, m2 = 0;
            float b1 = 0, b2 = 0;
            SampleToMeasures(sig, tempo, r.start, &m1, &b1, sr);
            SampleToMeasures(sig, tempo, r.end, &m2, &b2, sr);
            std::printf(kRangeLineMeasures, i + 1, m1, b1, m2, b2, r.name.c_str());
        } else {
            std::printf(kRangeLineSeconds, i + 1, r.start / rate, r.end / rate, r.name.c_str());
        }
    }
}

void ListLocates(uint32_t sr, const LocatePoint* locs, int count, int sig, float tempo, int tmode) {
    const double rate = sr ? sr : 1;
    for (int i = 0; i < count; ++i) {
        const LocatePoint& l = locs[i];
        // Position 0 marks a free slot, so a point that has a name but sits at 0 is not listed.
        if (l.position == 0) continue;
        if (tmode == 1) {
            int m = 0;
            float b = 0;
            SampleToMeasures(sig, tempo, l.position, &m, &b, sr);
            std::printf(kLocateLineMeasures, i + 1, m, b, l.name.c_str());
        } else {
            std::printf(kLocateLineSeconds, i + 1, l.position / rate, l.name.c_str());
        }
    }
}

int SetSlotName(std::string* slot, const std::string& name) {
    // size() counts bytes, so an accented letter in UTF-8 uses two of the allowed characters.
    if (name.size() > static_cast<size_t>(kMaxNameChars)) {
        std::printf(kMsgNameTooLong, kMaxNameChars);
        return 0;
    }
    *slot = name;
    return 1;
}

int TimeRangeStore(int32_t in, int32_t out, const ProjectSettings& ps, TimeRange* ranges) {
    const int count = kRangeSlots;
    if (CheckTimeRanges(ranges, count, nullptr) == 0) std::puts(kRangeStore[0]);
    else ShowRangeTable(ps, ranges, count);
    std::printf(kRangeStore[2], count);
    const int slot = ReadSlot(count);
    // A number outside 1 to count ends the command before any slot is touched; the question is not
    // repeated.
    if (!slot) return 0;
    TimeRange& r = ranges[slot - 1];
    // The times go in before the name is asked for. Answering "0", or typing a name that is
    // refused, therefore leaves the new times under the slot's old name, and the store still
    // returns 1.
    r.start = in;
    r.end = out;
    std::puts(kRangeStore[3]);
    std::string name;
    ReadWord(&name);
    if (name != "0") SetSlotName(&r.name, name);
    return 1;
}

int TimeRangeRecall(int32_t* in, int32_t* out, const ProjectSettings& ps, const TimeRange* ranges) {
    const int count = kRangeSlots;
    if (CheckTimeRanges(ranges, count, nullptr) == 0) {
        std::puts(kRangeRecall[0]);
        return 0;
    }
    ShowRangeTable(ps, ranges, count);
    std::printf(kRangeRecall[2], count);
    const int slot = ReadSlot(count);
    if (!slot) return 0;
    const TimeRange& r = ranges[slot - 1];
    // The count above only shows that some slot is in use; the chosen one may still be free. *in
    // and *out are written after this test, so a return of 0 leaves both as they were.
    if (!InUse(r)) {
        std::printf(kRangeRecall[3], slot);
        return 0;
    }
    *in = r.start;
    *out = r.end;
    return 1;
}

void EditRange(const ProjectSettings& ps, TimeRange* ranges) {
    const int count = kRangeSlots;
    std::string word;
    for (;;) {
        // Counted again on each pass, because the delete below may have freed the last range,
        // which ends the loop without a "c".
        if (CheckTimeRanges(ranges, count, nullptr) == 0) {
            std::puts(kRangeEdit[0]);
            return;
        }
        ShowRangeTable(ps, ranges, count);
        for (int i = 2; i <= 4; ++i) std::puts(kRangeEdit[i]);
        ReadWord(&word);
        if (word == "c") return;
        if (word != "k" && word != "n") continue;
        const bool rename = word == "n";
        std::puts(kRangeEdit[5]);
        const int slot = ReadSlot(count);
        if (!slot) continue;
        TimeRange& r = ranges[slot - 1];
        // The slot is not tested for use, so a free one can be named as well. It stays out of the
        // list until times are stored there.
        if (rename) {
            std::puts(kRangeEdit[6]);
            ReadWord(&word);
            SetSlotName(&r.name, word);
        } else {
            // Both times must be cleared, as either one above 0 keeps the slot in use. The name is
            // reset too, so a later store that skips the name does not bring the deleted one back.
            r.start = 0;
            r.end = 0;
            r.name = kDefaultName;
        }
    }
}

int LocateStore(int32_t point, const ProjectSettings& ps, LocatePoint* locs) {
    const int count = kLocateSlots;
    ShowLocateTable(ps, locs, count);
    std::printf(kLocateStoreAsk, count);
    const int slot = ReadSlot(count);
    if (!slot) return 0;
    // An occupied slot is overwritten without a question and keeps its name; names change only
    // through EditLocates.
    locs[slot - 1].position = point;
    std::puts(kLocateStored);
    return 1;
}

int LocateRecall(int32_t* point, const ProjectSettings& ps, const LocatePoint* locs) {
    const int count = kLocateSlots;
    ShowLocateTable(ps, locs, count);
    std::printf(kLocateRecallAsk, count);
    const int slot = ReadSlot(count);
    // With a null point the table and the question still appear, and the typed number is read
    // before the call returns 0.
    if (!slot || !point) return 0;
    *point = locs[slot - 1].position;
    return 1;
}

void EditLocates(const ProjectSettings& ps, LocatePoint* locs) {
    const int count = kLocateSlots;
    std::string word;
    for (;;) {
        ShowLocateTable(ps, locs, count);
        for (int i = 0; i <= 2; ++i) std::puts(kLocateEdit[i]);
        ReadWord(&word);
        // Only "c" leaves: unlike EditRange, this loop goes on when no point is set. Any word
        // other than "c", "n" or "k" just shows the table again.
        if (word == "c") return;
        if (word == "n") {
            std::fputs(kLocateEdit[3], stdout);
            const int slot = ReadSlot(count);
            if (!slot) continue;
            std::printf(kLocateEdit[4], slot);
            ReadWord(&word);
            SetSlotName(&locs[slot - 1].name, word);
        } else if (word == "k") {
            std::fputs(kLocateEdit[5], stdout);
            const int slot = ReadSlot(count);
            if (!slot) continue;
            locs[slot - 1].position = 0;
            locs[slot - 1].name = kDefaultName;
        }
    }
}
