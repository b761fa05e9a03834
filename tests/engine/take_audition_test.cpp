// take_audition_test.cpp: a take audition plays each take at the record start it
// was recorded at, over the part of the take the offsets choose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/transport_fixture.h"
#include "engine/transport_run.h"
#include "io/track_list.h"
#include "support/console_session.h"

using EngineTakeAudition = TransportFixture;

TEST_F(EngineTakeAudition, TakesPlayInPlaceOverTheChosenPart) {
    std::vector<int32_t> track(40000);
    for (int i = 0; i < 40000; ++i) track[i] = 500001 + i;
    project.Write("t2.wav", WaveBytes(1, 24, 48000, track));
    Lists("t1.wav\nt2.wav\n", "in1.wav\n-\n");
    Points(0, 20480, 8192);
    Run(0, 1);   // the take: 12,288 samples of input 1 from 8,192
    ASSERT_EQ(d.takes.takeStart, 8192);

    Hybridize(project.Read("play.txt"), d.takes.takeNames, d.takes.armed, d.ps.ch, &d.takes.auditionList);
    const int32_t q = (20480 - 8192) / 4;
    struct Row { const char* name; int32_t start, trim; size_t frames; };
    // The pass ends in the pass that reads the first block starting past
    // stop - trim: a silent block, then whole blocks and one period.
    const Row rows[] = {
        {"whole take", 0, 0, 3 * 4096 + 1024},
        {"second quarter", q, 2 * q, 4096 + 1024},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fake = FakePcm{};
        d.run = RunRequest{};
        d.run.play = 1;
        d.run.takeAudition = 1;
        d.run.ownPoints = 1;
        d.run.points = RunPoints{8192, 20480, 8192};
        d.run.auditionList = d.takes.auditionList;
        d.run.run = kRunGo;
        d.run.auditionStart = r.start;
        d.run.auditionEndTrim = r.trim;
        ConsoleSession console("");
        RunTransport(&d);
        const std::string out = console.Output();
        EXPECT_NE(out.find("Playing...\nAuditioning...\n"), std::string::npos) << out;
        const int64_t start = 8192 + r.start;
        ASSERT_EQ(fake.played[0].size(), r.frames);
        for (size_t i = 0; i < fake.played[0].size(); ++i) {
            const int64_t pos = start + static_cast<int64_t>(i) - 4096;   // time line position
            const int32_t take = pos - 8192 < 12288 ? SourceSample(0, pos - 8192) : 0;
            ASSERT_EQ(fake.played[0][i], i < 4096 ? 0 : take) << i;
            ASSERT_EQ(fake.played[1][i], i < 4096 ? 0 : 500001 + pos) << i;
        }
        EXPECT_EQ(fake.readCalls, 0);   // an audition records nothing
        EXPECT_EQ(d.tp.inPoint, 0);     // the transport points are the user's own throughout
        EXPECT_EQ(d.tp.outPoint, 20480);
    }
}
