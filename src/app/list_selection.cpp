// list_selection.cpp: choosing the play list and record list files ("pf", "rf")
// and keeping the stored names in their 128 slots.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_commands.h"
#include "app/list_selection.h"
#include "core/console.h"
#include "core/deck.h"

namespace {

// The texts that differ between the two dialogues.
struct ListTexts {
    const char* stored;
    // Both current and setTo serve as printf formats with the current name as sole argument, so
    // each must hold exactly one %s; stored goes through puts.
    const char* current;
    const char* setTo;
};
const ListTexts kPlayTexts = {"Stored playlist filenames:\n", "\nCurrently playing from %s\n\n",
                              "Set to play from %s\n\n"};
const ListTexts kRecordTexts = {"Stored recordlist filenames:\n", "\nCurrently recording to %s\n\n",
                                "Set to record from %s\n\n"};
const char* const kListMenu[] = {
    "Enter a new filename to load",
    "or enter a number of a file in the list or",
    "'rem' to remove a file from the list",
    "'a'   to add a new file to the list",
    "'ac'  to add current file to list",
    "'d'   when done",
};
const char* const kAskRemove = "Enter the number to remove";
const char* const kAskAddName = "Enter the filename to add";
const char* const kAskPosition = "Enter the list position (1-128)";
const char* const kMsgNameTooLong = "A list file name holds at most %d characters; \"%.40s...\" was not used.\n";
const char* const kMsgNameNul = "A list file name cannot hold a zero byte; it was not used.";

// A typed slot number within 1 … 128; 0 for anything else.
int SlotOf(long long n) { return (n >= 1 && n <= kListSlots) ? static_cast<int>(n) : 0; }

// Loops until a slot number, an accepted file name or 'd' ends it, then returns 1. Slot 1 (index
// 0) doubles as the current file, so choosing a file means writing its name there; 'rem', 'a' and
// 'ac' edit slots and show the table again. Answers land in d->word, replacing the command that
// opened the dialogue.
int ListDialogue(Deck* d, std::array<std::string, kListSlots>* slots, const ListTexts& texts) {
    std::string& w = d->word;
    for (;;) {
        std::puts(texts.stored);
        for (int s = 1; s <= kListSlots; s++)
            if (!(*slots)[s - 1].empty()) std::printf("%i\t%s\n", s, (*slots)[s - 1].c_str());
        std::printf(texts.current, (*slots)[0].c_str());
        PutLines(kListMenu);

        ReadWord(&w);
        // Only 1 to 128 counts as a slot: "5" copies slot 5 into slot 1 and leaves slot 5 in
        // place, while "200" or "0take" gives 0 and falls through to be tried as a file name.
        if (const int slot = SlotOf(std::strtoll(w.c_str(), nullptr, 10))) {
            // A leading number picks a slot, even with text after it ("2takes.txt").
            (*slots)[0] = (*slots)[slot - 1];
            std::printf(texts.setTo, (*slots)[0].c_str());
            return 1;
        }
        if (w == "rem") {
            std::puts(kAskRemove);
            if (const int slot = SlotOf(ReadInteger())) (*slots)[slot - 1].clear();
        } else if (w == "a") {
            std::puts(kAskAddName);
            std::string name;
            ReadWord(&name);
            std::puts(kAskPosition);
            const int slot = SlotOf(ReadInteger());
            // The slot is tested first, so an out-of-range position drops the name without any
            // message from CheckListName.
            if (slot && CheckListName(name)) (*slots)[slot - 1] = name;
        } else if (w == "ac") {
            std::puts(kAskPosition);
            // Keeps the current name in a second slot, since picking another file overwrites slot
            // 1.
            if (const int slot = SlotOf(ReadInteger())) (*slots)[slot - 1] = (*slots)[0];
        } else if (w == "d") {
            std::printf(texts.setTo, (*slots)[0].c_str());
            return 1;
        } else if (CheckListName(w)) {
            (*slots)[0] = w;
            std::printf(texts.setTo, (*slots)[0].c_str());
            return 1;
        } else {
            continue;   // refused name: the table again, nothing printed twice
        }
        // Reached after 'rem', 'a' and 'ac', since an edit aimed at slot 1 changes the current
        // file.
        std::printf(texts.setTo, (*slots)[0].c_str());
    }
}

}  // namespace

int CheckListName(const std::string& name) {
    // ParseParams ends a value at a zero byte, so such a name would not read back whole.
    if (name.find('\0') != std::string::npos) {
        std::puts(kMsgNameNul);
        return 0;
    }
    if (name.size() > static_cast<size_t>(kListNameMax)) {
        std::printf(kMsgNameTooLong, kListNameMax, name.c_str());
        return 0;
    }
    return 1;
}

int Cmd_PlayListFile(Deck* d) { return ListDialogue(d, &d->ps.play, kPlayTexts); }
int Cmd_RecordListFile(Deck* d) { return ListDialogue(d, &d->ps.rec, kRecordTexts); }
