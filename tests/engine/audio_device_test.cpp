// audio_device_test.cpp: setting up and closing the two streams on the null and test devices.
#include "engine/audio_device.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/project_settings.h"
#include "engine/alsa_streams.h"
#include "engine/device_backend.h"
#include "engine/pcm_io.h"
#include "support/console_session.h"
#include "support/project.h"

namespace {

// Our message is the last of standard error, or followed only by the PCM
// names the system knows (after a failed open, so a typo can be fixed).
::testing::AssertionResult EndsWithMessage(const std::string& err, const std::string& message) {
    // Searching from the end picks the last occurrence, so diagnostics that ALSA logs before the
    // message don't matter; only the text after it is judged.
    const size_t at = err.rfind(message);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no message in: " << err;
    const std::string rest = err.substr(at + message.size());
    if (rest.empty()) return ::testing::AssertionSuccess();
    // A match at position 0 makes this a prefix test, so nothing may stand between the message and
    // the list heading. The list must also hold null as a whole indented line, which shows that
    // real names follow the heading.
    if (rest.rfind("PCM names this system knows:\n", 0) == 0 && rest.find("\n  null\n") != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "after the message: " << rest;
}

// Devices that refuse one step, added to the scratch home's .asoundrc:
// the mu-law converter accepts only mu-law from its client, so it refuses
// the packed 24-bit format; "tdnocap" has no capture side at all.
const char* const kTestDevices =
    "pcm.tdmulaw { type mulaw slave { pcm \"null\" format S16_LE } }\n"
    "pcm.tdcapmulaw { type asym playback.pcm \"null\"\n"
    "  capture.pcm { type mulaw slave { pcm \"null\" format S16_LE } } }\n"
    "pcm.tdnocap { type asym playback.pcm \"null\" }\n";

// Head, Play line, Record line and rule together form the whole report. Tests compare it byte for
// byte, so a change of tabs or newlines in the program has to be repeated here.
const char* const kReportHead = "\nReturned Driver Parameters:\n\tBuffer\tPeriods\tRate\tChannels\n";
const char* const kReportRule = "-----------------------------------------\n\n";
const char* const kPeriodMessage = "Driver did not return requested period size.\n";

// Which driver step the fake seam spoils.
enum class Spoil { kNone, kPlayAccess, kCaptureAccess, kPlayInstall, kCaptureInstall, kRoundPeriod };
// The fakes read this on each call, so a test must set it before the set-up runs; SetUp puts it
// back to kNone.
Spoil g_spoil = Spoil::kNone;
std::vector<std::string> g_calls;          // "drain P", "close C", "period C 1024", ...
// One entry per period request in call order, playback before capture, holding the size as asked
// and not as granted.
std::vector<snd_pcm_uframes_t> g_periodAsked;

const char* Side(snd_pcm_t* pcm) { return snd_pcm_stream(pcm) == SND_PCM_STREAM_CAPTURE ? "C" : "P"; }
bool IsCapture(snd_pcm_t* pcm) { return snd_pcm_stream(pcm) == SND_PCM_STREAM_CAPTURE; }

// Refuses for the chosen direction only and leaves the hardware parameters untouched. Other calls
// go to the real library, so the remaining set-up steps work on a genuine configuration.
int FakeAccess(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_access_t access) {
    if ((g_spoil == Spoil::kPlayAccess && !IsCapture(pcm)) || (g_spoil == Spoil::kCaptureAccess && IsCapture(pcm)))
        return -EINVAL;
    return snd_pcm_hw_params_set_access(pcm, hw, access);
}

// A driver that grants periods in steps of 256 frames.
int FakePeriod(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t* frames, int* dir) {
    // Recorded before the rounding below overwrites the value in place.
    g_periodAsked.push_back(*frames);
    // Integer rounding up to a multiple of 256: 1000 + 255 = 1255, 1255 / 256 = 4, times 256 gives
    // 1024. A request of 1024 stays 1024, so capture, asking for the playback grant, is not moved
    // again.
    if (g_spoil == Spoil::kRoundPeriod) *frames = (*frames + 255) / 256 * 256;
    return snd_pcm_hw_params_set_period_size_near(pcm, hw, frames, dir);
}

// Fails with EIO where FakeAccess uses EINVAL, so the error text in the expected message also
// tells which of the two faked steps refused.
int FakeInstall(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw) {
    if ((g_spoil == Spoil::kPlayInstall && !IsCapture(pcm)) ||
        (g_spoil == Spoil::kCaptureInstall && IsCapture(pcm)))
        return -EIO;
    return snd_pcm_hw_params(pcm, hw);
}

int FakeDrain(snd_pcm_t* pcm) {
    g_calls.push_back(std::string("drain ") + Side(pcm));
    return snd_pcm_drain(pcm);
}

int FakeDrop(snd_pcm_t* pcm) {
    g_calls.push_back(std::string("drop ") + Side(pcm));
    return snd_pcm_drop(pcm);
}

// The direction must be read before the real close, because the handle is invalid afterwards.
int FakeClose(snd_pcm_t* pcm) {
    g_calls.push_back(std::string("close ") + Side(pcm));
    return snd_pcm_close(pcm);
}

// A scratch HOME whose .asoundrc defines the test devices; the ALSA
// configuration is reloaded so that this process sees them.
class EngineDeviceSetup : public ::testing::Test {
protected:
    // The order matters: the device definitions are written first, then HOME is pointed at them,
    // then the cached ALSA configuration is dropped. A device opened before the last step could
    // still be looked up in the old configuration.
    void SetUp() override {
        // The value is copied into a string because the setenv below may invalidate the pointer
        // getenv returned. Whether HOME existed is kept apart, so that an unset variable is not
        // restored as an empty one.
        const char* home = std::getenv("HOME");
        oldHome_ = home ? home : "";
        hadHome_ = home != nullptr;
        {
            // Append mode keeps whatever the scratch home's file already defines. The inner block
            // closes the stream, so the text is on disk before ALSA reads it.
            std::ofstream rc(project_.home() + "/.asoundrc", std::ios::app);
            rc << kTestDevices;
        }
        setenv("HOME", project_.home().c_str(), 1);
        snd_config_update_free_global();
        g_spoil = Spoil::kNone;
        g_calls.clear();
        g_periodAsked.clear();
        Pcm().hw_params_set_access = FakeAccess;
        Pcm().hw_params_set_period_size_near = FakePeriod;
        Pcm().hw_params = FakeInstall;
        // Defaults come first, since they would overwrite the fields set below. Fields not set
        // here keep their default; the refusal test relies on this for its period of 1024.
        DefaultSettings(&ps_);
        ps_.dv = "null";
        ps_.sr = 48000;
        ps_.inputs = 2;
        ps_.outputs = 2;
        ps_.ch = 2;
    }
    void TearDown() override {
        // Streams are closed while the test's fakes are still installed, and before HOME changes.
        // The configuration is freed once more at the end, so later tests in this process don't
        // find the test devices.
        CloseAudio(&dev_);
        ResetPcmOps();
        if (hadHome_) setenv("HOME", oldHome_.c_str(), 1);
        else unsetenv("HOME");
        snd_config_update_free_global();
    }

    // Runs the set-up and returns what it printed on standard output.
    std::string RunSetup() {
        ConsoleSession console("");
        SetupAudio(&dev_, ps_);
        return console.Output();
    }

    ScratchProject project_;
    ProjectSettings ps_;
    AudioDevice dev_;
    std::string oldHome_;
    bool hadHome_ = false;
};

// The rows sit on both sides of each bound: 15 is raised to 16 and 4097 lowered to 4096, while 17
// and 1000 pass unchanged, so the limit does not round to a power of two.
TEST(EngineDeviceLimits, RequestedPeriodIsBufLimitedTo16Through4096) {
    const struct { int32_t buf, period; } rows[] = {
        {-5, 16}, {0, 16}, {8, 16}, {15, 16}, {16, 16}, {17, 17}, {1000, 1000}, {4096, 4096}, {4097, 4096},
        {10000, 4096},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.buf);
        EXPECT_EQ(LimitPeriod(row.buf), row.period);
    }
}

TEST_F(EngineDeviceSetup, NullDeviceGrantsTheRequestAndTheReportShowsIt) {
    const struct {
        const char* device;
        int32_t buf, inputs, outputs;
        uint32_t rate;
        int32_t period;           // requested and granted
        const char* play;         // report lines
        const char* record;
    } rows[] = {
        {"null", 8, 2, 2, 48000, 16, "Play\t16\t4\t48000\t2\n", "Record\t16\t4\t48000\t2\n"},
        {"null", 10000, 2, 2, 48000, 4096, "Play\t4096\t4\t48000\t2\n", "Record\t4096\t4\t48000\t2\n"},
        {"null", 1000, 3, 5, 44100, 1000, "Play\t1000\t4\t44100\t5\n", "Record\t1000\t4\t44100\t3\n"},
        {"null", 256, 256, 64, 96000, 256, "Play\t256\t4\t96000\t64\n", "Record\t256\t4\t96000\t256\n"},
        {"tdloop", 1024, 4, 2, 48000, 1024, "Play\t1024\t4\t48000\t2\n", "Record\t1024\t4\t48000\t4\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.device);
        SCOPED_TRACE(row.buf);
        ps_.dv = row.device;
        ps_.buf = row.buf;
        ps_.inputs = row.inputs;
        ps_.outputs = row.outputs;
        ps_.sr = row.rate;
        const std::string out = RunSetup();
        EXPECT_EQ(out, std::string(kReportHead) + row.play + row.record + kReportRule);
        EXPECT_EQ(dev_.requestedPeriod, row.period);
        EXPECT_EQ(dev_.period, row.period);
        EXPECT_EQ(dev_.playBufferFrames, 4u * row.period);
        ASSERT_NE(dev_.alsa, nullptr);
        ASSERT_NE(dev_.alsa->playback, nullptr);
        ASSERT_NE(dev_.alsa->capture, nullptr);
        EXPECT_EQ(snd_pcm_state(dev_.alsa->playback), SND_PCM_STATE_PREPARED);
        EXPECT_EQ(snd_pcm_state(dev_.alsa->capture), SND_PCM_STATE_PREPARED);
        CloseAudio(&dev_);
    }
}

TEST_F(EngineDeviceSetup, RoundedPeriodIsAnnouncedAndFollowedByCapture) {
    g_spoil = Spoil::kRoundPeriod;
    ps_.buf = 1000;
    const std::string out = RunSetup();
    // Buffers stay at 4 × the requested 1,000 frames: 4,000 / 1,024 = 3 periods.
    EXPECT_EQ(out, std::string(kPeriodMessage) + kReportHead + "Play\t1024\t3\t48000\t2\n" +
                       "Record\t1024\t3\t48000\t2\n" + kReportRule);
    // A fatal check, because the lines below index both entries.
    ASSERT_EQ(g_periodAsked.size(), 2u);
    EXPECT_EQ(g_periodAsked[0], 1000u);
    EXPECT_EQ(g_periodAsked[1], 1024u);   // capture asks for the granted playback period
    EXPECT_EQ(dev_.requestedPeriod, 1000);
    EXPECT_EQ(dev_.period, 1024);
    EXPECT_EQ(dev_.playBufferFrames, 4000u);
}

TEST_F(EngineDeviceSetup, CloseStopsThenClosesEachPlaybackFirstAndOnlyOnce) {
    Pcm().drain = FakeDrain;
    Pcm().drop = FakeDrop;
    Pcm().close = FakeClose;
    RunSetup();
    CloseAudio(&dev_);
    // Nothing was played: each stream is stopped at once (a plugin's drain
    // could wait for its server), playback first.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"drop P", "drop C", "close P", "close C"}));
    EXPECT_EQ(dev_.alsa, nullptr);
    EXPECT_FALSE(DeviceOpen(dev_));
    CloseAudio(&dev_);
    EXPECT_EQ(g_calls.size(), 4u);

    AudioDevice never;
    CloseAudio(&never);
    EXPECT_EQ(g_calls.size(), 4u);
}

// Every refusal ends the program with status 1 and its message on standard
// error; the report comes first only when the failure is found after both
// installs (the capture install, a channel count beyond the tables).
TEST_F(EngineDeviceSetup, RefusedStreamEndsTheProgramWithItsMessage) {
    const struct {
        const char* device;
        Spoil spoil;
        const char* message;
        bool report;
        int32_t outputs = 2, inputs = 2;
    } rows[] = {
        {"td_no_such_device", Spoil::kNone, "Playback device could not be opened: No such file or directory\n", false},
        {"null", Spoil::kPlayAccess, "Problem setting playback access: Invalid argument\n", false},
        {"tdmulaw", Spoil::kNone, "Problem setting playback format: Invalid argument\n", false},
        {"null", Spoil::kPlayInstall, "Problem setting playback parameters: Input/output error\n", false},
        {"tdnocap", Spoil::kNone, "unable to open pcm record device: Invalid argument\n", false},
        {"null", Spoil::kCaptureAccess, "Problem setting recording access: Invalid argument\n", false},
        {"tdcapmulaw", Spoil::kNone, "Problem setting recording format: Invalid argument\n", false},
        {"null", Spoil::kCaptureInstall, "Could not set record hardware parameters: Input/output error\n", true},
        // More channels than the per-channel tables hold (here asked for; a
        // device may also impose them).
        {"null", Spoil::kNone, "The device gave 300 playback channels; tapedeck handles at most 256.\n", false, 300, 2},
        {"null", Spoil::kNone, "The device gave 257 capture channels; tapedeck handles at most 256.\n", false, 2, 257},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.device);
        SCOPED_TRACE(static_cast<int>(row.spoil));
        ps_.dv = row.device;
        ps_.outputs = row.outputs;
        ps_.inputs = row.inputs;
        g_spoil = row.spoil;
        const std::string outPath = project_.home() + "/setup_out.txt";
        const std::string errPath = project_.home() + "/setup_err.txt";
        // The statement runs in a child process, so the exit does not end the test run and the
        // parent's dev_ stays unopened. Both streams go to files, reopened with "w" and so emptied
        // for each row, which lets the parent check them separately; the empty pattern leaves the
        // text to those checks.
        EXPECT_EXIT(
            {
                if (!std::freopen(outPath.c_str(), "w", stdout)) std::abort();
                if (!std::freopen(errPath.c_str(), "w", stderr)) std::abort();
                SetupAudio(&dev_, ps_);
            },
            ::testing::ExitedWithCode(1), "");
        const std::string err = Slurp(errPath);
        // ALSA may log its own diagnostics first; ours is the last line.
        EXPECT_TRUE(EndsWithMessage(err, row.message));
        const std::string out = Slurp(outPath);
        // Rows beyond 256 channels are decided here, before their report field is consulted, and
        // only the heading is looked for. The other rows need either the complete report or no
        // output at all.
        if (row.outputs > 256 || row.inputs > 256) EXPECT_NE(out.find("Returned Driver Parameters:"), std::string::npos);
        else if (row.report) EXPECT_EQ(out, std::string(kReportHead) + "Play\t1024\t4\t48000\t2\n" +
                                           "Record\t1024\t4\t48000\t2\n" + kReportRule);
        else EXPECT_EQ(out, "");
    }
}

}  // namespace

