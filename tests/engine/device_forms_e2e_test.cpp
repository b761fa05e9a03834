// device_forms_e2e_test.cpp: playing and recording on the virtual card in
// every access and sample format it can offer: every output sample and every
// take sample exact, the form named in the set-up report, no xrun in real time
// at a comfortable period, the order forms are chosen in, and a rate the card
// does not offer refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/project.h"
#include "support/vcard.h"
#include "support/realtime_tries.h"

namespace {
constexpr int kSilentBlock = 4096;   // every run starts with one block of silence

struct Form {
    const char* access;   // as the card's configuration names it
    const char* format;
    int bytes;            // bytes of one sample on the device
    const char* report;   // the set-up report's form line; "" for tapedeck's own form
};
constexpr Form kForms[] = {
    {"noninterleaved", "S24_3LE", 3, ""},
    {"interleaved", "S24_3LE", 3, "Playback runs interleaved S24_3LE\nRecord runs interleaved S24_3LE\n"},
    {"noninterleaved", "S32_LE", 4, "Playback runs non-interleaved S32_LE\nRecord runs non-interleaved S32_LE\n"},
    {"interleaved", "S32_LE", 4, "Playback runs interleaved S32_LE\nRecord runs interleaved S32_LE\n"},
    {"noninterleaved", "S24_LE", 4, "Playback runs non-interleaved S24_LE\nRecord runs non-interleaved S24_LE\n"},
    {"interleaved", "S24_LE", 4, "Playback runs interleaved S24_LE\nRecord runs interleaved S24_LE\n"},
    {"noninterleaved", "S16_LE", 2,
     "Playback runs non-interleaved S16_LE (24-bit tracks play truncated to 16 bits)\n"
     "Record runs non-interleaved S16_LE (16-bit input padded to 24 bits)\n"},
    {"interleaved", "S16_LE", 2,
     "Playback runs interleaved S16_LE (24-bit tracks play truncated to 16 bits)\n"
     "Record runs interleaved S16_LE (16-bit input padded to 24 bits)\n"},
    // The only form of the sound servers' PCMs.
    {"noninterleaved", "FLOAT_LE", 4, "Playback runs non-interleaved FLOAT_LE\nRecord runs non-interleaved FLOAT_LE\n"},
    {"interleaved", "FLOAT_LE", 4, "Playback runs interleaved FLOAT_LE\nRecord runs interleaved FLOAT_LE\n"},
    {"noninterleaved", "FLOAT64_LE", 8,
     "Playback runs non-interleaved FLOAT64_LE\nRecord runs non-interleaved FLOAT64_LE\n"},
    {"interleaved", "FLOAT64_LE", 8, "Playback runs interleaved FLOAT64_LE\nRecord runs interleaved FLOAT64_LE\n"},
};

// A 24-bit sample of channel k at frame f that uses every byte and both signs.
int32_t Sample(int k, int64_t f) {
    return static_cast<int32_t>((f * 7919 + k * 104729 + 12345) % 16777216) - 8388608;
}

// One sample as the device carries it.
void PutDevice(std::string* out, const Form& form, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    const std::string f = form.format;
    if (f == "S24_3LE") {
        for (int b = 0; b < 3; ++b) out->push_back(static_cast<char>(u >> (8 * b)));
    } else if (f == "S24_LE") {
        for (int b = 0; b < 3; ++b) out->push_back(static_cast<char>(u >> (8 * b)));
        out->push_back(static_cast<char>(v < 0 ? 0xff : 0x00));
    } else if (f == "S32_LE") {
        out->push_back(0);
        for (int b = 0; b < 3; ++b) out->push_back(static_cast<char>(u >> (8 * b)));
    } else if (f == "FLOAT_LE") {   // v / 2^23, exact in a float
        const float x = static_cast<float>(v) / 8388608.0f;
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        for (int b = 0; b < 4; ++b) out->push_back(static_cast<char>(bits >> (8 * b)));
    } else if (f == "FLOAT64_LE") {
        const double x = static_cast<double>(v) / 8388608.0;
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        for (int b = 0; b < 8; ++b) out->push_back(static_cast<char>(bits >> (8 * b)));
    } else {   // S16_LE: the top 16 bits
        out->push_back(static_cast<char>(u >> 8));
        out->push_back(static_cast<char>(u >> 16));
    }
}

// The capture file: frame f of input k is Sample(k + 10, f) in the device's
// form, with a non-zero lowest byte in S32_LE that a take must drop.
std::string CaptureFile(const Form& form, int channels, int frames) {
    std::string s;
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < channels; ++k) {
            const int32_t v = Sample(k + 10, f);
            if (std::string(form.format) == "S32_LE") {
                const uint32_t u = static_cast<uint32_t>(v) << 8 | 0x5a;
                for (int b = 0; b < 4; ++b) s.push_back(static_cast<char>(u >> (8 * b)));
            } else if (std::string(form.format) == "S24_LE") {
                PutDevice(&s, form, v);
                s.back() = 0x33;   // the fourth byte carries nothing a take keeps
            } else {
                PutDevice(&s, form, v);
            }
        }
    return s;
}

