// wave_file_test.cpp: wave files on disk: the readers on hand-made fixtures, the
// header writer, the size repair, the longest file of a list, and a cross-check
// of written files with an independent reader.
#include "io/wave_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io/sample_convert.h"
#include "io_scratch.h"
#include "support/console_session.h"

namespace {

// Checks reading, writing and repairing wave files, using fixtures assembled byte by byte in the
// working folder. One table runs each fixture through GET_ATTRIBUTES and GET_LENGTH, which must
// agree on acceptance and length but word their refusals differently. The writer tests follow the
// order of a recording: MAKE_HEADER first, then appended samples, then FIX_SIZE where the header
// no longer matches. SEEK_LONG_FILE is checked on lists of such files, and Python's wave module
// finally reads written files independently.
std::string Samples(int count) {
    std::string s;
    // The first five samples are negative, and Le keeps the low three bytes of each: -5000 is
    // stored as 78 EC FF.
    for (int i = 0; i < count; ++i) s += Le(static_cast<uint32_t>(i * 1000 - 5000), 3);
    return s;
}

// This chunk takes 24 bytes. After the 12-byte RIFF head a following data tag stands at 36 and its
// samples at 44, the base of the offsets in the tests below.
const std::string kFmtMono24 = Chunk("fmt ", FmtBody(1, 24, 44100));

// attrResult also decides what GET_LENGTH must return: length for an accepted file and 0 for a
// refused one.
struct ReaderRow {
    const char* name;
    std::string bytes;               // written to "t.wav"; empty: no file at all
    int attrResult;
    std::string attrOut;             // GET_ATTRIBUTES output
    int32_t dataStart, length;
    std::string lengthOut;           // GET_LENGTH output
};

std::vector<ReaderRow> ReaderRows() {
    const std::string list = Chunk("LIST", std::string(26, 'i'));   // 34 bytes: keeps even offsets
    // With this chunk in between, the data tag lands at 36 + 15 = 51 and is not found, since the
    // search looks at even offsets only.
    const std::string odd = Chunk("junk", std::string(7, 'j'));     // 15 bytes: shifts what follows to odd
    // The letters stand at 36 + 8 + 2 = 46, so the samples are taken to start at 54, and the size
    // 6 after the tag gives 2 samples.
    std::string dataInList = Chunk("LIST", std::string("ab") + "data" + Le(6, 4) + std::string(10, 'z'));
    // The length is the smaller of what the header claims and what the file holds, in whole
    // samples. A claim of 3,000 bytes over 62 present gives 20, and a claim of 15 over 60 present
    // gives 5. The format tag is still found at offset 131,072 but no longer at 12 + 8 + 131,072 =
    // 131,092.
    return {
        {"plain mono 24-bit", Riff(kFmtMono24 + Chunk("data", Samples(10))), 1, "", 44, 10, ""},
        {"chunk before fmt", Riff(list + kFmtMono24 + Chunk("data", Samples(10))), 1, "", 44 + 34, 10, ""},
        {"chunks before and after fmt", Riff(list + kFmtMono24 + list + Chunk("data", Samples(7))), 1, "",
         44 + 68, 7, ""},
        {"data chunk at an odd offset", Riff(kFmtMono24 + odd + Chunk("data", Samples(4))), 0,
         "Cannot find data block in file t.wav!\n", 0, 0, "Can't find data block in wave file! (t.wav)\n"},
        {"data letters inside an earlier chunk win", Riff(kFmtMono24 + dataInList + Chunk("data", Samples(4))), 1,
         "", 36 + 2 + 8 + 8, 2, ""},
        {"fmt beyond 128 KiB", Riff(Chunk("junk", std::string(131072, 'x')) + kFmtMono24 + Chunk("data", Samples(3))),
         0, "Can't find format chunk in wave file! (t.wav)\n", 0, 0, "Can't find format chunk in wave file! (t.wav)\n"},
        // The data chunk may come first: the reader scans for tags, it does not walk chunks.
        {"fmt at exactly 131,072", Riff(Chunk("data", Samples(4)) + Chunk("junk", std::string(131072 - 40, 'x')) +
                                        kFmtMono24),
         1, "", 20, 4, ""},
        {"stereo 16-bit draws only the mono message",
         Riff(Chunk("fmt ", FmtBody(2, 16, 44100)) + Chunk("data", Samples(4))), 0,
         "t.wav is not a mono file and will not be played\n", 0, 0, "Mono files only (t.wav)\n"},
        {"mono 16-bit", Riff(Chunk("fmt ", FmtBody(1, 16, 44100)) + Chunk("data", Samples(4))), 0,
         "t.wav is not a 24 bit file and will not be played\n", 0, 0, "24 bit wave files only! (t.wav)\n"},
        {"header longer than the file",
         Riff(kFmtMono24) + "data" + Le(3000, 4) + Samples(20) + "\x01\x02", 1, "", 44, 20, ""},
        {"file longer than the header", Riff(kFmtMono24) + "data" + Le(15, 4) + Samples(20), 1, "", 44, 5, ""},
        {"file ends inside the data chunk head", Riff(kFmtMono24) + "data" + Le(0, 2), 1, "", 44, 0, ""},
        {"not a wave file at all", "hello, world\n", 0, "Can't find format chunk in wave file! (t.wav)\n", 0, 0,
         "Can't find format chunk in wave file! (t.wav)\n"},
        {"missing file", "", 0, "Cannot find file in track list called t.wav!!\n", 0, 0,
         "Cannot find file in track list called t.wav!!\n"},
    };
}

class IoWaveFile : public IoScratch {};

TEST_F(IoWaveFile, ReaderCases) {
    for (const ReaderRow& r : ReaderRows()) {
        SCOPED_TRACE(r.name);
        // All rows use the same name, so the file of the row before must go, or the missing-file
        // row would read it.
        std::remove("t.wav");
        if (!r.bytes.empty()) Write("t.wav", r.bytes);

        WaveAttributes a;
        // No reader result can be -1, so the value shows below whether a refused file changed the
        // entry.
        a.length = -1;
        ConsoleSession console("");
        const int got = GET_ATTRIBUTES("t.wav", &a);
        EXPECT_EQ(console.Output(), r.attrOut);
        EXPECT_EQ(got, r.attrResult);
        if (r.attrResult == 1) {
            EXPECT_EQ(a.dataStart, r.dataStart);
            EXPECT_EQ(a.length, r.length);
        } else {
            EXPECT_EQ(a.length, -1) << "a refused file leaves the entry untouched";
        }

        console.Restart();
        const int32_t len = GET_LENGTH("t.wav");
        EXPECT_EQ(console.Output(), r.lengthOut);
        EXPECT_EQ(len, r.attrResult == 1 ? r.length : 0);
    }
}

TEST_F(IoWaveFile, HeaderWrittenThenReadBack) {
    // The header states the planned size before any sample exists: 5 samples are 15 data bytes and
    // the RIFF size is 36 + 15 = 51, though the file itself is only 44 bytes long.
    ASSERT_EQ(MAKE_HEADER("take.wav", 48000, 24, 5, 1), 1);
    const std::string bytes = Read("take.wav");
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(Field32(bytes, 40), 15u);
    EXPECT_EQ(Field32(bytes, 4), 51u);
    EXPECT_EQ(Field32(bytes, 24), 48000u);
    // Nothing written yet: the shorter of header and file is 0 samples.
    WaveAttributes a;
    ASSERT_EQ(GET_ATTRIBUTES("take.wav", &a), 1);
    EXPECT_EQ(a.length, 0);
    // Appending as a recording does gives the planned length, and no more.
    Append("take.wav", Samples(8));
    ASSERT_EQ(GET_ATTRIBUTES("take.wav", &a), 1);
    EXPECT_EQ(a.length, 5);
}

TEST_F(IoWaveFile, HeaderThatCannotBeCreatedIsReported) {
    ConsoleSession console("");
    EXPECT_EQ(MAKE_HEADER("no/such/folder/take.wav", 44100, 24, 10, 1), 0);
    EXPECT_EQ(console.Output(), "Can't create wave file no/such/folder/take.wav\n");
}

TEST_F(IoWaveFile, FixSizeAfterTheFileGrew) {
    // A header for 0 samples stands for a recording of unknown length. Until the repair the
    // readers would measure 0 samples, whatever has been appended.
    ASSERT_EQ(MAKE_HEADER("grown.wav", 44100, 24, 0, 1), 1);
    Append("grown.wav", std::string(3000, '\x11'));
    ConsoleSession console("");
    EXPECT_EQ(FIX_SIZE("grown.wav"), 1);
    EXPECT_EQ(console.Output(), "");
    const std::string bytes = Read("grown.wav");
    ASSERT_EQ(bytes.size(), 3044u);
    EXPECT_EQ(Field32(bytes, 40), 3000u);
    EXPECT_EQ(Field32(bytes, 4), 3036u) << "RIFF size = file size - 8";
    EXPECT_EQ(bytes.substr(44), std::string(3000, '\x11')) << "samples untouched";
    EXPECT_EQ(GET_LENGTH("grown.wav"), 1000);
}

TEST_F(IoWaveFile, FixSizeFindsTheDataTagWhereverItIs) {
    const std::string list = Chunk("LIST", std::string(26, 'i'));
    Write("other.wav", Riff(kFmtMono24 + list) + "data" + Le(0, 4) + Samples(9));
    ASSERT_EQ(FIX_SIZE("other.wav"), 1);
    const std::string bytes = Read("other.wav");
    // The LIST chunk of 34 bytes moves the data tag from 36 to 70 and its size field to 74, so a
    // repair that wrote at the fixed offset 40 would damage the LIST chunk and miss the real
    // field.
    EXPECT_EQ(Field32(bytes, 36 + 34 + 4), 27u);
    EXPECT_EQ(Field32(bytes, 4), uint32_t(bytes.size() - 8));
}

TEST_F(IoWaveFile, FixSizeOfAMissingFileIsReported) {
    ConsoleSession console("");
    EXPECT_EQ(FIX_SIZE("gone.wav"), 0);
    EXPECT_EQ(console.Output(), "Can't open gone.wav to update its data size\n");
    // The repair must open the file without creating it, or a mistyped name would leave an empty
    // wave file behind.
    EXPECT_FALSE(std::ifstream("gone.wav").good()) << "no file is created";
}

TEST_F(IoWaveFile, FixSizeWithoutDataTagEndsTheProgramWithStatusTwo) {
    Write("nodata.wav", Riff(kFmtMono24) + Samples(10));
    // The call runs in a child process, so its exit does not end the test program. The child works
    // on the same folder, so the read below sees anything it wrote.
    EXPECT_EXIT(FIX_SIZE("nodata.wav"), ::testing::ExitedWithCode(2), "");
    const std::string bytes = Read("nodata.wav");
    EXPECT_EQ(bytes, Riff(kFmtMono24) + Samples(10)) << "the file is left as it was";
}

// A sparse file just beyond the 2 GiB limit: refused by the readers, size left alone.
TEST_F(IoWaveFile, FilesBeyondTheTwoGigabyteLimitAreRefused) {
    Write("huge.wav", Riff(kFmtMono24) + "data" + Le(0xFFFFFFFFu, 4));
    // truncate lengthens the file here without writing data, so the test needs hardly any disk
    // space on file systems that support holes.
    ASSERT_EQ(truncate("huge.wav", int64_t(2147483647) + 44), 0);
    WaveAttributes a;
    ConsoleSession console("");
    EXPECT_EQ(GET_ATTRIBUTES("huge.wav", &a), 0);
    EXPECT_EQ(GET_LENGTH("huge.wav"), 0);
    EXPECT_EQ(FIX_SIZE("huge.wav"), 0);
    EXPECT_EQ(console.Output(),
              "huge.wav holds more than 2147483647 bytes and will not be played\n"
              "huge.wav holds more than 2147483647 bytes and is not measured\n"
              "huge.wav is longer than 2147483647 bytes; its data size was left unchanged\n");
    // Only the first 44 bytes are read, as loading the whole file would take 2 GiB of memory. The
    // size field must still hold the 0xFFFFFFFF written above.
    std::ifstream f("huge.wav", std::ios::binary);
    std::string head(44, '\0');
    f.read(&head[0], 44);
    EXPECT_EQ(Field32(head, 40), 0xFFFFFFFFu);
}

TEST_F(IoWaveFile, LongestFileOfAListSkipsDashLinesAndCountsThem) {
    Write("a.wav", Riff(kFmtMono24 + Chunk("data", Samples(30))));
    Write("b.wav", Riff(kFmtMono24 + Chunk("data", Samples(50))));
    // With 90 samples this stereo file would be the longest, so counting it by mistake would show
    // in the result.
    Write("bad.wav", Riff(Chunk("fmt ", FmtBody(2, 24, 44100)) + Chunk("data", Samples(90))));
    Write("play.txt", "a.wav\n-\nb.wav\n");
    ConsoleSession console("");
    EXPECT_EQ(SEEK_LONG_FILE(2, "play.txt"), 30);
    EXPECT_EQ(console.Output(), "Checking file a.wav\n");
    console.Restart();
    EXPECT_EQ(SEEK_LONG_FILE(3, "play.txt"), 50);
    EXPECT_EQ(console.Output(), "Checking file a.wav\nChecking file b.wav\n");

    // A refused file counts as 0; its message, naming it, follows its own "Checking" line.
    Write("play.txt", "\n\nbad.wav\n\n-x.wav\nmissing.wav\na.wav");
    console.Restart();
    // The limit may exceed the list. The last name has no newline and must still be checked, and
    // the dash line draws no "Checking" message.
    EXPECT_EQ(SEEK_LONG_FILE(256, "play.txt"), 30);
    EXPECT_EQ(console.Output(),
              "Checking file bad.wav\nMono files only (bad.wav)\n"
              "Checking file missing.wav\nCannot find file in track list called missing.wav!!\n"
              "Checking file a.wav\n");

    console.Restart();
    EXPECT_EQ(SEEK_LONG_FILE(3, "nolist.txt"), 0);
    EXPECT_EQ(console.Output(), "Playlist file called nolist.txt was not found!\n");
}

// Files written by tapedeck, read back by Python's own wave module.
TEST_F(IoWaveFile, IndependentReaderAgreesWithWrittenFiles) {
    // The probe makes a machine without Python skip the test instead of failing it.
    if (std::system("python3 -c 'import wave' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    const std::vector<int32_t> left = {0, 1, -1, 8388607, -8388608, 123456, -654321};
    std::vector<int32_t> right(left.rbegin(), left.rend());
    const int n = int(left.size());
    // A mono frame takes 3 bytes and a stereo frame 6, so the 7 values give 21 and 42 bytes.
    std::vector<unsigned char> l(3 * size_t(n)), r(3 * size_t(n)), st(6 * size_t(n));
    NUM24MONO_TO_CHAR_LIMIT(left.data(), l.data(), n);
    NUM24MONO_TO_CHAR_LIMIT(right.data(), r.data(), n);
    INTERLEAVE_STEREO24(l.data(), r.data(), st.data(), n);

    ASSERT_EQ(MAKE_HEADER("mono.wav", 48000, 24, n, 1), 1);
    Append("mono.wav", std::string(l.begin(), l.end()));
    // The length given to the header counts frames, not single samples: n is 7 here although 14
    // samples follow.
    ASSERT_EQ(MAKE_HEADER("stereo.wav", 44100, 24, n, 2), 1);
    Append("stereo.wav", std::string(st.begin(), st.end()));
    // A file grown after its header was written, then repaired.
    ASSERT_EQ(MAKE_HEADER("grown.wav", 96000, 24, 0, 1), 1);
    Append("grown.wav", std::string(l.begin(), l.end()));
    // Python reads as many frames as the header states, so without the repair it would report 0
    // and print no samples.
    ASSERT_EQ(FIX_SIZE("grown.wav"), 1);

    const char* script =
        "import wave, sys\n"
        "for name in sys.argv[1:]:\n"
        "    w = wave.open(name, 'rb')\n"
        "    raw = w.readframes(w.getnframes())\n"
        "    v = [int.from_bytes(raw[i:i+3], 'little', signed=True) for i in range(0, len(raw), 3)]\n"
        "    print(name, w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), *v)\n";
    Write("read.py", script);
    // Error output is merged into the pipe, so a Python failure appears in the message of the
    // check on pclose.
    FILE* p = popen("python3 read.py mono.wav stereo.wav grown.wav 2>&1", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    // The pipe has been read to its end before it is closed, so the script can finish writing, and
    // its exit status is checked before its text is compared.
    ASSERT_EQ(pclose(p), 0) << out;

    auto join = [](const std::vector<int32_t>& v) {
        std::string s;
        // The space goes before each number, as print puts one between the frame count and the
        // first sample.
        for (int32_t x : v) s += " " + std::to_string(x);
        return s;
    };
    std::vector<int32_t> inter;
    for (int i = 0; i < n; ++i) {
        // Left comes first in each frame, the order in which INTERLEAVE_STEREO24 was given its
        // inputs.
        inter.push_back(left[size_t(i)]);
        inter.push_back(right[size_t(i)]);
    }
    const std::string ns = std::to_string(n);
    EXPECT_EQ(out, "mono.wav 1 3 48000 " + ns + join(left) + "\n" + "stereo.wav 2 3 44100 " + ns + join(inter) +
                       "\n" + "grown.wav 1 3 96000 " + ns + join(left) + "\n");
}
}  // namespace
