// splice_test.cpp: the splice of one take into its track, against a reference
// computed here: plain overwrites sample-exact, blends within one step of the
// equal-power formula, and the refusals at short tracks and short takes.
#include "takes/splice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/wave_file.h"
#include "takes_scratch.h"

namespace {

using TakesSplice = TakesScratch;

// Checks the splicing of a take into a mono 24-bit track against samples computed here. A typical
// test writes its inputs to the scratch folder, captures the console, calls SpliceTake, and then
// compares the printed text and the samples read back. ExpectSplice is the shared judge: for each
// index it picks the old track, the take or a Blend of both, with At supplying silence past an end
// and Limit24 holding the result in range. Tests with a table write the track anew for each row,
// because a successful splice changes it. The last tests call CROSSFADE and INSERT_FILE directly.
int32_t Limit24(double v) {
    const double t = std::trunc(v);
    return t > 8388607 ? 8388607 : (t < -8388608 ? -8388608 : static_cast<int32_t>(t));
}

// The blend the track should hold at sample i of a seam of length L.
int32_t Blend(int32_t out, int32_t in, int i, int L) {
    // The angle runs from 0 towards a quarter turn. At i = 0 the result is `out` unchanged; at i =
    // L / 2 both sides are weighted 0.707, so two equal samples add up to 1.414 times their value.
    // L must not be 0.
    const double a = static_cast<double>(i) / L * 1.570796327;
    return Limit24(out * std::cos(a) + in * std::sin(a));
}

// Sample at i of a vector, 0 beyond its end (a file read past its end).
int32_t At(const std::vector<int32_t>& v, long i) {
    // The sign test has to come before the cast, which would turn -1 into a huge index.
    return i >= 0 && i < static_cast<long>(v.size()) ? v[static_cast<size_t>(i)] : 0;
}

// Compares the spliced track with old/new and a fade of L at both seams, and
// head/tail telling which seams were blended.
void ExpectSplice(const std::vector<int32_t>& track, const std::vector<int32_t>& old,
                  const std::vector<int32_t>& take, int s, int L, bool head, bool tail) {
    const int len = static_cast<int>(take.size());
    // A splice may lengthen the track but not shorten it: an old track of 1500 with a take of 1000
    // at 1000 must end up with 2000 samples. With a head blend, the span is at least L long even
    // if the take is shorter.
    const size_t expectedLength = std::max(old.size(), static_cast<size_t>(s + std::max(len, head ? L : 0)));
    ASSERT_EQ(track.size(), expectedLength);
    for (int i = 0; i < static_cast<int>(track.size()); ++i) {
        int32_t want;
        // Copied samples must match exactly; blended ones may differ by one step, since rounding
        // in the sine and cosine can move a truncated result.
        long tol = 0;
        if (i < s || i >= s + std::max(len, head ? L : 0)) {
            want = At(old, i);
        } else if (tail && i >= s + len - L) {
            // At the tail the roles swap: the take fades out and the old track comes in. With s =
            // 4096, a take of 5000 and L = 480, this blend starts at sample 8616.
            want = Blend(take[static_cast<size_t>(i - s)], At(old, i), i - (s + len - L), L);
            tol = 1;
        } else if (head && i < s + L) {
            want = Blend(At(old, i), At(take, i - s), i - s, L);
            tol = 1;
        } else {
            want = take[static_cast<size_t>(i - s)];
        }
        // A failed ASSERT leaves this helper at the first wrong sample, so a bad splice gives one
        // message rather than thousands; the calling test goes on.
        ASSERT_LE(std::labs(static_cast<long>(track[static_cast<size_t>(i)]) - want), tol) << "sample " << i;
    }
}

// One full sine wave takes `period` samples, and a negative amplitude turns it upside down. Giving
// track and take different periods makes a shifted or swapped source show up in the comparison.
std::vector<int32_t> Wobble(int n, int32_t amplitude, int period) {
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<int32_t>(amplitude * std::sin(i * 6.2831853 / period));
    return v;
}

TEST_F(TakesSplice, WithoutCrossfadeTheTakeOverwritesTheTrackExactly) {
    // The ramps differ in slope and range, so a shift by a single sample or a mix of the two files
    // cannot pass the exact comparison.
    const std::vector<int32_t> old = Ramp(3000, -1000000, 701);
    const std::vector<int32_t> take = Ramp(1000, 5000000, -3);
    WriteMono("track.wav", old);
    WriteMono("take.wav", take);
    Write("xfade_temp1.wav", "not a temporary file");   // no temporary file is made without a crossfade
    ConsoleSession console("");
    EXPECT_EQ(SpliceTake("track.wav", "take.wav", 1024, 0, 48000), 1);
    EXPECT_EQ(console.Output(), "take.wav spliced into track.wav at 0.02 s, hard cuts\n");
    ExpectSplice(Samples("track.wav"), old, take, 1024, 0, false, false);
    // Splicing reads the take and must leave its file unchanged, byte for byte.
    EXPECT_EQ(Read("take.wav"), WaveBytes(1, 24, 48000, take));
    EXPECT_EQ(Read("xfade_temp1.wav"), "not a temporary file");
}

TEST_F(TakesSplice, CrossfadesBlendBothSeamsWithEqualPower) {
    struct Row {
        const char* name;
        int trackLength, s, takeLength, L;
        const char* said;
    };
    // The printed times follow from 48 samples per millisecond: a start at 4096 is 0.085 s, shown
    // as 0.09, and fades of 480, 2500 and 100 samples are 10.0, 52.1 and 2.1 ms. In the last row
    // the head blend covers samples 100 to 199 and the tail blend 200 to 299, so no sample of the
    // take stays unblended.
    const Row rows[] = {
        {"seams inside the track", 20000, 4096, 5000, 480,
         "take.wav spliced into track.wav at 0.09 s, crossfades 10.0 ms\n"},
        {"blend longer than one 1,024-sample block", 12000, 1000, 6000, 2500,
         "take.wav spliced into track.wav at 0.02 s, crossfades 52.1 ms\n"},
        {"take ends where the track ends", 6000, 2000, 4000, 100,
         "take.wav spliced into track.wav at 0.04 s, crossfades 2.1 ms\n"},
        {"seams meet: take of two fades", 5000, 100, 200, 100,
         "take.wav spliced into track.wav at 0.00 s, crossfades 2.1 ms\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<int32_t> old = Wobble(row.trackLength, 6000000, 97);
        const std::vector<int32_t> take = Wobble(row.takeLength, -5000000, 53);
        WriteMono("track.wav", old);
        WriteMono("take.wav", take);
        // The session must end within the row, since googletest allows one capture of standard
        // output at a time.
        ConsoleSession console("");
        EXPECT_EQ(SpliceTake("track.wav", "take.wav", row.s, row.L, 48000), 1);
        EXPECT_EQ(console.Output(), row.said);
        const std::vector<int32_t> track = Samples("track.wav");
        ExpectSplice(track, old, take, row.s, row.L, true, true);
        // The first blended sample is the old track's own.
        EXPECT_EQ(track[static_cast<size_t>(row.s)], old[static_cast<size_t>(row.s)]);
        // Byte 40 of the 44-byte header holds the data size, at 3 bytes per mono sample: 20000
        // samples must read 60000.
        EXPECT_EQ(Field32(Read("track.wav"), 40), 3u * track.size());
        EXPECT_EQ(Read("take.wav"), WaveBytes(1, 24, 48000, take));
        // The working files of the two blends must be gone after a successful splice.
        EXPECT_FALSE(Exists("xfade_temp1.wav"));
        EXPECT_FALSE(Exists("xfade_temp2.wav"));
    }
}

TEST_F(TakesSplice, FullScaleBlendsAreLimitedNotWrapped) {
    // Both ends of the range are tried, because the upper and the lower limit are separate
    // branches.
    for (int32_t full : {8388607, -8388608}) {
        SCOPED_TRACE(full);
        const std::vector<int32_t> old(4000, full), take(2000, full);
        WriteMono("track.wav", old);
        WriteMono("take.wav", take);
        ASSERT_EQ(SpliceTake("track.wav", "take.wav", 1000, 440, 44100), 1);
        const std::vector<int32_t> track = Samples("track.wav");
        ExpectSplice(track, old, take, 1000, 440, true, true);
        // Halfway through the 440-sample head blend the sum is about 11.86 million, beyond what 24
        // bits hold; a wrapped value would come out with the opposite sign.
        EXPECT_EQ(track[1000 + 220], full);   // 1.414 x full scale, held at the limit
        // The tail blend starts at 1000 + 2000 - 440 = 2560, so sample 2780 is its midpoint.
        EXPECT_EQ(track[1000 + 2000 - 220], full);
    }
}

// With no track there is nothing to blend with, so the requested fade of 100 leaves no trace: the
// result is 300 zeros followed by the untouched take. The take's file becomes the track, which is
// why it must no longer exist under its old name.
TEST_F(TakesSplice, AMissingTrackBecomesThePaddedTake) {
    const std::vector<int32_t> take = Ramp(500, 1, 1);
    WriteMono("take.wav", take);
    ConsoleSession console("");
    EXPECT_EQ(SpliceTake("new.wav", "take.wav", 300, 100, 48000), 1);
    EXPECT_EQ(console.Output(), "take.wav padded to start at 0.01 s\ntake.wav renamed to new.wav\n");
    EXPECT_FALSE(Exists("take.wav"));
    std::vector<int32_t> want(300, 0);
    want.insert(want.end(), take.begin(), take.end());
    EXPECT_EQ(Samples("new.wav"), want);
    EXPECT_EQ(Field32(Read("new.wav"), 40), 3u * want.size());
}

// The old track ends at sample 1000 and the take starts at 2048, so neither seam has old sound to
// blend with and both fades are cut to 0.
TEST_F(TakesSplice, ATrackShorterThanTheRecordStartGetsTheTakeAfterSilence) {
    const std::vector<int32_t> old = Ramp(1000, 100, 1), take = Ramp(800, -500, 2);
    WriteMono("track.wav", old);
    WriteMono("take.wav", take);
    ConsoleSession console("");
    EXPECT_EQ(SpliceTake("track.wav", "take.wav", 2048, 64, 48000), 1);
    EXPECT_EQ(console.Output(),
              "The 64-sample crossfade into track.wav is cut to 0 samples in and 0 out to fit the take (800 samples)"
              " and the track\n"
              "take.wav spliced into track.wav at 0.04 s, hard cuts\n");
    std::vector<int32_t> want = old;
    // Samples 1000 to 2047 are the gap, expected as zeros; with the take of 800 the track grows to
    // 2848 samples.
    want.resize(2048, 0);
    want.insert(want.end(), take.begin(), take.end());
    EXPECT_EQ(Samples("track.wav"), want);
    EXPECT_EQ(Field32(Read("track.wav"), 40), 3u * want.size());
}

TEST_F(TakesSplice, ATrackEndingInsideTheTakeLosesOnlyItsTailBlend) {
    const std::vector<int32_t> old = Wobble(1500, 3000000, 31), take = Wobble(1000, 2000000, 17);
    WriteMono("track.wav", old);
    WriteMono("take.wav", take);
    ConsoleSession console("");
    EXPECT_EQ(SpliceTake("track.wav", "take.wav", 1000, 128, 48000), 1);
    EXPECT_EQ(console.Output(),
              "The 128-sample crossfade into track.wav is cut to 128 samples in and 0 out to fit the take (1000 samples)"
              " and the track\n"
              "take.wav spliced into track.wav at 0.02 s, crossfade 2.7 ms at the start, hard cut at the end\n");
    // The head blend lies over samples 1000 to 1127, where the old track still has sound. A tail
    // blend would start at 1872, past the old end at 1500, so the take's last samples are expected
    // unchanged.
    ExpectSplice(Samples("track.wav"), old, take, 1000, 128, true, false);
}

// A crossfade longer than half the take is cut to half the take at both seams:
// the track outside the take's span keeps every sample (the old fade ran on
// past the take's end and cut back to the track with a click).
TEST_F(TakesSplice, ATakeShorterThanTwoFadesGetsHalfItsLengthAtEachSeam) {
    struct Row {
        int trackLength, s, takeLength, fade, cut;
        const char* said;   // the outcome line
    };
    // The cut is half the take in whole samples: 7000 gives 3500, 50 and 51 both give 25, and 1
    // gives 0. For the take of 51 at 512, the blends cover 512 to 536 and 538 to 562, leaving
    // sample 537 to the take alone.
    const Row rows[] = {
        // 400 ms at 48 kHz over a 7,000-sample take
        {20000, 4096, 7000, 19200, 3500, "take.wav spliced into track.wav at 0.09 s, crossfades 72.9 ms\n"},
        {3000, 512, 50, 200, 25, "take.wav spliced into track.wav at 0.01 s, crossfades 0.5 ms\n"},
        // an odd take: the middle sample is the take's own
        {3000, 512, 51, 200, 25, "take.wav spliced into track.wav at 0.01 s, crossfades 0.5 ms\n"},
        // no room for a blend: a plain cut
        {3000, 512, 1, 200, 0, "take.wav spliced into track.wav at 0.01 s, hard cuts\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "take " << r.takeLength << ", fade " << r.fade);
        const std::vector<int32_t> old = Wobble(r.trackLength, 4000000, 41);
        // The longest ramp reaches 7,000,000, still below the 24-bit limit of 8,388,607.
        const std::vector<int32_t> take = Ramp(r.takeLength, 1000, 1000);
        WriteMono("track.wav", old);
        WriteMono("take.wav", take);
        ConsoleSession console("");
        EXPECT_EQ(SpliceTake("track.wav", "take.wav", r.s, r.fade, 48000), 1);
        EXPECT_EQ(console.Output(), "The " + std::to_string(r.fade) + "-sample crossfade into track.wav is cut to " +
                                        std::to_string(r.cut) + " samples in and " + std::to_string(r.cut) +
                                        " out to fit the take (" + std::to_string(r.takeLength) +
                                        " samples) and the track\n" + r.said);
        const std::vector<int32_t> track = Samples("track.wav");
        ExpectSplice(track, old, take, r.s, r.cut, r.cut > 0, r.cut > 0);
        // Looks at the samples outside the take directly, without relying on how ExpectSplice
        // divides the track into regions.
        for (int i = 0; i < r.trackLength; ++i) {
            if (i < r.s || i >= r.s + r.takeLength) {
                ASSERT_EQ(track[static_cast<size_t>(i)], old[static_cast<size_t>(i)]) << i;
            }
        }
    }
}

// The same wave bytes with the "fmt " tag renamed: a chunk no reader knows.
std::string WithoutFormatChunk(std::string bytes) {
    // Byte 12 follows "RIFF", the size and "WAVE". The new tag is as long as the old one, so
    // nothing after it moves. The string is taken by value, leaving the caller's copy intact.
    bytes.replace(12, 4, "junk");
    return bytes;
}

// The splice judges a track with the header reader that plays it: what one
// refuses, the other refuses too.
TEST_F(TakesSplice, TheSpliceAndThePlayerAgreeOnATrackWithoutAFormatChunk) {
    const std::string track = WithoutFormatChunk(WaveBytes(1, 24, 48000, Ramp(40, 5, 5)));
    Write("track.wav", track);
    WriteMono("take.wav", Ramp(10, 1, 1));
    ConsoleSession console("");
    WaveAttributes a;
    EXPECT_EQ(GET_ATTRIBUTES("track.wav", &a), 0);
    EXPECT_EQ(SpliceTake("track.wav", "take.wav", 4, 0, 48000), 0);
    // One capture covers both calls in order: the first line comes from GET_ATTRIBUTES, the second
    // from SpliceTake.
    EXPECT_EQ(console.Output(),
              "Can't find format chunk in wave file! (track.wav)\n"
              "take.wav is not spliced: track.wav is not a mono 24 bit file\n");
    EXPECT_EQ(Read("track.wav"), track);
}

// A format chunk past the first 512 bytes is found by the longer read.
TEST_F(TakesSplice, AFormatChunkBehindALargeChunkStillCounts) {
    std::string track = WaveBytes(1, 24, 48000, Ramp(40, 5, 5));
    // RIFF head, then a 1,000-byte "junk" chunk before the format and data chunks.
    const std::string pad = std::string("junk") + std::string("\xe8\x03\0\0", 4) + std::string(1000, '\0');
    // The chunk goes in right after "WAVE". With its 8-byte head it is 1008 bytes long and moves
    // the format chunk from byte 12 to byte 1020. Its size field, e8 03 00 00, is 1000 in
    // little-endian order; the explicit length of 4 keeps the zero bytes in the string.
    track.insert(12, pad);
    Write("track.wav", track);
    WriteMono("take.wav", Ramp(10, 1, 1));
    ConsoleSession console("");
    EXPECT_EQ(SpliceTake("track.wav", "take.wav", 4, 0, 48000), 1);
    EXPECT_EQ(console.Output(), "take.wav spliced into track.wav at 0.00 s, hard cuts\n");
    std::vector<int32_t> expected = Ramp(40, 5, 5);
    for (int i = 0; i < 10; ++i) expected[size_t(4 + i)] = 1 + i;
    // The samples begin 1008 bytes later than in a plain file, at byte 1052, so they are unpacked
    // from there.
    EXPECT_EQ(Unpack24(Read("track.wav").substr(44 + pad.size())), expected);
}

// A refusal must have no side effects: the track is compared as raw bytes, header included, and
// the take must survive, so that the recording is not lost with the failed splice.
TEST_F(TakesSplice, TracksThatCannotTakeTheSpliceStayAsTheyAre) {
    const std::vector<int32_t> take = Ramp(10, 1, 1);
    struct Row {
        const char* name;
        std::string track;
        const char* out;
    };
    const Row rows[] = {
        {"stereo track", WaveBytes(2, 24, 48000, Ramp(40, 5, 5)),
         "take.wav is not spliced: track.wav is not a mono 24 bit file\n"},
        {"16-bit track", WaveBytes(1, 16, 48000, Ramp(40, 5, 5)),
         "take.wav is not spliced: track.wav is not a mono 24 bit file\n"},
        {"track without a format chunk", WithoutFormatChunk(WaveBytes(1, 24, 48000, Ramp(40, 5, 5))),
         "take.wav is not spliced: track.wav is not a mono 24 bit file\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Write("track.wav", row.track);
        WriteMono("take.wav", take);
        ConsoleSession console("");
        EXPECT_EQ(SpliceTake("track.wav", "take.wav", 4, 0, 48000), 0);
        EXPECT_EQ(console.Output(), row.out);
        EXPECT_EQ(Read("track.wav"), row.track);
        EXPECT_EQ(Samples("take.wav"), take);
    }
}

TEST_F(TakesSplice, CrossfadeRefusalsAndResults) {
    WriteMono("a.wav", Ramp(100, 1, 1));
    WriteMono("b.wav", Ramp(100, 1, 1));
    // The first 36 bytes hold the RIFF head and the format chunk and stop just before the "data"
    // tag.
    Write("nodata.wav", WaveBytes(1, 24, 48000, {1}).substr(0, 36));
    struct Row {
        const char* name;
        int32_t firstStart, secondStart;
        const char *first, *second, *output;
        int result;
        const char* out;
    };
    // A result of 0 means done; 1, 2 and 3 point to the first input, the second input and the
    // output. Both valid inputs hold 100 samples, so a start at 100 is still accepted and reads
    // silence, while 101 is refused.
    const Row rows[] = {
        {"first missing", 0, 0, "none.wav", "b.wav", "o.wav", 1, ""},
        {"second missing", 0, 0, "a.wav", "none.wav", "o.wav", 2, ""},
        {"output without data tag", 0, 0, "a.wav", "b.wav", "nodata.wav", 3, "Data block not found error (nodata.wav)\n"},
        {"first without data tag", 0, 0, "nodata.wav", "b.wav", "o.wav", 1, "Data block not found error (nodata.wav)\n"},
        {"first start past its end", 101, 0, "a.wav", "b.wav", "o.wav", 1,
         "Invalid crossfade for destination file at sample 101 (a.wav)\n"},
        {"second start negative", 0, -5, "a.wav", "b.wav", "o.wav", 2,
         "Invalid crossfade for source file at sample -5 (b.wav)\n"},
        {"start at the very end reads silence", 100, 100, "a.wav", "b.wav", "o.wav", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty output for each row keeps samples written by one row from reaching the next.
        Write("o.wav", WaveBytes(1, 24, 48000, {}));
        ConsoleSession console("");
        EXPECT_EQ(CROSSFADE(row.firstStart, row.secondStart, 10, row.first, row.second, row.output), row.result);
        EXPECT_EQ(console.Output(), row.out);
    }
    // This reads what the last row left behind: ten samples blended from silence. A row added
    // after it would change what is checked here.
    EXPECT_EQ(Samples("o.wav"), std::vector<int32_t>(10, 0));
}

TEST_F(TakesSplice, InsertWritesOnlyTheSpanAndGrowsTheTrack) {
    const std::vector<int32_t> old = Ramp(100, 7, 7);
    WriteMono("track.wav", old);
    // The source counts down from -1 and the track counts up from 7, so the sign alone tells which
    // file a sample came from.
    WriteMono("src.wav", Ramp(30, -1, -1));
    // Only `count` samples of a longer source are written.
    ASSERT_EQ(INSERT_FILE("track.wav", "src.wav", 10, 20), 1);
    std::vector<int32_t> want = old;
    for (int i = 0; i < 20; ++i) want[static_cast<size_t>(10 + i)] = -1 - i;
    EXPECT_EQ(Samples("track.wav"), want);
    // An insert inside the track leaves its length alone: 100 samples, 300 bytes.
    EXPECT_EQ(Field32(Read("track.wav"), 40), 300u);
    // Past the end: the gap reads as silence and the data size follows.
    ASSERT_EQ(INSERT_FILE("track.wav", "src.wav", 120, 30), 1);
    // The track ended at 100 and the insert starts at 120, so samples 100 to 119 are expected as
    // zeros. With the 30 inserted samples this makes 150, or 450 bytes.
    want.resize(120, 0);
    for (int i = 0; i < 30; ++i) want.push_back(-1 - i);
    EXPECT_EQ(Samples("track.wav"), want);
    EXPECT_EQ(Field32(Read("track.wav"), 40), 450u);
}

TEST_F(TakesSplice, InsertIntoAFileWithoutDataTagEndsTheProgramWithStatusTwo) {
    // Another tag stands where "data" would be, so the header is complete but the samples cannot
    // be located.
    const std::string noData = WaveBytes(1, 24, 48000, {1, 2}).substr(0, 36) + "junk";
    Write("track.wav", noData);
    WriteMono("take.wav", {1, 2, 3});
    // EXPECT_EXIT runs the call in a child process, so its exit does not end the test program.
    // Both processes work on the same folder, so the comparison below would notice anything the
    // child wrote to the track before it ended.
    EXPECT_EXIT(INSERT_FILE("track.wav", "take.wav", 0, 3), ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(Read("track.wav"), noData);
}

}  // namespace