// What a take must hold for capture frame f of input k.
int32_t TakeSample(const Form& form, int k, int64_t f) {
    const int32_t v = Sample(k + 10, f);
    if (std::string(form.format) == "S16_LE") return static_cast<int32_t>(static_cast<uint32_t>(v >> 8) << 8);
    return v;
}

struct Card {
    ScratchProject p;
    std::string out, in, log;
};

// A project of `channels` tracks and inputs on a card of one form; the tracks
// are ramps of Sample() and every input is armed under r_x.
void MakeCardProject(Card* c, const Form& form, int channels, int clocked, int frames, int period) {
    c->out = c->p.home() + "/card_out.raw";
    c->in = c->p.home() + "/IN.raw";
    c->log = c->p.home() + "/xruns.log";
    c->p.WriteCaptureInput(CaptureFile(form, channels, frames + 8 * kSilentBlock));
    AddCard(c->p.home(), "card",
            "channels " + std::to_string(channels) + " rates \"44100,48000\" access \"" + form.access +
                "\" formats \"" + form.format + "\" playback_file " + ConfigString(c->out) + " capture_file " +
                ConfigString(c->in) + " clocked " + std::to_string(clocked) + " xrun_log " + ConfigString(c->log));
    c->p.WriteParams("card", 48000, channels, channels, channels, period, "o\t" + std::to_string(frames) + "\n");
    std::string play, rec;
    for (int k = 0; k < channels; ++k) {
        std::vector<int32_t> track;
        for (int f = 0; f < frames + kSilentBlock; ++f) track.push_back(Sample(k, f));
        const std::string name = "t" + std::to_string(k + 1);
        c->p.Write(name + ".wav", WaveBytes(1, 24, 48000, track));
        play += name + ".wav\n";
        rec += "in" + std::to_string(k + 1) + ".wav\n";
    }
    c->p.Write("play.txt", play);
    c->p.Write("record.txt", rec);
}

// Frames an xrun left silent where samples belonged: in the takes (the same
// frames on every input) and in what the card played.
struct Silence {
    long take = 0, played = 0;
};

