// transport_commands_test.cpp: the transport command words end to end in-process:
// entry checks, pre-roll and its restore, pending take names, refusals before
// rolling, monitor runs and the meter's pace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/perform_run.h"
#include "engine/transport_commands.h"
#include "engine/transport_fixture.h"
#include "support/console_session.h"

using EngineTransportCommands = TransportFixture;

// The play start of 4,096 lies after the record start of 1,024, so recording begins at 4,096 and
// the take runs to the stop at 12,288, which is 8,192 samples. Unlike the pre-roll run below, this
// one changes the user's own record start, and the stamp in the file name shows the raised value.
TEST_F(EngineTransportCommands, RecordRaisesTheRecordStartToThePlayStartForGood) {
    Lists("-\n", "in1.wav\n");
    Points(4096, 12288, 1024);
    d.takes.pendingName = "x";
    d.takes.hasPendingName = 1;
    Cmd_Record(&d);
    // The command only leaves a request in d.run; PerformRun does the rolling and has set the
    // request back to kRunNone when it returns.
    ASSERT_EQ(d.run.run, kRunGo);
    ConsoleSession console("");
    PerformRun(&d);
    const std::string out = console.Output();
    EXPECT_NE(out.find("Playing and Recording...\n"), std::string::npos) << out;
    EXPECT_EQ(d.tp.punchPoint, 4096);
    EXPECT_EQ(TakeSamples("in1_x_stp_4096.wav").size(), 8192u);
    EXPECT_EQ(d.takes.hasPendingName, 0);   // used by this recording
    EXPECT_TRUE(d.takes.pendingName.empty());
    EXPECT_EQ(d.run.run, kRunNone);
}

// "ri": playback from the play start minus the pre-roll, recording from the
// play start, and afterwards both points as they were.
TEST_F(EngineTransportCommands, PrerollRecordsAtThePlayStartAndLeavesThePoints) {
    Lists("-\n", "in1.wav\n");
    d.ps.proll = 2.0f;
    // Two seconds at 48 kHz are 96,000 samples, which become 96,256, or 94 whole periods of 1,024,
    // so playback starts at 385,024. The user's record start of 960,512 is kept far from the play
    // start, so a run that used it by mistake would show in the points, the printed line and the
    // take name.
    Points(481280, 481280 + 8192, 960512);
    d.takes.pendingName = "solo";
    d.takes.hasPendingName = 1;
    ConsoleSession console("");
    Cmd_RecordPreroll(&d);
    EXPECT_EQ(d.run.points.inPoint, 481280 - 96256);   // the run's own points …
    EXPECT_EQ(d.run.points.punchPoint, 481280);
    EXPECT_EQ(d.tp.inPoint, 481280);                  // … the user's stay as they are
    PerformRun(&d);
    const std::string out = console.Output();
    EXPECT_EQ(out.rfind("Setting pre-roll\nplay 385024 rec 481280 stop 489472\n", 0), 0u) << out;
    EXPECT_EQ(TakeSamples("in1_solo_stp_481280.wav").size(), 8192u);
    EXPECT_EQ(d.tp.inPoint, 481280);
    EXPECT_EQ(d.tp.punchPoint, 960512);
}

// A refused "ri" leaves the points as they were; the pending name waits for
// the next recording that rolls.
TEST_F(EngineTransportCommands, ARefusedPrerollKeepsThePointsAndTheNameUntilTheNextRun) {
    Lists("-\n", "in1.wav\n");
    d.ps.proll = 0.5f;
    // A stop of 0 counts as not set, and that is what gets the command refused.
    Points(49152, 0, 98304);
    d.takes.pendingName = "vox";
    d.takes.hasPendingName = 1;
    {
        ConsoleSession typed("c c\n");
        Cmd_RecordPreroll(&d);
        const std::string out = typed.Output();
        EXPECT_NE(out.find(">> Stop time is not set!"), std::string::npos) << out;
    }
    EXPECT_EQ(d.run.run, kRunNone);
    EXPECT_EQ(d.tp.inPoint, 49152);
    EXPECT_EQ(d.tp.punchPoint, 98304);
    EXPECT_EQ(d.takes.hasPendingName, 1);

    d.tp.outPoint = 40960;
    // Playback alone must not use up the pending name; only a recording that rolls clears it.
    Cmd_Play(&d);
    ConsoleSession console("");
    PerformRun(&d);
    console.Output();
    EXPECT_EQ(d.tp.inPoint, 49152);
    EXPECT_EQ(d.tp.punchPoint, 98304);
    EXPECT_EQ(d.takes.hasPendingName, 1);
    EXPECT_EQ(d.takes.pendingName, "vox");
}

