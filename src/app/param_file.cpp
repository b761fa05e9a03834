// param_file.cpp: the param.txt reader, the two writers and the bus activation.
#include "app/param_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/comma_list.h"
#include "engine/jack_device.h"

namespace {

using PS = ProjectSettings;

// What a key's value means to the reader (and how the writer prints it).
enum class KeyKind {
    kText,        // dv: the rest of the line
    kUInt,        // sr
    kInt,         // base-10 integer, stored as read
    kIntZeroOnly, // int: 0 sets 0, anything else leaves the setting
    kClock,       // "hc" 0, "sc" 2, anything else leaves it ("uc" is the default 1)
    kPeak,        // "np" 0, anything else leaves it
    kFloat,       // decimal number
    kAud,         // decimal number; negative becomes 0
    kMix,         // 1, 2, 3 taken; anything else 0
    kTmode,       // 0, 1 taken; anything else 0
    kConnect,     // 0 or 1 (any other number is 1); written only where it matters
    kDbuf,        // decimal number of seconds within kDbufMinSeconds … kDbufMaxSeconds;
                  // anything else, an empty value too, is refused with a message
    kLat,         // decimal number of frames; anything else is refused with a message;
                  // written only when it is not 0
};

struct ScalarKey {
    const char* key;
    KeyKind kind;
    int32_t PS::*intField;
    float PS::*floatField;
    const char* floatFormat;   // the writer's line for float keys
};

// The scalar keys in the order the complete writer emits them; the reader looks
// keys up in the same table.
const ScalarKey kScalarKeys[] = {
    {"dv", KeyKind::kText, nullptr, nullptr, nullptr},
    {"sr", KeyKind::kUInt, nullptr, nullptr, nullptr},
    {"inputs", KeyKind::kInt, &PS::inputs, nullptr, nullptr},
    {"outputs", KeyKind::kInt, &PS::outputs, nullptr, nullptr},
    {"ch", KeyKind::kInt, &PS::ch, nullptr, nullptr},
    {"buf", KeyKind::kInt, &PS::buf, nullptr, nullptr},
    {"int", KeyKind::kIntZeroOnly, &PS::intf, nullptr, nullptr},
    {"clock", KeyKind::kClock, &PS::clock, nullptr, nullptr},
    {"peak", KeyKind::kPeak, &PS::peak, nullptr, nullptr},
    {"i", KeyKind::kInt, &PS::i, nullptr, nullptr},
    {"o", KeyKind::kInt, &PS::o, nullptr, nullptr},
    {"e", KeyKind::kInt, &PS::e, nullptr, nullptr},
    {"nudge", KeyKind::kFloat, nullptr, &PS::nudge, "nudge\t%.4f\n"},
    {"proll", KeyKind::kFloat, nullptr, &PS::proll, "proll\t%.3f\n"},
    {"aud", KeyKind::kAud, nullptr, &PS::aud, "aud\t%.2f\n"},
    {"xfade", KeyKind::kFloat, nullptr, &PS::xfade, "xfade\t%.1f\n"},
    {"mem", KeyKind::kInt, &PS::mem, nullptr, nullptr},
    {"odcomp", KeyKind::kInt, &PS::odcomp, nullptr, nullptr},
    {"mix", KeyKind::kMix, &PS::mix, nullptr, nullptr},
    {"meter", KeyKind::kInt, &PS::meter, nullptr, nullptr},
    {"tmode", KeyKind::kTmode, &PS::tmode, nullptr, nullptr},
    {"tempo", KeyKind::kFloat, nullptr, &PS::tempo, "tempo\t%.2f\n"},
    {"sig", KeyKind::kInt, &PS::sig, nullptr, nullptr},
    {"safe", KeyKind::kInt, &PS::safe, nullptr, nullptr},
};

// Scalar keys written after every section, in this order. Keys that came later
// go here, so every line a save wrote before them stays as it was.
const ScalarKey kLateScalarKeys[] = {
    {"dbuf", KeyKind::kDbuf, nullptr, &PS::dbuf, "dbuf\t%.2f\n"},
    {"lat", KeyKind::kLat, nullptr, &PS::lat, "lat\t%.3f\n"},
    {"connect", KeyKind::kConnect, &PS::connect, nullptr, nullptr},
};

// Keys with an index or several fields, after the scalars in the writer's order.
enum class ListKey { kNone, kV, kP, kSolo, kRange, kLoc, kPlay, kRec, kBus, kBusvl };
struct ListKeyName {
    const char* key;
    ListKey which;
};
const ListKeyName kListKeys[] = {
    {"v", ListKey::kV},         {"p", ListKey::kP},       {"solo", ListKey::kSolo},
    {"range", ListKey::kRange}, {"loc", ListKey::kLoc},   {"play", ListKey::kPlay},
    {"rec", ListKey::kRec},     {"bus", ListKey::kBus},   {"busvl", ListKey::kBusvl},
};

// Messages of the reader and the writers.
const char* const kMsgRangeName = "Error parsing time ranges in param.txt file!";
const char* const kMsgDeviceTooLong =
    "param.txt: device name longer than %d characters ignored; keeping \"%s\"\n";
const char* const kMsgListNameTooLong =
    "param.txt: %s list name in slot %d is longer than %d characters; slot left as it was\n";
const char* const kMsgNameCut = "param.txt: %s name \"%.20s...\" cut to %d characters\n";
const char* const kMsgDbufRefused =
    "param.txt: dbuf \"%.20s\" ignored (seconds from %g to %g); keeping %g\n";
const char* const kMsgLatRefused = "param.txt: lat \"%.20s\" ignored (frames, a number); keeping %g\n";
const char* const kMsgCannotWrite = "Could not write %s (%s); settings are kept in memory only\n";
const char* const kMsgCreated = "Created param.txt file";
const char* const kMsgStored = "\nStored Settings\n";

bool IsWordSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool HasValue(const std::string& field) {
    for (char c : field)
        if (!IsBlank(c)) return true;
    return false;
}

// Base-10 like strtol, saturated to the 32-bit range; no number gives 0.
int32_t FieldInt(const std::string& field) {
    long long v = std::strtoll(field.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t FieldUInt(const std::string& field) {
    long long v = std::strtoll(field.c_str(), nullptr, 10);
    if (v < 0) return 0;
    if (v > static_cast<long long>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

float FieldFloat(const std::string& field) { return std::strtof(field.c_str(), nullptr); }

// The first word of a field (for the word-valued keys clock and peak).
std::string FieldWord(const std::string& field) {
    size_t a = 0;
    while (a < field.size() && IsBlank(field[a])) a++;
    size_t b = a;
    while (b < field.size() && !IsBlank(field[b])) b++;
    return field.substr(a, b - a);
}

// Splits off the text up to the next tab; *rest keeps what follows the tab
// (empty when there is no tab).
std::string TakeField(std::string* rest) {
    size_t tab = rest->find('\t');
    std::string field = rest->substr(0, tab);
    *rest = tab == std::string::npos ? std::string() : rest->substr(tab + 1);
    return field;
}

// A range or locate name: limited to the slot's 63 characters, with a message.
std::string SlotName(const std::string& name, const char* what) {
    if (name.size() <= static_cast<size_t>(kMaxNameChars)) return name;
    std::printf(kMsgNameCut, what, name.c_str(), kMaxNameChars);
    // A cut that leaves carriage returns at the end would not read back: the
    // reader takes those as the end of a CR LF line.
    std::string cut = name.substr(0, kMaxNameChars);
    while (!cut.empty() && cut.back() == '\r') cut.pop_back();
    return cut;
}

// The disk buffer: a number of seconds within its limits, read like every other
// number (text after it is ignored). 1 = stored; 0 = refused, the setting kept
// and one line printed that names the value, the limits and what is kept.
int StoreDbuf(const std::string& value, ProjectSettings* ps) {
    const char* start = value.c_str();
    char* end = nullptr;
    const float seconds = std::strtof(start, &end);
    // Written so that NaN (text "nan") fails the range test too.
    if (end != start && seconds >= kDbufMinSeconds && seconds <= kDbufMaxSeconds) {
        ps->dbuf = seconds;
        return 1;
    }
    std::printf(kMsgDbufRefused, start, static_cast<double>(kDbufMinSeconds),
                static_cast<double>(kDbufMaxSeconds), static_cast<double>(ps->dbuf));
    return 0;
}

// The round trip no device reports, in frames (fractions kept): any finite
// number. 1 = stored; 0 = refused with one line, the setting kept.
int StoreLat(const std::string& value, ProjectSettings* ps) {
    const char* start = value.c_str();
    char* end = nullptr;
    const float frames = std::strtof(start, &end);
    if (end != start && std::isfinite(frames)) {
        ps->lat = frames;
        return 1;
    }
    std::printf(kMsgLatRefused, start, static_cast<double>(ps->lat));
    return 0;
}

void StoreScalar(const ScalarKey& k, const std::string& value, ProjectSettings* ps) {
    if (k.kind == KeyKind::kDbuf) {
        StoreDbuf(value, ps);   // an empty value is refused aloud, not passed over
        return;
    }
    if (k.kind == KeyKind::kLat) {
        StoreLat(value, ps);
        return;
    }
    if (!HasValue(value)) return;   // a key without a value changes nothing
    switch (k.kind) {
        case KeyKind::kText:
            if (value.size() > static_cast<size_t>(kDeviceNameMax)) {
                std::printf(kMsgDeviceTooLong, kDeviceNameMax, ps->dv.c_str());
            } else {
                ps->dv = value;
            }
            break;
        case KeyKind::kUInt: ps->sr = FieldUInt(value); break;
        case KeyKind::kInt: ps->*k.intField = FieldInt(value); break;
        case KeyKind::kConnect: ps->connect = FieldInt(value) == 0 ? 0 : 1; break;
        case KeyKind::kIntZeroOnly:
            if (FieldInt(value) == 0) ps->*k.intField = 0;
            break;
        case KeyKind::kClock: {
            const std::string w = FieldWord(value);
            if (w == "hc") ps->clock = 0;
            else if (w == "sc") ps->clock = 2;
            break;
        }
        case KeyKind::kPeak:
            if (FieldWord(value) == "np") ps->peak = 0;
            break;
        case KeyKind::kFloat: ps->*k.floatField = FieldFloat(value); break;
        case KeyKind::kAud: {
            float a = FieldFloat(value);
            ps->aud = a < 0 ? 0.0f : a;
            break;
        }
        case KeyKind::kMix: {
            int32_t m = FieldInt(value);
            ps->mix = (m >= 1 && m <= 3) ? m : 0;
            break;
        }
        case KeyKind::kTmode: {
            int32_t t = FieldInt(value);
            ps->tmode = (t == 0 || t == 1) ? t : 0;
            break;
        }
        case KeyKind::kDbuf:
        case KeyKind::kLat: break;   // taken above
    }
}

struct ReadState {
    int32_t chSoFar = 0;          // v, p and solo are kept for channels 1 … ch read so far
    int rangeIndex = 0;
    int locIndex = 0;
    std::array<std::string, kBusCount> busText{};
};

void StoreListKey(ListKey which, std::string rest, ReadState* st, ProjectSettings* ps) {
    const int32_t channelLimit = st->chSoFar < kMaxChannels ? st->chSoFar : kMaxChannels;
    switch (which) {
        case ListKey::kV:
        case ListKey::kP: {
            const int32_t n = FieldInt(TakeField(&rest));
            if (n < 1 || n > channelLimit || !HasValue(rest)) return;
            (which == ListKey::kV ? ps->v : ps->p)[n - 1] = FieldFloat(rest);
            return;
        }
        case ListKey::kSolo: {
            const int32_t n = FieldInt(rest);
            if (n >= 1 && n <= channelLimit) ps->solo[n - 1] = 1;
            return;
        }
        case ListKey::kRange: {
            if (!HasValue(rest)) return;
            TimeRange& r = ps->range[st->rangeIndex];
            r.start = FieldInt(TakeField(&rest));
            r.end = FieldInt(TakeField(&rest));
            if (rest.empty()) {
                r.name = "range" + std::to_string(st->rangeIndex + 1);
                std::puts(kMsgRangeName);
            } else {
                r.name = SlotName(rest, "range");
            }
            if (st->rangeIndex < kRangeSlots - 1) st->rangeIndex++;
            return;
        }
        case ListKey::kLoc: {
            if (!HasValue(rest)) return;
            LocatePoint& l = ps->loc[st->locIndex];
            l.position = FieldInt(TakeField(&rest));
            l.name = SlotName(rest, "locate");
            if (st->locIndex < kLocateSlots - 1) st->locIndex++;
            return;
        }
        case ListKey::kPlay:
        case ListKey::kRec: {
            const int32_t slot = FieldInt(TakeField(&rest));
            // A line without a name leaves its slot as it was: an empty slot is
            // never saved, so storing one would not read back.
            if (slot < 1 || slot > kListSlots || rest.empty()) return;
            if (rest.size() > static_cast<size_t>(kListNameMax)) {
                std::printf(kMsgListNameTooLong, which == ListKey::kPlay ? "play" : "record", slot,
                            kListNameMax);
                return;
            }
            (which == ListKey::kPlay ? ps->play : ps->rec)[slot - 1] = rest;
            return;
        }
        case ListKey::kBus: {
            // The whole channel text is kept: a bus of many channels writes more
            // than 511 characters, and cutting it would drop or change channels.
            const int32_t b = FieldInt(TakeField(&rest));
            if (b >= 1 && b <= kBusCount) st->busText[b - 1] = rest;
            return;
        }
        case ListKey::kBusvl: {
            const int32_t b = FieldInt(TakeField(&rest));
            if (b >= 1 && b <= kBusCount && HasValue(rest)) ps->busvl[b - 1] = FieldFloat(rest);
            return;
        }
        case ListKey::kNone: return;
    }
}

// printf into a string; the attribute has the compiler check every format.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string out;
    if (n < 0) {
        va_end(copy);
        return out;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, n);
    } else {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), fmt, copy);
        out.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    return out;
}

const char* ClockWord(int32_t clock) { return clock == 0 ? "hc" : clock == 2 ? "sc" : "uc"; }

// The line of one scalar key.
std::string ScalarLine(const ScalarKey& k, const ProjectSettings& ps) {
    switch (k.kind) {
        case KeyKind::kText: return Format("dv\t%s\n", ps.dv.c_str());
        case KeyKind::kUInt: return Format("sr\t%u\n", ps.sr);
        case KeyKind::kClock: return Format("clock\t%s\n", ClockWord(ps.clock));
        case KeyKind::kPeak: return Format("peak\t%s\n", ps.peak == 0 ? "np" : "cp");
        case KeyKind::kFloat:
        case KeyKind::kAud:
        case KeyKind::kDbuf: return Format(k.floatFormat, static_cast<double>(ps.*k.floatField));
        case KeyKind::kLat:
            // Files saved before calibration, and projects never calibrated, stay as they were.
            if (ps.lat == 0.0f) return std::string();
            return Format(k.floatFormat, static_cast<double>(ps.lat));
        case KeyKind::kConnect:
            // Only JACK makes connections: other projects' files stay as they were.
            if (ps.connect == 1 && !IsJackDevice(ps.dv)) return std::string();
            return Format("connect\t%i\n", ps.connect);
        default: return Format("%s\t%i\n", k.key, ps.*k.intField);
    }
}

const ScalarKey* FindScalarKey(const std::string& word) {
    for (const ScalarKey& k : kScalarKeys)
        if (word == k.key) return &k;
    for (const ScalarKey& k : kLateScalarKeys)
        if (word == k.key) return &k;
    return nullptr;
}

}  // namespace

void ActivateBusses(const std::array<std::string, kBusCount>& busText,
                    std::array<std::array<int32_t, kMaxChannels>, kBusCount>* busAssign,
                    std::array<int32_t, kBusCount>* busActive) {
    for (int b = 0; b < kBusCount; b++) {
        if (SetListedFlags(busText[b], 10, kMaxChannels, 1, (*busAssign)[b].data()) > 0) (*busActive)[b] = 1;
    }
}

void ParseParams(const std::string& text, ProjectSettings* ps) {
    ReadState st;
    size_t pos = 0;
    const size_t size = text.size();
    for (;;) {
        while (pos < size && IsWordSeparator(text[pos])) pos++;
        if (pos >= size) break;
        size_t end = pos;
        while (end < size && !IsWordSeparator(text[end])) end++;
        const std::string word = text.substr(pos, end - pos);
        pos = end;

        const ScalarKey* scalar = FindScalarKey(word);
        ListKey list = ListKey::kNone;
        for (const ListKeyName& k : kListKeys)
            if (word == k.key) list = k.which;
        if (!scalar && list == ListKey::kNone) continue;   // headers and unknown words

        // The key's fields: after the one separator, to the end of the line. The
        // next word is looked for on the next line, so a value is never taken as a key.
        size_t lineEnd = text.find('\n', pos);
        if (lineEnd == std::string::npos) lineEnd = size;
        size_t valueStart = pos;
        if (valueStart < lineEnd && (text[valueStart] == '\t' || text[valueStart] == ' ')) valueStart++;
        // A NUL byte ends the field as it ends a line's text: a name with one
        // inside would be saved cut there and read back as something else.
        size_t valueEnd = std::min(lineEnd, text.find('\0', valueStart));
        // Carriage returns that end the field (a line ended by CR LF) are not
        // part of the value; the writer ends every line with LF alone, so a
        // saved value reads back as itself.
        while (valueEnd > valueStart && text[valueEnd - 1] == '\r') valueEnd--;
        const std::string value = text.substr(valueStart, valueEnd - valueStart);
        pos = lineEnd;

        if (scalar) {
            StoreScalar(*scalar, value, ps);
            if (word == "ch" && HasValue(value)) st.chSoFar = FieldInt(value);
        } else {
            StoreListKey(list, value, &st, ps);
        }
    }
    ActivateBusses(st.busText, &ps->busAssign, &ps->busActive);
}

void GET_PARAMS(std::FILE* file, ProjectSettings* ps) {
    std::string text;
    char chunk[8192];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
    ParseParams(text, ps);
}

std::string ComposeFreshParams(int32_t ch, int32_t inputs, int32_t outputs, const std::string& dv,
                               uint32_t sr, int32_t buf, int32_t intf) {
    return Format("dv\t%s\nsr\t%u\ninputs\t%i\noutputs\t%i\nch\t%i\nbuf\t%i\nint\t%i\n", dv.c_str(),
                  sr, inputs, outputs, ch, buf, intf);
}

std::string ComposeSettings(const ProjectSettings& settings, const TransportPoints& tp, int32_t buf) {
    ProjectSettings ps = settings;
    ps.i = tp.inPoint;
    ps.o = tp.outPoint;
    ps.e = tp.punchPoint;
    ps.mem = tp.memoryPoint;
    ps.buf = buf;

    std::string out;
    for (const ScalarKey& k : kScalarKeys) out += ScalarLine(k, ps);
    const int channels = ps.ch < kMaxChannels ? ps.ch : kMaxChannels;
    out += "\nVolume Settings:\n";
    for (int n = 1; n <= channels; n++) out += Format("v\t%i\t%.2f\n", n, static_cast<double>(ps.v[n - 1]));
    out += "\nPan Settings:\n";
    for (int n = 1; n <= channels; n++) out += Format("p\t%i\t%.0f\n", n, static_cast<double>(ps.p[n - 1]));
    out += "\nSolo Settings:\n";
    for (int n = 1; n <= channels; n++)
        if (ps.solo[n - 1] == 1) out += Format("solo\t%i\n", n);
    out += "\nTime Ranges:\n";
    for (const TimeRange& r : ps.range)
        if (r.start > 0 || r.end > 0) out += Format("range\t%i\t%i\t%s\n", r.start, r.end, r.name.c_str());
    out += "\nLocate Points:\n";
    for (const LocatePoint& l : ps.loc)
        if (l.position != 0) out += Format("loc\t%i\t%s\n", l.position, l.name.c_str());
    out += "\nPlaylist Files:\n";
    for (int s = 1; s <= kListSlots; s++)
        if (!ps.play[s - 1].empty()) out += Format("play\t%i\t%s\n", s, ps.play[s - 1].c_str());
    out += "\nRecordlist Files:\n";
    for (int s = 1; s <= kListSlots; s++)
        if (!ps.rec[s - 1].empty()) out += Format("rec\t%i\t%s\n", s, ps.rec[s - 1].c_str());
    out += "\nBus Assignments:\n";
    for (int b = 1; b <= kBusCount; b++) {
        if (ps.busActive[b - 1] != 1) continue;
        out += Format("bus\t%i\t", b);
        for (int n = 1; n <= kMaxChannels; n++)
            if (ps.busAssign[b - 1][n - 1] == 1) out += Format("%i,", n);
        out += "\n";
    }
    out += "\nBus Volumes (dB):\n";
    for (int b = 1; b <= kBusCount; b++)
        if (ps.busvl[b - 1] != 0.0f) out += Format("busvl\t%i\t%.2f\n", b, static_cast<double>(ps.busvl[b - 1]));
    for (const ScalarKey& k : kLateScalarKeys) out += ScalarLine(k, ps);
    return out;
}

int ReplaceFile(const char* path, const std::string& text) {
    const std::string temp = std::string(path) + ".saving";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        std::printf(kMsgCannotWrite, path, std::strerror(errno));
        return 0;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    int err = ok ? 0 : errno;
    if (ok && fsync(fileno(f)) != 0) {
        ok = false;
        err = errno;
    }
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && std::rename(temp.c_str(), path) != 0) {
        ok = false;
        err = errno;
    }
    if (ok) {
        // Make the rename itself durable: sync the directory that holds the file.
        const std::string p(path);
        const size_t slash = p.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
        const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }
    if (!ok) {
        std::remove(temp.c_str());
        std::printf(kMsgCannotWrite, path, std::strerror(err ? err : EIO));
        return 0;
    }
    return 1;
}

int MAKE_PARAM_FILE(int32_t ch, int32_t inputs, int32_t outputs, const std::string& dv, uint32_t sr,
                    int32_t buf, int32_t intf) {
    if (!ReplaceFile(kParamFileName, ComposeFreshParams(ch, inputs, outputs, dv, sr, buf, intf))) return 0;
    std::puts(kMsgCreated);
    return 1;
}

int Store_Settings(const ProjectSettings& ps, const TransportPoints& tp, int32_t buf) {
    if (!ReplaceFile(kParamFileName, ComposeSettings(ps, tp, buf))) return 0;
    std::puts(kMsgStored);
    return 1;
}
