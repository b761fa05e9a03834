// clocked_underrun_e2e_test.cpp: on a quiet clocked card nothing disturbs a
// run, so the card must see no playback underrun, whatever the period: one
// that does not divide the 4,096-frame block, the smallest, the largest, and
// 64 channels. The card's own log counts. The test shares the machine with
// the rest of the suite: a run that met an xrun (this test makes none) is
// tried once more, and says so; a fault that comes with every run fails both.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/project.h"
#include "support/vcard.h"
#include "support/realtime_tries.h"

namespace {
constexpr int kRate = 48000;

struct Case {
    const char* name;
    const char* word;   // the transport command
    int period;
    int channels;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr Case kCases[] = {
    {"r16", "r_x", 16, 8},           {"r64", "r_x", 64, 8},         {"r333", "r_x", 333, 8},
    {"r1000", "r_x", 1000, 8},       {"r2000", "r_x", 2000, 8},     {"r4096", "r_x", 4096, 8},
    {"R64", "R_x", 64, 8},           {"R1000", "R_x", 1000, 8},     {"ri64", "ri_x", 64, 8},
    {"ri1000", "ri_x", 1000, 8},     {"r64x64", "r_x", 64, 64},     {"r1000x64", "r_x", 1000, 64},
    {"R64x64", "R_x", 64, 64},       {"ri64x64", "ri_x", 64, 64},   {"ri1000x64", "ri_x", 1000, 64},
};
}  // namespace

class ClockedCardUnderruns : public ::testing::TestWithParam<Case> {};

TEST_P(ClockedCardUnderruns, NoneAtAnyPeriod) {
    const Case& c = GetParam();
    ScratchProject p;
    const std::string log = p.home() + "/card.log";
    AddCard(p.home(), "card",
            "channels " + std::to_string(c.channels) +
                " rates \"48000\" access \"noninterleaved\" formats \"S24_3LE\" clocked 1 xrun_log " +
                ConfigString(log));
    // Two seconds from one second in ("ri" plays half a second of pre-roll
    // first), on the period grid.
    const int in = (kRate + c.period - 1) / c.period * c.period;
    const int stop = in + (2 * kRate + c.period - 1) / c.period * c.period;
    p.WriteParams("card", kRate, c.channels, c.channels, c.channels, c.period,
                  "i\t" + std::to_string(in) + "\no\t" + std::to_string(stop) + "\ne\t" + std::to_string(in) +
                      "\nproll\t0.500\n");
    std::vector<int32_t> track(static_cast<size_t>(stop + kRate));
    for (size_t i = 0; i < track.size(); ++i) track[i] = static_cast<int32_t>(i % 8000000) + 1;
    p.Write("t.wav", WaveBytes(1, 24, kRate, track));
    std::string play, record;
    for (int k = 0; k < c.channels; ++k) {
        play += "t.wav\n";
        record += "in" + std::to_string(k + 1) + ".wav\n";
    }
    p.Write("play.txt", play);
    p.Write("record.txt", record);
    const std::string takeName = "in1_x_stp_" + std::to_string(in) + ".wav";
    // The underrun this guards against came with every run. A loaded machine
    // costs a run an xrun now and then (about 1 in 30 at period 64 with 64
    // channels on a quiet one, more beside the parallel tests), so a run
    // that met one is tried again, up to kRealtimeTries in all, and says so.
    for (int attempt = 1; attempt <= kRealtimeTries; ++attempt) {
        // A try again starts afresh: a take name already there would be a question.
        for (int k = 0; k < c.channels; ++k)
            std::remove(p.Path("in" + std::to_string(k + 1) + "_x_stp_" + std::to_string(in) + ".wav").c_str());
        std::remove(log.c_str());
        const RunResult r = RunDeck(p, std::string(c.word) + "\nx\n", 60);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string take = p.Read(takeName);
        ASSERT_EQ(take.size(), 44u + 3u * (stop - in)) << "the take's planned length\n" << r.out;
        const long xruns = XrunsLogged(log, "playback") + XrunsLogged(log, "capture");
        if (xruns == 0) {
            EXPECT_EQ(r.out.find("Underruns"), std::string::npos) << r.out;
            return;
        }
        if (attempt == kRealtimeTries) {
            EXPECT_EQ(XrunsLogged(log, "playback"), 0) << Slurp(log) << r.out;
            EXPECT_EQ(XrunsLogged(log, "capture"), 0) << Slurp(log) << r.out;
            return;
        }
        std::printf("[ retry    ] %ld xruns on %s, which makes none; recording again\n", xruns, c.name);
        std::fflush(stdout);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ClockedCardUnderruns, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
