// param_file_entry.cpp: the fuzz check of the settings file reader and writer.
#include <string>

#include "app/param_file.h"
#include "core/mix_mode.h"
#include "core/project_settings.h"
#include "core/transport_points.h"
#include "fuzz_entries.h"

namespace {
// Every text field within the width its slot promises.
std::string CheckLimits(const ProjectSettings& ps) {
    if (ps.dv.size() > size_t(kDeviceNameMax)) return "dv longer than 63 characters";
    for (const TimeRange& r : ps.range)
        if (r.name.size() > size_t(kMaxNameChars)) return "range name longer than 63 characters";
    for (const LocatePoint& l : ps.loc)
        if (l.name.size() > size_t(kMaxNameChars)) return "locate name longer than 63 characters";
    for (const auto* names : {&ps.play, &ps.rec})
        for (const std::string& n : *names)
            if (n.size() > size_t(kListNameMax)) return "list name longer than 127 characters";
    for (int b = 0; b < kBusCount; ++b)
        for (int c = 0; c < kMaxChannels; ++c) {
            const int32_t v = ps.busAssign[size_t(b)][size_t(c)];
            if (v != 0 && v != 1) return "bus assignment neither 0 nor 1";
            // The rule runs one way: a bus may be active with no channel assigned, but an assigned
            // channel needs its bus active.
            if (v == 1 && ps.busActive[size_t(b)] != 1) return "bus with a channel is not active";
        }
    if (ps.mix < kMixDirect || ps.mix > kMixBusStereo) return "mix mode outside 0 … 3";
    if (ps.tmode != 0 && ps.tmode != 1) return "tempo mode neither 0 nor 1";
    if (ps.aud < 0) return "negative audition length";
    // Written as a negated range so that a NaN, for which both comparisons are false, is reported
    // as well.
    if (!(ps.dbuf >= kDbufMinSeconds && ps.dbuf <= kDbufMaxSeconds)) return "dbuf outside 0.25 … 30 seconds";
    return "";
}

// ComposeSettings takes the transport points as an argument of their own, so the four that Load
// left in the settings are copied across first.
std::string Save(const ProjectSettings& ps) {
    TransportPoints tp;
    tp.inPoint = ps.i;
    tp.outPoint = ps.o;
    tp.punchPoint = ps.e;
    tp.memoryPoint = ps.mem;
    return ComposeSettings(ps, tp, ps.buf);
}

// Defaults go in before the parse, so a setting the text doesn't mention still has a known value
// when the limits are checked.
std::string Load(const std::string& text, ProjectSettings* ps) {
    DefaultSettings(ps);
    ParseParams(text, ps);
    return CheckLimits(*ps);
}
}  // namespace

std::string FuzzParamFile(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ProjectSettings first;
    std::string fault = Load(text, &first);
    if (!fault.empty()) return fault;
    // A saved file reads back to itself: nothing a save writes is lost or
    // changed by the next start.
    const std::string saved = Save(first);
    // A separate object, so the second load can't pass by finding values left over from the first.
    ProjectSettings second;
    fault = Load(saved, &second);
    if (!fault.empty()) return "after a save: " + fault;
    // Compares the two saved texts, not the input, which may be arbitrary bytes that no save would
    // produce. A field that ComposeSettings doesn't write can differ unnoticed here.
    if (Save(second) != saved) return "a saved file does not read back to the same settings";
    return "";
}