// Every take sample and every played sample exactly; with `silence`, whole
// frames of digital silence may stand in their place, and are counted there.
// The card's capture counts its frames from its own start, so a clocked take
// may begin with a later capture frame: the one that came in while the
// record start played (within `lead` frames of the capture's start); an
// unclocked one begins with the first.
void ExpectExact(const Card& c, const Form& form, int channels, int frames, Silence* silence = nullptr,
                 int lead = 0) {
    const std::string played = Slurp(c.out);
    const size_t frameBytes = static_cast<size_t>(form.bytes) * channels;
    ASSERT_GE(played.size(), (kSilentBlock + static_cast<size_t>(frames)) * frameBytes);
    const std::string quiet(frameBytes, '\0');
    for (int f = 0; f < kSilentBlock + frames; ++f) {
        std::string want;
        for (int k = 0; k < channels; ++k) PutDevice(&want, form, f < kSilentBlock ? 0 : Sample(k, f - kSilentBlock));
        const std::string got = played.substr(f * frameBytes, frameBytes);
        if (got == want) continue;
        ASSERT_TRUE(silence && got == quiet) << "played frame " << f << " differs";
        ++silence->played;
    }

    std::vector<std::vector<int32_t>> takes;
    for (int k = 0; k < channels; ++k) {
        SCOPED_TRACE(k + 1);
        const std::string take = c.p.Read("in" + std::to_string(k + 1) + "_x.wav");
        ASSERT_EQ(take.size(), 44u + 3u * frames);
        takes.push_back(Unpack24(take.substr(44)));
    }
    // The capture frame the takes begin with: the first that input 1's take
    // holds, within the lead.
    int first = 0;
    while (first < lead && !takes.empty() && !takes[0].empty() && takes[0][0] != TakeSample(form, 0, first)) ++first;
    for (int f = 0; f < frames; ++f) {
        bool exact = true, quietFrame = true;
        for (int k = 0; k < channels; ++k) {
            exact = exact && takes[k][f] == TakeSample(form, k, first + f);
            quietFrame = quietFrame && takes[k][f] == 0;
        }
        if (exact) continue;
        ASSERT_TRUE(silence && quietFrame) << "take frame " << f << " differs";
        ++silence->take;
    }
}

// The frames the report line of `direction` counts; -1 without the line.
// *placed: the line gives every place (not more than 8).
long ReportedFrames(const std::string& out, const std::string& direction, bool* placed) {
    const size_t at = out.find("\n" + direction + ": ");
    *placed = false;
    if (at == std::string::npos) return -1;
    const std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    long frames = -1;
    const size_t semi = line.find("; ");
    if (semi != std::string::npos) std::sscanf(line.c_str() + semi + 2, "%ld", &frames);
    *placed = line.find(" at ") != std::string::npos && line.find(", ...") == std::string::npos;
    return frames;
}

std::string FormName(const Form& f) { return std::string(f.access) + " " + f.format; }
}  // namespace

