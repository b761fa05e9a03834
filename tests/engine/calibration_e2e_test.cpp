// calibration_e2e_test.cpp: "cal" on the clocked card's loopback (capture
// returns what playback played kDelay frames of device time earlier): it
// measures the delay, keeps it as lat, and the takes recorded after it land
// where they were heard, from the play start and as punch-ins. Without the
// loopback it refuses and lat stays as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/loopback_project.h"
#include "support/project.h"
#include "support/vcard.h"
#include "support/realtime_tries.h"

namespace {
constexpr int kRate = kLoopbackRate;
constexpr int kDelay = kLoopbackDelay;


// The value after `key` and a tab in param.txt, or "" when there is no such line.
std::string ParamValue(const std::string& text, const std::string& key) {
    std::smatch m;
    if (std::regex_search(text, m, std::regex("(^|\n)" + key + "\t([^\n]*)"))) return m[2];
    return "";
}

struct Case {
    const char* name;
    int period;
    bool punchIn;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr Case kCases[] = {
    {"PlayStartPeriod256", 256, false},
    {"PunchInPeriod256", 256, true},
    {"PunchInPeriod64", 64, true},
    {"PlayStartPeriod1000", 1000, false},
};
}  // namespace

class Calibration : public ::testing::TestWithParam<Case> {};

TEST_P(Calibration, MeasuresTheLoopbackAndTakesLandWhereHeard) {
    const Case& c = GetParam();
    const LoopbackPoints at = LoopbackPointsFor(c.period, c.punchIn);
    const int64_t in = at.in, punch = at.punch, stop = at.stop;
    const int64_t length = stop - punch;
    for (int attempt = 1; attempt <= kRealtimeTries; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        ScratchProject p;
        const std::string log = p.home() + "/card.log";
        MakeLoopbackProject(p, log, c.period, at);
        // Output 1 to input 1: the defaults.
        const RunResult r = RunDeck(p, "cal\nd\nd\ns\nr_x\nx\n", 90);
        ASSERT_EQ(r.status, 0) << r.out << r.err;

        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m,
                                      std::regex("Round trip ([-0-9.]+) frames \\(([0-9.]+) ms\\); the device reports "
                                                 "(-?[0-9]+); lat set to ([-0-9.]+) frames\n")))
            << r.out;
        std::printf("period %d: %s", c.period, m.str(0).c_str());
        EXPECT_NEAR(std::atof(m.str(1).c_str()), kDelay, 0.01);
        EXPECT_NEAR(std::atof(m.str(2).c_str()), kDelay * 1000.0 / kRate, 0.001);
        EXPECT_EQ(m.str(3), "0") << "an ALSA device reports no round trip";
        EXPECT_NEAR(std::atof(m.str(4).c_str()), kDelay, 0.01);
        const std::string lat = ParamValue(p.Read("param.txt"), "lat");
        ASSERT_FALSE(lat.empty()) << p.Read("param.txt");
        EXPECT_NEAR(std::atof(lat.c_str()), kDelay, 0.01);

        // The take: sample k is the track frame heard at record start + k.
        const std::string name = OnlyFile(p.dir(), "in1_x.*\\.wav");
        ASSERT_FALSE(name.empty()) << r.out;
        const std::string bytes = p.Read(name);
        ASSERT_EQ(bytes.size(), 44 + 3 * static_cast<size_t>(length));
        const std::vector<int32_t> take = Unpack24(bytes.substr(44));
        const long xruns = XrunsLogged(log, "playback") + XrunsLogged(log, "capture");
        ASSERT_GE(xruns, 0) << "the card logged nothing";
        int64_t first = 0;
        while (first < length && take[first] == 0) ++first;
        ASSERT_LT(first, length) << "the take holds silence only";
        const int64_t landed = punch + first - (take[first] - 1);
        std::printf("period %d %s after cal: the take lands %lld frames late\n", c.period,
                    c.punchIn ? "punch-in" : "play start", static_cast<long long>(landed));
        EXPECT_EQ(landed, 0) << r.out;
        long wrong = 0;
        for (int64_t k = 0; k < length; ++k) {
            const int64_t heard = punch + k;
            const int32_t want = heard < in ? 0 : LoopbackTrackSample(heard);
            if (take[k] != want && !(xruns > 0 && take[k] == 0) && ++wrong <= 5)
                ADD_FAILURE() << "take sample " << k << " is " << take[k] << ", not " << want;
        }
        EXPECT_EQ(wrong, 0);
        // Only a run the machine disturbed with an xrun of its own may try again.
        if (xruns == 0 || attempt == kRealtimeTries) {
            EXPECT_EQ(xruns, 0) << Slurp(log);
            break;
        }
        std::printf("retried: the card logged %ld xruns\n", xruns);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Calibration, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Nothing connected: the card captures silence. cal says so in one line, and
// lat, saved before, is saved again as it was.
TEST(CalibrationRefused, NoSignalBackLeavesLat) {
    ScratchProject p;
    AddCard(p.home(), "card", "channels 2 rates \"48000\" access \"noninterleaved\" formats \"S24_3LE\" clocked 1");
    p.WriteParams("card", kRate, 2, 2, 2, 256, "lat\t12.5\n");
    const RunResult r = RunDeck(p, "cal\n2\n1\ns\nx\n", 90);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\ncal: no signal came back from output 2 to input 1; lat stays 12.50 frames\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Round trip"), std::string::npos) << r.out;
    EXPECT_EQ(ParamValue(p.Read("param.txt"), "lat"), "12.500");
}