TEST_F(EngineTransportCommands, ATakePastTheWaveLimitIsRefusedBeforeRolling) {
    Lists("-\n", "in1.wav\n");
    // At 3 bytes a sample the audio alone takes 2,147,483,649 bytes, two past the limit even
    // before the 44-byte header.
    Points(0, 715827883, 0);
    d.takes.pendingName = "long";
    d.takes.hasPendingName = 1;
    Cmd_RecordOnly(&d);
    ConsoleSession console("");
    PerformRun(&d);
    const std::string out = console.Output();
    EXPECT_EQ(out, "A take of 715827883 samples would pass the 2,147,483,647-byte wave file limit; recording refused.\n");
    // The refusal has to come before any file is made or any input is read, and the name stays
    // pending for another try.
    EXPECT_FALSE(project.Exists("in1_long.wav"));
    EXPECT_EQ(fake.readCalls, 0);
    EXPECT_EQ(d.takes.hasPendingName, 1);
}

TEST_F(EngineTransportCommands, PlayMessagesAndTimes) {
    struct Row { int32_t tmode; const char* times; };
    // At 48 kHz, 4,096 samples last 0.085 s and 8,192 last 0.171 s, shown rounded to two places.
    const Row rows[] = {
        {0, "playback start = 0.09 sec\nplayback stop  = 0.17 sec\n"},
        {1, "playback start = 1.1.17\nplayback stop  = 1.1.34\n"},
    };
    Lists("-\n", "-\n");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tmode);
        d.ps.tmode = r.tmode;
        Points(4096, 8192, 0);
        d.word = "sp";
        Cmd_SoloPlay(&d);
        ConsoleSession console("");
        PerformRun(&d);
        const std::string out = console.Output();
        EXPECT_EQ(out.rfind(std::string("Playing...\nTracks are soloed\n") + r.times, 0), 0u) << out;
    }
}

TEST_F(EngineTransportCommands, MonitorShowsTheChosenInputsForTheEnteredTime) {
    struct Row { const char* word; bool first; };
    // Both words go through the same handler, which tells them apart by d.word: "ma" also shows
    // input 1, whose record list entry is "-", while "mr" shows only the listed input 2.
    const Row rows[] = {{"ma", true}, {"mr", false}};
    Lists("-\n", "-\nin2.wav\n");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        fake = FakePcm{};
        d.word = r.word;
        Points(0, 0, 0);
        std::string out;
        {
            // The typed half second sets the length of the run, 24,000 samples at 48 kHz, since
            // all the points are 0.
            ConsoleSession typed("0.5\n");
            Cmd_Monitor(&d);
            PerformRun(&d);
            out = typed.Output();
        }
        EXPECT_EQ(out.rfind("Enter monitor time in seconds.\n\nMonitoring Input Peaks...\n", 0), 0u) << out;
        // Ends when the next block would start past 24,000 samples: 28 periods.
        EXPECT_EQ(fake.readCalls, 28);
        char field[64];
        // The expected peak is the highest sample of input 2, 2,016,383, against 24-bit full
        // scale: about -12 dB, so the field reads "(2/-12) ".
        std::snprintf(field, sizeof field, "(2/%.0f) ", -20.0 * std::log10(8388607.0 / (2000000 + 16383)));
        EXPECT_NE(out.find(field), std::string::npos) << out;
        EXPECT_EQ(out.find("(1/") != std::string::npos, r.first) << out;
        // The entered time belongs to this run alone and must not become the user's stop point.
        EXPECT_EQ(d.tp.outPoint, 0);
    }
}

// With the clock hidden the meter keeps the pace of the clock shown in place.
TEST_F(EngineTransportCommands, TheMeterUpdatesAtTheSamePaceWhenTheClockIsHidden) {
    Lists("-\n", "in1.wav\n");
    d.ps.meter = -30;
    DeriveMeter(&d);
    int lines[2] = {0, 0};
    for (int clock = 0; clock <= 1; ++clock) {
        fake = FakePcm{};
        d.ps.clock = clock;
        Points(0, 96000, 0);
        const std::string out = Run(0, 1);
        lines[clock] = Count(out, " dB [");
        EXPECT_EQ(Count(out, "clock = ") > 0, clock == 1);
    }
    EXPECT_EQ(lines[0], lines[1]);
    // Equal counts would also hold if neither run drew a meter, so this asks for at least 23
    // updates, about one for each block of 4,096 in 96,000 samples.
    EXPECT_GE(lines[0], 96000 / 4096);
}