// As fast as the machine goes: every form moves every bit a 24-bit form can
// carry, and the report names every form but tapedeck's own.
TEST(EngineDeviceForms, EveryFormIsExactUnclocked) {
    constexpr int kChannels = 3, kFrames = 20480;
    for (const Form& form : kForms) {
        SCOPED_TRACE(FormName(form));
        Card c;
        MakeCardProject(&c, form, kChannels, 0, kFrames, 1024);
        const RunResult r = RunDeck(c.p, "r_x\nx\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const size_t report = r.out.find("Record\t");
        ASSERT_NE(report, std::string::npos) << r.out;
        const size_t lineEnd = r.out.find('\n', report) + 1;
        const size_t rule = r.out.find("-----", lineEnd);
        ASSERT_NE(rule, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(lineEnd, rule - lineEnd), form.report);
        ExpectExact(c, form, kChannels, kFrames);
    }
}

// In real time at period 1,024 with eight channels: the same exact takes and
// outputs, and the card saw no xrun in either direction. The suite shares the
// machine with other tests: a run that met an xrun must still hold every
// sample in its place or silence, as much as the report says, and when
// tapedeck placed every xrun (this test makes none of its own) it is tried
// again, up to kRealtimeTries runs in all.
TEST(EngineDeviceForms, EveryFormKeepsUpInRealTime) {
    constexpr int kChannels = 8, kFrames = 96 * 1024;   // about two seconds
    for (const Form& form : kForms) {
        SCOPED_TRACE(FormName(form));
        for (int attempt = 1; attempt <= kRealtimeTries; ++attempt) {
            SCOPED_TRACE(attempt);
            Card c;
            MakeCardProject(&c, form, kChannels, 1, kFrames, 1024);
            const RunResult r = RunDeck(c.p, "r_x\nx\n");
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const long xruns = XrunsLogged(c.log, "playback") + XrunsLogged(c.log, "capture");
            ASSERT_GE(xruns, 0) << Slurp(c.log);
            Silence silence;
            ExpectExact(c, form, kChannels, kFrames, &silence, 2 * 1024);
            if (HasFatalFailure()) return;
            bool capturePlaced = false, playbackPlaced = false;
            const long capture = ReportedFrames(r.out, "Capture", &capturePlaced);
            const long playback = ReportedFrames(r.out, "Playback", &playbackPlaced);
            if (capture >= 0 || silence.take > 0 || XrunsLogged(c.log, "capture") > 0) {
                EXPECT_EQ(capture, silence.take) << "the report counts the silence in the takes\n" << r.out;
            }
            if (playback >= 0 || silence.played > 0 || XrunsLogged(c.log, "playback") > 0) {
                EXPECT_GE(playback, silence.played) << "the report counts the track frames skipped\n" << r.out;
            }
            if (HasFailure()) return;
            const bool clean = xruns == 0 && silence.take == 0 && silence.played == 0;
            const bool placed = (capture < 0 || capturePlaced) && (playback < 0 || playbackPlaced) &&
                                (capture >= 0 || playback >= 0);
            if (!clean && attempt < kRealtimeTries && placed) {
                std::printf("[ retry    ] %ld xruns (not made by the test) on %s; recording again\n", xruns,
                            FormName(form).c_str());
                std::fflush(stdout);
                continue;
            }
            EXPECT_EQ(xruns, 0) << Slurp(c.log);
            EXPECT_EQ(silence.take, 0) << r.out;
            EXPECT_EQ(silence.played, 0) << r.out;
            break;
        }
    }
}

// Of the forms a card offers, tapedeck takes the first that keeps every bit:
// its own, the integer 24- and 32-bit forms, then float, 16 bits last.
TEST(EngineDeviceForms, FloatIsChosenAfterTheIntegerFormsAndBefore16Bits) {
    const struct {
        const char* offered;
        const char* runs;
    } rows[] = {
        {"S16_LE,FLOAT_LE", "FLOAT_LE"},
        {"S16_LE,FLOAT64_LE", "FLOAT64_LE"},
        {"FLOAT64_LE,FLOAT_LE", "FLOAT_LE"},
        {"FLOAT_LE,S32_LE", "S32_LE"},
        {"FLOAT_LE,S24_LE", "S24_LE"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offered);
        ScratchProject p;
        AddCard(p.home(), "card", std::string("channels 2 access noninterleaved clocked 0 formats \"") + row.offered + "\"");
        p.WriteParams("card", 48000, 2, 2, 2, 1024);
        p.Write("play.txt", "-\n");
        p.Write("record.txt", "-\n");
        const RunResult r = RunDeck(p, "x\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(std::string("\nPlayback runs non-interleaved ") + row.runs + "\nRecord runs non-interleaved " +
                             row.runs + "\n"),
                  std::string::npos)
            << r.out;
    }
}

// A card without the project rate is refused before anything is written: a
// take labelled with a rate it was not recorded at is a damaged file.
TEST(EngineDeviceForms, RateTheCardDoesNotOfferIsRefused) {
    ScratchProject p;
    AddCard(p.home(), "card", "channels 2 rates \"44100,96000\" clocked 0");
    p.WriteParams("card", 48000, 2, 2, 2, 1024);
    p.Write("play.txt", "-\n");
    p.Write("record.txt", "-\n");
    const RunResult r = RunDeck(p, "x\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("Device card cannot play at 48000 Hz without resampling; it offers 44100, 96000 Hz\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Returned Driver Parameters:"), std::string::npos) << r.out;
}
