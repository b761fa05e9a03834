// tempo_dialogue.cpp: the 'tempo' dialogue.
#include "timeline/tempo_dialogue.h"

#include <cstdio>

#include "core/console.h"
#include "core/project_settings.h"
#include "timeline/tempo.h"

namespace {
// In print order.
const char* const kTempoMenu[] = {
    "1 = toggle tempo mode (off)",
    "1 = toggle tempo mode (on)",
    "1 = toggle tempo mode",   // a stored mode other than 0 or 1
    "2 = set tempo (%.2f)\n",
    "3 = set beats per measure (%i)\n",
    "4 = done",
};
const char* const kAskTempo = "Enter tempo (beats per minute)";
const char* const kAskBeats = "Enter beats per measure";

constexpr float kTempoMin = 1.0f, kTempoMax = 400.0f, kTempoDefault = 120.0f;   // beats per minute
constexpr long long kBeatsMin = 1, kBeatsMax = 128;
constexpr int32_t kBeatsDefault = 4;
}  // namespace

// Works on a local copy of the mode, while tempo and beats go straight into the settings, so the
// menu shows them on its next pass.
void TempoDialogue(ProjectSettings* ps) {
    int32_t mode = ps->tmode;
    for (;;) {
        std::puts(kTempoMenu[mode == 0 ? 0 : (mode == 1 ? 1 : 2)]);
        std::printf(kTempoMenu[3], ps->tempo);
        std::printf(kTempoMenu[4], ps->sig);
        std::puts(kTempoMenu[5]);
        const long long choice = ReadInteger();
        if (choice == 1) {
            // Any mode other than 1 turns into 1, so a stored 5 becomes on, not off.
            mode = mode == 1 ? 0 : 1;
        } else if (choice == 2) {
            std::puts(kAskTempo);
            // A huge entry such as 1e300 narrows to infinity, fails the range test and gives 120.
            const float t = DecimalToFloat(ReadDecimal());
            // Written so that a value that is not a number also falls back.
            ps->tempo = (t >= kTempoMin && t <= kTempoMax) ? t : kTempoDefault;
        } else if (choice == 3) {
            std::puts(kAskBeats);
            const long long b = ReadInteger();
            // The range is tested on the wide integer before the cast, so a large entry cannot
            // wrap into a valid count.
            ps->sig = (b >= kBeatsMin && b <= kBeatsMax) ? static_cast<int32_t>(b) : kBeatsDefault;
        } else if (choice != 0) {
            // Only 0 shows the menu again without a change; any other unlisted number ends the
            // dialogue just as 4 does.
            break;
        }
    }
    ps->tmode = mode;
}
