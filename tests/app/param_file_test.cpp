// param_file_test.cpp: the param.txt reader rules, the writers and their round trip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "app/param_file.h"
#include "core/project_settings.h"
#include "support/console_session.h"

namespace {

// Starts from the defaults, so a field the text does not set, or sets in a way the reader refuses,
// shows its default in the result. Messages are caught by the session and dropped here; tests that
// check a message open their own ConsoleSession and call ParseParams directly.
ProjectSettings Read(const std::string& text) {
    ProjectSettings ps;
    DefaultSettings(&ps);
    ConsoleSession console("");
    ParseParams(text, &ps);
    console.Output();
    return ps;
}

// One line or a few lines of param.txt and the check on what they leave behind. `text` is a
// std::string because some rows build values of an exact length, such as 127 and 128 characters on
// either side of a limit.
struct ReaderRow {
    const char* what;
    std::string text;
    std::function<void(const ProjectSettings&)> check;
};

// Each row is parsed into fresh defaults, so rows do not affect each other and can be added in any
// place. Order matters only inside one text, where a later line sees what earlier lines have set.
TEST(AppParamReader, KeyRules) {
    const ReaderRow rows[] = {
        {"clock uc keeps 1", "clock\tuc\n", [](const ProjectSettings& p) { EXPECT_EQ(p.clock, 1); }},
        {"clock other word keeps 1", "clock\tzz\n", [](const ProjectSettings& p) { EXPECT_EQ(p.clock, 1); }},
        {"clock hc", "clock\thc\n", [](const ProjectSettings& p) { EXPECT_EQ(p.clock, 0); }},
        {"clock sc", "clock\tsc\n", [](const ProjectSettings& p) { EXPECT_EQ(p.clock, 2); }},
        {"peak np", "peak\tnp\n", [](const ProjectSettings& p) { EXPECT_EQ(p.peak, 0); }},
        {"peak other", "peak\tcp\n", [](const ProjectSettings& p) { EXPECT_EQ(p.peak, 1); }},
        {"mix 7 sets 0", "mix\t7\n", [](const ProjectSettings& p) { EXPECT_EQ(p.mix, 0); }},
        {"mix 3", "mix\t3\n", [](const ProjectSettings& p) { EXPECT_EQ(p.mix, 3); }},
        {"tmode 2 sets 0", "tmode\t2\n", [](const ProjectSettings& p) { EXPECT_EQ(p.tmode, 0); }},
        {"tmode 1", "tmode\t1\n", [](const ProjectSettings& p) { EXPECT_EQ(p.tmode, 1); }},
        {"aud -1 sets 0", "aud\t-1\n", [](const ProjectSettings& p) { EXPECT_EQ(p.aud, 0.0f); }},
        {"aud 2.5", "aud\t2.5\n", [](const ProjectSettings& p) { EXPECT_EQ(p.aud, 2.5f); }},
        {"int 5 keeps 1", "int\t5\n", [](const ProjectSettings& p) { EXPECT_EQ(p.intf, 1); }},
        {"int 0", "int\t0\n", [](const ProjectSettings& p) { EXPECT_EQ(p.intf, 0); }},
        {"safe not limited", "safe\t7\n", [](const ProjectSettings& p) { EXPECT_EQ(p.safe, 7); }},
        {"second sr wins", "sr\t44100\nsr\t96000\n", [](const ProjectSettings& p) { EXPECT_EQ(p.sr, 96000u); }},
        {"number prefix", "buf\t256frames\n", [](const ProjectSettings& p) { EXPECT_EQ(p.buf, 256); }},
        {"no number gives 0", "odcomp\tnone\n", [](const ProjectSettings& p) { EXPECT_EQ(p.odcomp, 0); }},
        {"overflow saturates", "o\t99999999999\n", [](const ProjectSettings& p) { EXPECT_EQ(p.o, INT32_MAX); }},
        {"dv rest of line", "dv\thw:CARD=x,DEV=0\n", [](const ProjectSettings& p) { EXPECT_EQ(p.dv, "hw:CARD=x,DEV=0"); }},
        {"floats", "nudge\t0.5\nproll\t1.25\nxfade\t20\ntempo\t90.5\n",
         [](const ProjectSettings& p) {
             // Values such as 0.5, 1.25 and 90.5 are exact in binary, so comparing floats with
             // EXPECT_EQ holds here.
             EXPECT_EQ(p.nudge, 0.5f);
             EXPECT_EQ(p.proll, 1.25f);
             EXPECT_EQ(p.xfade, 20.0f);
             EXPECT_EQ(p.tempo, 90.5f);
         }},
        {"v beyond ch dropped", "ch\t2\nv\t3\t-6\n", [](const ProjectSettings& p) { EXPECT_EQ(p.v[2], 0.0f); }},
        {"v within ch", "ch\t4\nv\t3\t-6\n", [](const ProjectSettings& p) { EXPECT_EQ(p.v[2], -6.0f); }},
        {"v without ch dropped", "v\t1\t-6\np\t1\t50\nsolo\t1\n",
         [](const ProjectSettings& p) {
             // Channel lines are checked against the `ch` read so far, which is -1 by default.
             // Channel 1 is therefore already out of range, and a file must have its `ch` line
             // before its v, p and solo lines.
             EXPECT_EQ(p.v[0], 0.0f);
             EXPECT_EQ(p.p[0], 0.0f);
             EXPECT_EQ(p.solo[0], 0);
         }},
        {"ch above 256 keeps tables safe", "ch\t300\nv\t257\t-6\nsolo\t300\nv\t256\t-3\n",
         [](const ProjectSettings& p) { EXPECT_EQ(p.v[255], -3.0f); }},
        {"pan and solo", "ch\t2\np\t2\t-50\nsolo\t2\n",
         [](const ProjectSettings& p) {
             // Numbers in the file count from 1 and the arrays from 0: `p 2 -50` lands in p.p[1].
             // Channel 1 is checked as well, so that a slip by one would show.
             EXPECT_EQ(p.p[1], -50.0f);
             EXPECT_EQ(p.solo[1], 1);
             EXPECT_EQ(p.solo[0], 0);
         }},
        {"play slot 200 ignored, slot 2 kept", "play\t200\tx.txt\nplay\t2\tb.txt\n",
         [](const ProjectSettings& p) {
             // Play lines name their slot, so `play 2` fills index 1 and leaves index 0 with its
             // default list. The number 200 is dropped, not moved to the nearest slot.
             EXPECT_EQ(p.play[1], "b.txt");
             EXPECT_EQ(p.play[0], "play.txt");
         }},
        {"rec slot 1", "rec\t1\tvox.txt\n", [](const ProjectSettings& p) { EXPECT_EQ(p.rec[0], "vox.txt"); }},
        {"list name of 128 refused", "play\t3\t" + std::string(128, 'n') + "\n",
         [](const ProjectSettings& p) { EXPECT_EQ(p.play[2], ""); }},
        {"list name of 127 kept", "play\t3\t" + std::string(127, 'n') + "\n",
         [](const ProjectSettings& p) { EXPECT_EQ(p.play[2], std::string(127, 'n')); }},
        {"dv of 64 refused", "dv\t" + std::string(64, 'd') + "\n",
         [](const ProjectSettings& p) { EXPECT_EQ(p.dv, "default"); }},
        {"dv of 63 kept", "dv\t" + std::string(63, 'd') + "\n",
         [](const ProjectSettings& p) { EXPECT_EQ(p.dv, std::string(63, 'd')); }},
        {"range and locate compact", "range\t0\t0\tz\nrange\t4096\t8192\tverse\nloc\t512\tintro\n",
         [](const ProjectSettings& p) {
             // Range and loc lines carry no slot number and fill slots in the order they are read.
             // The 0 to 0 range still uses up slot 0, which puts verse in slot 1, and slot 2 keeps
             // the name of an unused slot.
             EXPECT_EQ(p.range[1].start, 4096);
             EXPECT_EQ(p.range[1].end, 8192);
             EXPECT_EQ(p.range[1].name, "verse");
             EXPECT_EQ(p.range[2].name, "(name)");
             EXPECT_EQ(p.loc[0].position, 512);
             EXPECT_EQ(p.loc[0].name, "intro");
         }},
        {"CR LF line ends end every value", "dv\ttdloop\r\nplay\t1\tsong.txt\r\nrec\t1\tvox.txt\r\n"
                                            "range\t1\t2\tverse\r\nloc\t5\tintro\r\nsr\t44100\r\n",
         [](const ProjectSettings& p) {
             // Text values run to the end of the line, so without dropping the carriage return the
             // list name would be "song.txt\r" and no such file would be found. Numbers would hide
             // the mistake, since reading them stops at the first character that does not fit.
             EXPECT_EQ(p.dv, "tdloop");
             EXPECT_EQ(p.play[0], "song.txt");
             EXPECT_EQ(p.rec[0], "vox.txt");
             EXPECT_EQ(p.range[0].name, "verse");
             EXPECT_EQ(p.loc[0].name, "intro");
             EXPECT_EQ(p.sr, 44100u);
         }},
        {"a carriage return inside a line stays", "dv\ta\rb\n",
         [](const ProjectSettings& p) { EXPECT_EQ(p.dv, "a\rb"); }},
        {"empty range name", "range\t10\t20\t\n",
         [](const ProjectSettings& p) { EXPECT_EQ(p.range[0].name, "range1"); }},
        {"long locate name cut", "loc\t5\t" + std::string(70, 'q') + "\n",
         [](const ProjectSettings& p) { EXPECT_EQ(p.loc[0].name, std::string(63, 'q')); }},
        {"values are not keys", "loc\t5\tsr\nrange\t1\t2\tch\n",
         [](const ProjectSettings& p) {
             // A name that spells a key belongs to its loc or range line. Were it taken for a key,
             // sr or ch would be at risk of picking up the following word; both are still at their
             // defaults here.
             EXPECT_EQ(p.sr, 44100u);
             EXPECT_EQ(p.ch, -1);
             EXPECT_EQ(p.loc[0].name, "sr");
         }},
        {"bus 1,2,300", "bus\t1\t1,2,300,\nbus\t2\t,\n",
         [](const ProjectSettings& p) {
             // Channels 1 and 2 set indexes 0 and 1, the trailing comma adds nothing, and 300 is
             // past the channel table and dropped. Bus 2 lists no channel at all, so it does not
             // become active.
             EXPECT_EQ(p.busActive[0], 1);
             EXPECT_EQ(p.busAssign[0][0], 1);
             EXPECT_EQ(p.busAssign[0][1], 1);
             EXPECT_EQ(p.busAssign[0][2], 0);
             EXPECT_EQ(p.busActive[1], 0);
         }},
        {"bus 65 ignored", "bus\t65\t1,\n", [](const ProjectSettings& p) {
             // Looks at the whole table, so that a bus number out of range can neither be clamped
             // to the last bus nor wrap round to another one.
             for (int b = 0; b < kBusCount; b++) EXPECT_EQ(p.busActive[b], 0);
         }},
        {"busvl", "busvl\t3\t-4.5\nbusvl\t0\t-2\n",
         [](const ProjectSettings& p) {
             // Bus 3 is index 2. Bus 0 would be index -1, so the line has to be dropped before the
             // table is touched.
             EXPECT_EQ(p.busvl[2], -4.5f);
             EXPECT_EQ(p.busvl[0], 0.0f);
         }},
        {"headers skipped", "Bus Volumes (dB):\nVolume Settings:\nsig\t3\n",
         [](const ProjectSettings& p) { EXPECT_EQ(p.sig, 3); }},
        {"key at the very end without value", "sr\t48000\nsr",
         [](const ProjectSettings& p) { EXPECT_EQ(p.sr, 48000u); }},
        {"key with empty value", "meter\t\nrange\nloc\t\ndv\t\n",
         [](const ProjectSettings& p) {
             // An empty value leaves the setting alone, unlike a word that is no number, which
             // gives 0 as in the odcomp row above. A bare `range` also takes no slot, whereas a
             // range with numbers and an empty name gets a name made from its slot.
             EXPECT_EQ(p.meter, -30);
             EXPECT_EQ(p.range[0].name, "(name)");
             EXPECT_EQ(p.loc[0].name, "(name)");
             EXPECT_EQ(p.dv, "default");
         }},
        {"dbuf absent keeps the default", "sr\t48000\n",
         [](const ProjectSettings& p) { EXPECT_EQ(p.dbuf, 2.0f); }},
        {"dbuf at its lower limit", "dbuf\t0.25\n", [](const ProjectSettings& p) { EXPECT_EQ(p.dbuf, 0.25f); }},
        {"dbuf at its upper limit", "dbuf\t30\n", [](const ProjectSettings& p) { EXPECT_EQ(p.dbuf, 30.0f); }},
        {"dbuf number prefix, CR LF", "dbuf\t4.5 s\r\n", [](const ProjectSettings& p) { EXPECT_EQ(p.dbuf, 4.5f); }},
        {"second dbuf wins", "dbuf\t3\ndbuf\t6\n", [](const ProjectSettings& p) { EXPECT_EQ(p.dbuf, 6.0f); }},
        {"short fields", "range\t100\nv\t1\nch\t2\nv\t1\n",
         [](const ProjectSettings& p) {
             // Missing fields after the first do not void the line: the range keeps its start,
             // gets end 0 and is named after slot 1.
             EXPECT_EQ(p.range[0].start, 100);
             EXPECT_EQ(p.range[0].end, 0);
             EXPECT_EQ(p.range[0].name, "range1");
             EXPECT_EQ(p.v[0], 0.0f);
         }},
    };
    // The checks sit in lambdas inside the table, so the trace is what ties a failure to the row
    // it came from.
    for (const ReaderRow& r : rows) {
        SCOPED_TRACE(r.what);
        r.check(Read(r.text));
    }
}

TEST(AppParamReader, RangeLinesFillSlotsAndTheLastOverwritesSlot64) {
    std::string text;
    for (int n = 1; n <= 65; n++) text += "range\t" + std::to_string(n) + "\t" + std::to_string(n + 1) + "\tr" + std::to_string(n) + "\n";
    const ProjectSettings p = Read(text);
    EXPECT_EQ(p.range[0].start, 1);
    // Slot 63 from the file is still in place, which shows that the extra line does not shift the
    // earlier ones. The last slot first held start 64 and then takes 65.
    EXPECT_EQ(p.range[62].start, 63);
    EXPECT_EQ(p.range[63].start, 65);
    EXPECT_EQ(p.range[63].name, "r65");
}

TEST(AppParamReader, EmptyRangeNamePrintsItsMessage) {
    ProjectSettings ps;
    DefaultSettings(&ps);
    ConsoleSession console("");
    // The first range has a name and prints nothing, so the single message belongs to the second.
    // That one is still stored, and its name comes from its slot: index 1 gives range2.
    ParseParams("range\t1\t2\tok\nrange\t3\t4\t\n", &ps);
    EXPECT_EQ(console.Output(), "Error parsing time ranges in param.txt file!\n");
    EXPECT_EQ(ps.range[1].name, "range2");
}

// A dbuf value outside 0.25 … 30 seconds, or no number at all, leaves the value
// read before it and says so in one line naming the value, the limits and what
// is kept.
TEST(AppParamReader, RefusedDbufKeepsTheOldValueAndSaysSo) {
    // 0.2499 and 30.01 lie just outside the limits. A nan compares false with both limits, so a
    // check written as "below 0.25 or above 30" would let it through; it has to be refused in its
    // own right.
    const struct {
        const char* value;
        const char* shown;   // the value as the message names it
    } rows[] = {
        {"0.1", "0.1"},   {"31", "31"},        {"abc", "abc"},       {"", ""},
        {"0.2499", "0.2499"}, {"-2", "-2"},    {"nan", "nan"},       {"inf", "inf"},
        {"1e9", "1e9"},   {"30.01", "30.01"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        ProjectSettings ps;
        DefaultSettings(&ps);
        ConsoleSession console("");
        // The first line sets 7.5, which differs from the default of 2, so keeping the old value
        // can be told apart from falling back to the default.
        ParseParams(std::string("dbuf\t7.5\nsr\t48000\ndbuf\t") + r.value + "\nsig\t3\n", &ps);
        // Comparing the whole output also shows that the accepted 7.5 line before it prints
        // nothing.
        EXPECT_EQ(console.Output(), std::string("param.txt: dbuf \"") + r.shown +
                                        "\" ignored (seconds from 0.25 to 30); keeping 7.5\n");
        EXPECT_EQ(ps.dbuf, 7.5f);
        EXPECT_EQ(ps.sig, 3);   // the lines after it are read as usual
    }
    // Without an earlier line the default is what is kept; a key at the very
    // end of the file, without even a line end, is refused the same way.
    ProjectSettings ps;
    DefaultSettings(&ps);
    ConsoleSession console("");
    ParseParams("sr\t48000\ndbuf", &ps);
    // The message shows the kept value in short form, 2, while a save writes the same value as
    // 2.00.
    EXPECT_EQ(console.Output(), "param.txt: dbuf \"\" ignored (seconds from 0.25 to 30); keeping 2\n");
    EXPECT_EQ(ps.dbuf, 2.0f);
}

// Every section of a saved file before the bus volumes (as the tests below set them up).
const char* const kSavedSections =
        "dv\tdefault\nsr\t48000\ninputs\t2\noutputs\t2\nch\t2\nbuf\t1024\nint\t1\nclock\tuc\npeak\tcp\n"
        "i\t0\no\t8192\ne\t0\nnudge\t0.2500\nproll\t0.000\naud\t3.00\nxfade\t0.0\nmem\t0\nodcomp\t4\n"
        "mix\t0\nmeter\t-30\ntmode\t0\ntempo\t120.00\nsig\t4\nsafe\t0\n"
        "\nVolume Settings:\nv\t1\t0.00\nv\t2\t-6.00\n"
        "\nPan Settings:\np\t1\t0\np\t2\t-50\n"
        "\nSolo Settings:\n"
        "\nTime Ranges:\nrange\t4096\t8192\tverse\n"
        "\nLocate Points:\n"
        "\nPlaylist Files:\nplay\t1\tplay.txt\n"
        "\nRecordlist Files:\nrec\t1\trecord.txt\n"
        "\nBus Assignments:\nbus\t1\t1,2,\n";

// A param.txt written before dbuf existed (the complete file of an older save)
// reads without a message, with dbuf at its default; the next save adds the
// line after the last section and leaves every other line as it was.
TEST(AppParamReader, OlderFileWithoutDbufReadsAndSavesWithIt) {
    const std::string older =
        std::string(kSavedSections) +
        "\nBus Volumes (dB):\nbusvl\t2\t-1.50\n";
    ProjectSettings ps;
    DefaultSettings(&ps);
    ConsoleSession console("");
    ParseParams(older, &ps);
    EXPECT_EQ(console.Output(), "");
    EXPECT_EQ(ps.dbuf, 2.0f);
    // The bus volume is on the last line of the older file, so this shows the reader got to its
    // end.
    EXPECT_EQ(ps.busvl[1], -1.5f);
    TransportPoints tp;
    // A save takes the in, out, punch and memory points from TransportPoints and not from the
    // settings just read. Without this, the `o 8192` line would not come back.
    tp.outPoint = 8192;
    EXPECT_EQ(ComposeSettings(ps, tp, 1024), older + "dbuf\t2.00\n");
}

TEST(AppParamReader, FileOfMoreThan8192CharactersIsReadWhole) {
    std::string text = "sr\t48000\n";
    while (text.size() < 20000) text += "# a long comment line that the reader passes over word by word\n";
    // The only sig line comes after some 20000 characters, so a reader that stopped at a fixed
    // buffer would leave sig at its default.
    text += "sig\t7\n";
    char path[] = "/tmp/tapedeck-param-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    ProjectSettings ps;
    DefaultSettings(&ps);
    GET_PARAMS(std::fopen(path, "r"), &ps);
    unlink(path);
    EXPECT_EQ(ps.sr, 48000u);
    EXPECT_EQ(ps.sig, 7);
}

TEST(AppParamReader, FreshFileReadsBackWithEverythingElseDefault) {
    // The first three arguments are channels, inputs and outputs, while the file has inputs,
    // outputs and then ch. The values 8, 4 and 6 differ so that a swap shows in the text.
    const std::string fresh = ComposeFreshParams(8, 4, 6, "hw:1", 48000, 256, 0);
    EXPECT_EQ(fresh, "dv\thw:1\nsr\t48000\ninputs\t4\noutputs\t6\nch\t8\nbuf\t256\nint\t0\n");
    ProjectSettings expected;
    DefaultSettings(&expected);
    expected.dv = "hw:1";
    expected.sr = 48000;
    expected.inputs = 4;
    expected.outputs = 6;
    expected.ch = 8;
    expected.buf = 256;
    expected.intf = 0;
    const ProjectSettings p = Read(fresh);
    TransportPoints none;
    // Comparing the two saved texts covers the settings a save writes without listing them one by
    // one.
    EXPECT_EQ(ComposeSettings(p, none, 256), ComposeSettings(expected, none, 256));
}

// The complete file, byte for byte, for the example project of the format.
TEST(AppParamWriter, CompleteFileIsGolden) {
    ProjectSettings ps;
    DefaultSettings(&ps);
    ps.sr = 48000;
    ps.inputs = 2;
    ps.outputs = 2;
    ps.ch = 2;
    // Both channels get a v and a p line, even channel 1 at 0. Solo, ranges, locate points and bus
    // volumes list only what is in use, so solo, locate and bus volumes come out as bare headers
    // here.
    ps.v[1] = -6.0f;
    ps.p[1] = -50.0f;
    ps.range[0] = {4096, 8192, "verse"};
    ps.busActive[0] = 1;
    ps.busAssign[0][0] = 1;
    // Channels 1 and 2 on bus 1 are written as `1,2,` with a trailing comma, which the reader
    // accepts.
    ps.busAssign[0][1] = 1;
    TransportPoints tp;
    tp.outPoint = 8192;
    const std::string golden = std::string(kSavedSections) + "\nBus Volumes (dB):\n" + "dbuf\t2.00\n";
    EXPECT_EQ(ComposeSettings(ps, tp, 1024), golden);
}

TEST(AppParamWriter, WriterUsesTransportPointsAndLimitedPeriod) {
    ProjectSettings ps;
    DefaultSettings(&ps);
    ps.ch = 0;
    // This 5 must not reach the file: the text below has `i 1024` from the transport points. In
    // the same way buf 10000 gives way to the 4096 passed to ComposeSettings.
    ps.i = 5;
    ps.buf = 10000;
    TransportPoints tp;
    tp.inPoint = 1024;
    tp.outPoint = 2048;
    tp.punchPoint = 3072;
    tp.memoryPoint = 45056;
    const std::string text = ComposeSettings(ps, tp, 4096);
    EXPECT_NE(text.find("\nbuf\t4096\n"), std::string::npos);
    // One search string across three lines also fixes their order, and the leading line end keeps
    // `i` from matching the end of another key.
    EXPECT_NE(text.find("\ni\t1024\no\t2048\ne\t3072\n"), std::string::npos);
    EXPECT_NE(text.find("\nmem\t45056\n"), std::string::npos);
    // ch 0: the three channel sections are headers only.
    EXPECT_NE(text.find("\nVolume Settings:\n\nPan Settings:\n\nSolo Settings:\n\nTime Ranges:\n"),
              std::string::npos);
}

TEST(AppParamWriter, RoundTripKeepsEverySettingAndCompactsSlots) {
    ProjectSettings ps;
    DefaultSettings(&ps);
    ps.dv = "hw:2";
    ps.sr = 96000;
    ps.inputs = 8;
    ps.outputs = 10;
    ps.ch = 256;
    ps.clock = 2;
    ps.peak = 0;
    ps.intf = 0;
    // The fractions fit the decimals a save writes: nudge has four, proll three, aud and tempo
    // two, xfade one. A value with more digits would be rounded in the file and not read back
    // equal.
    ps.nudge = 0.125f;
    ps.proll = 1.5f;
    ps.aud = 4.25f;
    ps.xfade = 12.5f;
    ps.odcomp = 3;
    ps.mix = 2;
    ps.meter = -60;
    ps.tmode = 1;
    ps.tempo = 96.5f;
    ps.sig = 3;
    ps.safe = 1;
    ps.dbuf = 7.5f;
    for (int n = 0; n < kMaxChannels; n++) {
        // Steps of a quarter from 0 down to -9.75, starting over after 40 channels, so two
        // decimals hold them exactly.
        ps.v[n] = -0.25f * static_cast<float>(n % 40);
        // Pans run from -100 at channel index 0 to 100 at index 200, then start over at -100. They
        // are whole numbers because the pan lines have no decimals.
        ps.p[n] = static_cast<float>(n % 201 - 100);
        ps.solo[n] = n % 3 == 0;
    }
    // Slots in the middle of the table, with the ones before them unused, make the compaction
    // visible: after reading back, both entries are in slot 0.
    ps.range[5] = {2048, 4096, "chorus two"};
    ps.loc[9] = {-1024, "before"};
    ps.play[1] = "alt.txt";
    // Play lines are numbered, so this entry stays in the last slot although slots before it are
    // empty.
    ps.play[127] = "last.txt";
    // Begins at 2 to leave alt.txt in slot 1 alone; the long names help take the file past 8192
    // characters.
    for (int s = 2; s < 40; s++) ps.play[s] = "stored_play_list_" + std::to_string(s) + ".txt";
    ps.rec[0] = "";
    ps.rec[4] = "five.txt";
    for (int n = 0; n < kMaxChannels; n++) ps.busAssign[0][n] = 1;   // a bus text of ~900 characters
    ps.busActive[0] = 1;
    // The last channel of the last bus, the far corner of the table, where a limit off by one
    // would lose the entry.
    ps.busAssign[63][255] = 1;
    ps.busActive[63] = 1;
    ps.busvl[0] = -3.5f;
    ps.busvl[63] = 6.0f;
    TransportPoints tp;
    tp.inPoint = 1024;
    tp.outPoint = 88064;
    tp.punchPoint = 4096;
    tp.memoryPoint = 512;

    const std::string text = ComposeSettings(ps, tp, 512);
    EXPECT_GT(text.size(), 8192u);   // the whole file, past any fixed buffer
    const ProjectSettings back = Read(text);

    ProjectSettings expected = ps;
    // From here on `expected` is the saved project as the reader should see it: points from `tp`,
    // the period passed to ComposeSettings, and ranges and locate points moved up to the first
    // slot.
    expected.i = tp.inPoint;
    expected.o = tp.outPoint;
    expected.e = tp.punchPoint;
    expected.mem = tp.memoryPoint;
    expected.buf = 512;
    expected.range[0] = ps.range[5];
    expected.range[5] = TimeRange{};
    expected.loc[0] = ps.loc[9];
    expected.loc[9] = LocatePoint{};
    expected.rec[0] = "record.txt";   // an empty slot is not written, so slot 1 reads back as the default
    EXPECT_EQ(ComposeSettings(back, tp, 512), ComposeSettings(expected, tp, 512));
    EXPECT_EQ(back.busAssign, ps.busAssign);
    EXPECT_EQ(back.busActive, ps.busActive);
    EXPECT_EQ(back.rec[0], "record.txt");
    EXPECT_EQ(back.play[127], "last.txt");
    EXPECT_EQ(back.range[0].name, "chorus two");
    EXPECT_EQ(back.loc[0].position, -1024);
    EXPECT_EQ(back.dbuf, 7.5f);
}

// Every dbuf the reader takes is written so that it reads back as itself, the
// limits included; the line is the last of the file.
TEST(AppParamWriter, DbufRoundTrips) {
    const struct {
        float seconds;
        const char* line;
    } rows[] = {
        {0.25f, "dbuf\t0.25\n"}, {2.0f, "dbuf\t2.00\n"}, {7.5f, "dbuf\t7.50\n"}, {30.0f, "dbuf\t30.00\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        ProjectSettings ps;
        DefaultSettings(&ps);
        ps.ch = 2;
        ps.dbuf = r.seconds;
        TransportPoints tp;
        const std::string text = ComposeSettings(ps, tp, 1024);
        const std::string line = r.line;
        // Were the text shorter than the line, the subtraction below would wrap to a huge position
        // and substr would throw, so the test stops here instead.
        ASSERT_GE(text.size(), line.size());
        EXPECT_EQ(text.substr(text.size() - line.size()), line);
        const ProjectSettings back = Read(text);
        EXPECT_EQ(back.dbuf, r.seconds);
        // Saving what was read gives the same text again, so repeated loads and saves do not
        // drift.
        EXPECT_EQ(ComposeSettings(back, tp, 1024), text);
    }
}

// lat: any number of frames, fractions kept; no number is refused in one
// line and the value read before it stays. It is written on its own line
// after dbuf, and only when it is not 0, so files of projects never
// calibrated stay as they were.
TEST(AppParamFile, LatReadsRefusesAndSavesAfterDbuf) {
    // A number with words after it is taken up to the words: "-12.6 frames" gives -12.6, saved as
    // -12.600. The row with 0 shows that a plain zero is accepted, replaces the 7.5 and then
    // leaves no lat line.
    const struct {
        const char* value;
        float lat;          // what is read (7.5, the line before, when refused)
        const char* line;   // what a save writes after dbuf ("" none)
        bool refused;
    } rows[] = {
        {"100.25", 100.25f, "lat\t100.250\n", false}, {"-12.6 frames", -12.6f, "lat\t-12.600\n", false},
        {"0", 0.0f, "", false},                         {"abc", 7.5f, "lat\t7.500\n", true},
        {"", 7.5f, "lat\t7.500\n", true},               {"nan", 7.5f, "lat\t7.500\n", true},
        {"inf", 7.5f, "lat\t7.500\n", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        ProjectSettings ps;
        DefaultSettings(&ps);
        ps.ch = 2;
        ConsoleSession console("");
        ParseParams(std::string("lat\t7.5\nsr\t48000\nlat\t") + r.value + "\nsig\t3\n", &ps);
        EXPECT_EQ(console.Output(),
                  r.refused ? std::string("param.txt: lat \"") + r.value + "\" ignored (frames, a number); keeping 7.5\n"
                            : std::string());
        EXPECT_EQ(ps.lat, r.lat);
        EXPECT_EQ(ps.sig, 3);
        TransportPoints tp;
        const std::string text = ComposeSettings(ps, tp, 1024);
        // For a lat of 0 the tail is the dbuf line alone, so the comparison also proves that
        // nothing is written after it.
        const std::string tail = std::string("dbuf\t2.00\n") + r.line;
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        const ProjectSettings back = Read(text);
        EXPECT_EQ(back.lat, r.lat);
        EXPECT_EQ(ComposeSettings(back, tp, 1024), text);
    }
    // On JACK, connect still follows.
    ProjectSettings ps;
    DefaultSettings(&ps);
    // The device name decides whether a connect line is written, so on JACK lat is not the last
    // line of the file.
    ps.dv = "jack";
    ps.lat = 80.0f;
    const std::string text = ComposeSettings(ps, TransportPoints{}, 1024);
    EXPECT_NE(text.find("\ndbuf\t2.00\nlat\t80.000\nconnect\t1\n"), std::string::npos) << text;
}

TEST(AppParamWriter, UnwritableFileKeepsTheOldOneAndSaysSo) {
    ConsoleSession console("");
    // The folder does not exist, so nothing can be written there. The caller learns it from the 0
    // returned, the user from one line naming the path.
    const int ok = ReplaceFile("/nonexistent-tapedeck-dir/param.txt", "sr\t1\n");
    const std::string out = console.Output();
    EXPECT_EQ(ok, 0);
    EXPECT_NE(out.find("/nonexistent-tapedeck-dir/param.txt"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

TEST(AppParamWriter, ReplaceLeavesNoTemporaryFile) {
    char dir[] = "/tmp/tapedeck-save-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/param.txt";
    ASSERT_EQ(ReplaceFile(path.c_str(), "old\n"), 1);
    // The first call creates the file and the second has to replace an existing one, the case of
    // each later save.
    ASSERT_EQ(ReplaceFile(path.c_str(), "new\n"), 1);
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Zero-filled, and the read below leaves the last byte alone, so the text is terminated for
    // EXPECT_STREQ.
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(buf, "new\n");
    // The new content goes by way of a file beside the target with .saving added to its name;
    // after a successful save that name must be gone.
    EXPECT_NE(access((path + ".saving").c_str(), F_OK), 0);
    unlink(path.c_str());
    // rmdir removes only an empty folder, so param.txt has to be unlinked first.
    rmdir(dir);
}

}  // namespace
