// loopback_alignment_e2e_test.cpp: where a take lands against what was heard,
// measured through the clocked card's loopback: its capture returns what its
// playback played kDelay frames of device time earlier. A track that counts
// its own frames plays on output 1 and input 1 records it back, so each take
// sample names the track frame the musician heard. A take must land exactly
// kDelay late, the same for takes from the play start and punch-ins, at
// every period.
#include <gtest/gtest.h>

#include <cstdint>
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

struct Case {
    const char* name;
    int period;
    bool punchIn;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr Case kCases[] = {
    {"PlayStartPeriod64", 64, false},     {"PunchInPeriod64", 64, true},
    {"PlayStartPeriod256", 256, false},   {"PunchInPeriod256", 256, true},
    {"PlayStartPeriod1000", 1000, false}, {"PunchInPeriod1000", 1000, true},
    {"PlayStartPeriod4096", 4096, false}, {"PunchInPeriod4096", 4096, true},
};

}  // namespace

class LoopbackAlignment : public ::testing::TestWithParam<Case> {};

TEST_P(LoopbackAlignment, TakesLandExactlyTheLoopbackDelayLate) {
    const Case& c = GetParam();
    // Play start, record start and stop on the period grid; a punch-in
    // starts well past the run's first blocks.
    const LoopbackPoints at = LoopbackPointsFor(c.period, c.punchIn);
    const int64_t in = at.in, punch = at.punch, stop = at.stop;
    const int64_t length = stop - punch;
    for (int attempt = 1; attempt <= kRealtimeTries; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        ScratchProject p;
        const std::string log = p.home() + "/card.log";
        MakeLoopbackProject(p, log, c.period, at);
        const RunResult r = RunDeck(p, "r_x\nx\n", 60);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string name = OnlyFile(p.dir(), "in1_x.*\\.wav");
        ASSERT_FALSE(name.empty()) << r.out;
        const std::string bytes = p.Read(name);
        ASSERT_EQ(bytes.size(), 44 + 3 * static_cast<size_t>(length)) << "the take's planned length";
        const std::vector<int32_t> take = Unpack24(bytes.substr(44));

        // Take sample k is what played at record start + k, kDelay frames
        // before it came back: the track frame, or the silent lead before
        // the play start.
        int64_t first = 0;
        while (first < length && take[first] == 0) ++first;
        ASSERT_LT(first, length) << "the take holds silence only";
        const int64_t landed = punch + first - (take[first] - 1);
        std::printf("period %d %s: the take lands %lld frames late\n", c.period, c.punchIn ? "punch-in" : "play start",
                    static_cast<long long>(landed));
        const long xruns = XrunsLogged(log, "playback") + XrunsLogged(log, "capture");
        ASSERT_GE(xruns, 0) << "the card logged nothing";
        EXPECT_EQ(landed, kDelay) << r.out;
        // Silence in a take is allowed only in a run with an xrun (frames lost
        // become silence in their place).
        long wrong = 0;
        for (int64_t k = 0; k < length; ++k) {
            const int64_t heard = punch + k - kDelay;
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

INSTANTIATE_TEST_SUITE_P(Cases, LoopbackAlignment, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