namespace {

// The whole program on a scratch project: the set-up runs before the first prompt.
class EngineDeviceRun : public ::testing::Test {
protected:
    // No fakes are installed and this process keeps its own HOME: the program runs through
    // RunDeck, so refusals in these tests come from the devices themselves.
    void SetUp() override {
        std::ofstream rc(project_.home() + "/.asoundrc", std::ios::app);
        rc << kTestDevices;
    }
    ScratchProject project_;
};

TEST_F(EngineDeviceRun, ReportPrecedesTheMenuAndExitClosesCleanly) {
    // The period of 8 is below the lower limit, so the report must show 16. Three inputs and two
    // outputs differ on purpose: swapped channel counts would show in the Play and Record lines.
    project_.WriteParams("null", 48000, 3, 2, 4, 8);
    const RunResult r = RunDeck(project_, "x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string report = std::string(kReportHead) + "Play\t16\t4\t48000\t2\n" + "Record\t16\t4\t48000\t3\n" + kReportRule;
    EXPECT_NE(r.out.find(report), std::string::npos) << r.out;
    // Raising 8 to 16 is the program's own limit and not the driver's answer, so the message must
    // not appear.
    EXPECT_EQ(r.out.find(kPeriodMessage), std::string::npos);
}

TEST_F(EngineDeviceRun, StreamThatCannotBeSetUpEndsWithStatusOne) {
    const struct {
        const char* device;
        const char* message;
    } rows[] = {
        {"td_no_such_device", "Playback device could not be opened: No such file or directory\n"},
        {"tdmulaw", "Problem setting playback format: Invalid argument\n"},
        {"tdnocap", "unable to open pcm record device: Invalid argument\n"},
        {"tdcapmulaw", "Problem setting recording format: Invalid argument\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.device);
        project_.WriteParams(row.device, 48000, 2, 2, 2, 1024);
        const RunResult r = RunDeck(project_, "x\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(EndsWithMessage(r.err, row.message));
        EXPECT_EQ(r.out.find("Returned Driver Parameters:"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(row.message), std::string::npos);
        // Only a first run asks for another device.
        EXPECT_EQ(r.out.find("could not be set up"), std::string::npos) << r.out;
    }
}

// The device is asked for again; when the input ends there, the program ends
// as the failure would have.
TEST_F(EngineDeviceRun, FirstRunOnAFailingDeviceLeavesNoParameterFile) {
    // inputs, outputs, tracks, device, rate
    const RunResult r = RunDeck(project_, "c\n2\n2\n2\ntdnocap\n2\n");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("unable to open pcm record device: "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\nThe device tdnocap could not be set up; the other answers are kept.\n"), std::string::npos)
        << r.out;
    EXPECT_FALSE(project_.Exists("param.txt"));
}

}  // namespace
