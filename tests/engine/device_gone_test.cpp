// device_gone_test.cpp: an ALSA device that goes away in the middle of a
// recording, on the scripted PCM: one that says so (disconnected, suspended,
// in a state it cannot run in) is gone at once, one that simply stops moving
// once its deadline has passed. Either way the run ends with its one line and
// every take holds exactly the frames the device delivered.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/transport_fixture.h"

namespace {
class EngineDeviceGone : public TransportFixture {};

TEST_F(EngineDeviceGone, RunEndsAndTakesKeepEveryFrameDelivered) {
    constexpr int kReadsDelivered = 6;
    const struct {
        const char* name;
        snd_pcm_sframes_t avail;   // what the device reports once it is gone
        double atLeastS;           // how long it may take to tell
    } rows[] = {
        {"disconnected", -ENODEV, 0},
        {"suspended", -ESTRPIPE, 0},
        {"in a state it cannot run in", -EBADFD, 0},
        {"no longer moving", 0, 0.9},
    };
    project.Write("t1.wav", WaveBytes(1, 24, 48000, Ramp(40000, 1)));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fake = FakePcm{};
        fake.onRead = [&](int call) {
            if (call == kReadsDelivered) fake.avail = r.avail;
        };
        Lists("t1.wav\n", "in1.wav\nin2.wav\n");
        Points(0, 48000 * 20, 0);
        const auto t0 = std::chrono::steady_clock::now();
        const std::string out = Run(1, 1);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_NE(out.find("The device stopped at "), std::string::npos) << out;
        EXPECT_GE(seconds, r.atLeastS);
        EXPECT_LT(seconds, r.atLeastS + 2.0);
        EXPECT_EQ(fake.readCalls, kReadsDelivered) << "no read once the device was gone";
        for (int k = 0; k < 2; ++k) {
            uint32_t dataSize = 0;
            const std::vector<int32_t> take = TakeSamples(TakeName(k + 1), &dataSize);
            ASSERT_EQ(take.size(), static_cast<size_t>(kReadsDelivered * 1024));
            EXPECT_EQ(dataSize, take.size() * 3);
            for (size_t i = 0; i < take.size(); ++i) ASSERT_EQ(take[i], SourceSample(k, i)) << "sample " << i;
        }
    }
}
}  // namespace
