// take_journal_test.cpp: a splice killed half way is undone at the next start.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "takes/splice.h"
#include "takes/take_journal.h"
#include "takes_scratch.h"

namespace {
const char* const kRestored = "Restored track.wav as it was before an unfinished splice\n";

// The journal a splice of `count` bytes at byte `at` leaves, made by hand:
// header, file size, the header bytes and the span as they were.
std::string HandMadeJournal(const std::string& original, size_t at, size_t count, bool complete) {
    std::string j = "tapedeck splice\ntrack\ttrack.wav\nsize\t" + std::to_string(original.size()) + "\n";
    j += "piece\t0\t44\n" + original.substr(0, 44);
    j += "piece\t" + std::to_string(at) + "\t" + std::to_string(count) + "\n" + original.substr(at, count);
    if (complete) j += "end\n";
    return j;
}

// What a killed splice leaves in the track: part of the take written over
// the span, the file grown past its end and its sizes already changed.
std::string HalfSpliced(const std::string& original, size_t at, size_t count) {
    std::string t = original;
    for (size_t i = at; i < at + count / 2; ++i) t[i] = static_cast<char>(0x5a);
    t += std::string(3 * 100, '\x11');
    t[40] = static_cast<char>(0xff);
    t[4] = static_cast<char>(0xff);
    return t;
}

class TakeJournal : public TakesScratch {};
}  // namespace

// The journal the splice writes and the one a test writes by hand both put
// the track back byte for byte; a journal without its end never saw the splice
// begin, so the track stays as it is.
TEST_F(TakeJournal, StartUpUndoesAKilledSplice) {
    struct Row {
        const char* name;
        bool byHand;
        bool complete;
    };
    const Row rows[] = {
        {"journal the splice wrote", false, true},
        {"journal written by hand", true, true},
        {"journal cut before its end", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteMono("track.wav", Ramp(4000, -2000000));
        const std::string original = Read("track.wav");
        const size_t at = 44 + 3 * 1000, count = 3 * 3500;   // runs past the end: the track grows
        const size_t kept = original.size() - at;
        if (row.byHand) {
            Write(kSpliceJournal, HandMadeJournal(original, at, kept, row.complete));
        } else {
            const int fd = open("track.wav", O_RDONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(KeepSplicedSpan("track.wav", fd, 44, static_cast<int64_t>(at), static_cast<int64_t>(count)), 1);
            close(fd);
        }
        const std::string broken = HalfSpliced(original, at, kept);
        Write("track.wav", broken);
        Write(std::string(kSpliceJournal) + ".new", "tapedeck splice\ntrack\ttrack.wav\n");   // cut while written
        ConsoleSession console("");
        EXPECT_EQ(RecoverUnfinishedWork(), row.complete ? 1 : 0);
        EXPECT_EQ(console.Output(), row.complete ? kRestored : "");
        EXPECT_TRUE(Read("track.wav") == (row.complete ? original : broken)) << "the track is not as it should be";
        EXPECT_FALSE(Exists(kSpliceJournal));
        EXPECT_FALSE(Exists(std::string(kSpliceJournal) + ".new"));
    }
}

// A splice that finishes, with or without crossfades, leaves no journal.
TEST_F(TakeJournal, FinishedSpliceLeavesNoJournal) {
    for (const int fade : {0, 64}) {
        SCOPED_TRACE(fade);
        WriteMono("track.wav", Ramp(3000, 100));
        WriteMono("take.wav", Ramp(500, -100));
        ConsoleSession console("");
        ASSERT_EQ(SpliceTake("track.wav", "take.wav", 1000, fade, 48000), 1);
        EXPECT_FALSE(Exists(kSpliceJournal));
        EXPECT_FALSE(Exists(std::string(kSpliceJournal) + ".new"));
        EXPECT_EQ(RecoverUnfinishedWork(), 0);
    }
}

// Start-up of the program itself mends the track before anything else.
TEST(TakeJournalAtStart, ProgramRestoresTheTrackAndSaysSo) {
    ScratchProject p;
    p.WriteParams("null", 48000, 2, 2, 2, 1024);
    p.Write("record.txt", "");
    p.Write("play.txt", "");
    const std::string original = WaveBytes(1, 24, 48000, Ramp(4000, 5));
    const size_t at = 44 + 3 * 2000, count = 3 * 1500;
    p.Write(kSpliceJournal, HandMadeJournal(original, at, count, true));
    p.Write("track.wav", HalfSpliced(original, at, count));
    const RunResult r = RunDeck(p, "x\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(kRestored), std::string::npos) << r.out;
    EXPECT_TRUE(p.Read("track.wav") == original) << "the track is not as it was before the splice";
    EXPECT_FALSE(p.Exists(kSpliceJournal));
}

namespace {
const char* const kSetAsideSplice = "Set aside .tapedeck-splice-journal as .tapedeck-splice-journal.set-aside-1, nothing restored: ";

// The identity line a splice journal keeps of `name` as it is now.
std::string FileLine(const std::string& name, int64_t reach) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return "";
    return "file\t" + std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) + "\t" +
           std::to_string(st.st_mtim.tv_sec) + "\t" + std::to_string(st.st_mtim.tv_nsec) + "\t" +
           std::to_string(reach) + "\n";
}

// A journal naming `track`, keeping `original`'s header and bytes [at, at + count).
std::string JournalFor(const std::string& track, const std::string& original, const std::string& size, size_t at,
                       size_t count, const std::string& fileLine) {
    std::string j = "tapedeck splice\ntrack\t" + track + "\nsize\t" + size + "\n";
    j += "piece\t0\t44\n" + original.substr(0, 44);
    j += "piece\t" + std::to_string(at) + "\t" + std::to_string(count) + "\n" + original.substr(at, count);
    return j + fileLine + "end\n";
}
}  // namespace

// A journal that names a file outside the project folder, would make a file
// longer, or names a track replaced since the splice began is set aside with
// one line; nothing is touched, and the next start does not try again.
TEST_F(TakeJournal, UntrustedSpliceJournalIsSetAside) {
    const std::string original = WaveBytes(1, 24, 48000, Ramp(4000, -2000000));
    const size_t at = 44 + 3 * 1000, count = 3 * 500;
    const std::string size = std::to_string(original.size());
    const std::string outside = dir() + "/x.wav";
    struct Row {
        const char* name;
        std::string track;       // as the journal names it
        const char* file;        // the file that must stay as it is, seen from the project
        std::string journalSize;
        int identity;            // 0 none, 1 of the track before it is replaced
        const char* why;
    };
    const Row rows[] = {
        {"up and out", "../x.wav", "../x.wav", size, 0, "../x.wav is not a file name of the project folder"},
        {"absolute", outside, "../x.wav", size, 0, nullptr},
        {"symlink out", "link.wav", "../x.wav", size, 0, "link.wav is a symbolic link"},
        {"100 GB size line", "track.wav", "track.wav", "100000000000", 0, "it would make track.wav longer"},
        {"replaced since", "track.wav", "track.wav", size, 1,
         "track.wav is not the file the splice wrote into (it was replaced or changed since)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(mkdir("project", 0755), 0);
        ASSERT_EQ(chdir("project"), 0);
        Write("../x.wav", original);
        Write("track.wav", original);
        ASSERT_EQ(symlink("../x.wav", "link.wav"), 0);
        Write(kSpliceJournal, JournalFor(row.track, original, row.journalSize, at, count,
                                         row.identity ? FileLine("track.wav", static_cast<int64_t>(at + count)) : ""));
        // What the user put in place: the same format and length, other samples.
        const std::string replacement = WaveBytes(1, 24, 48000, Ramp(4000, 77));
        if (row.identity) {
            Write("new.wav", replacement);
            ASSERT_EQ(std::rename("new.wav", "track.wav"), 0);
        }
        const std::string before = Read(row.file);
        {
            ConsoleSession console("");
            EXPECT_EQ(RecoverUnfinishedWork(), 0);
            const std::string why = row.why ? row.why : row.track + " is not a file name of the project folder";
            EXPECT_EQ(console.Output(), kSetAsideSplice + why + "\n");
        }
        EXPECT_TRUE(Read(row.file) == before) << row.file << " was changed";
        EXPECT_TRUE(Read("../x.wav") == original) << "the file outside the project was changed";
        EXPECT_FALSE(Exists(kSpliceJournal));
        EXPECT_TRUE(Exists(std::string(kSpliceJournal) + ".set-aside-1"));
        {
            ConsoleSession console("");
            EXPECT_EQ(RecoverUnfinishedWork(), 0);
            EXPECT_EQ(console.Output(), "") << "the next start tried again";
        }
        ASSERT_EQ(chdir(".."), 0);
        ASSERT_EQ(std::system("rm -rf project"), 0);
    }
}

// The journal the splice writes records the track; a track cut short by a
// kill in the middle of the splice is still that track and gets its audio back.
TEST_F(TakeJournal, RecordedTrackIsRestoredAfterAKill) {
    WriteMono("track.wav", Ramp(4000, 300));
    const std::string original = Read("track.wav");
    const size_t at = 44 + 3 * 2500, count = 3 * 3000;   // runs past the end: the track grows
    const int fd = open("track.wav", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(KeepSplicedSpan("track.wav", fd, 44, static_cast<int64_t>(at), static_cast<int64_t>(count)), 1);
    close(fd);
    EXPECT_NE(Read(kSpliceJournal).find("file\t"), std::string::npos) << "the journal does not record the track";
    std::string t = original;
    for (size_t i = at; i < original.size(); ++i) t[i] = static_cast<char>(0x5a);
    t += std::string(3 * 900, '\x5a');
    t[40] = static_cast<char>(0xff);
    Write("track.wav", t);
    ConsoleSession console("");
    EXPECT_EQ(RecoverUnfinishedWork(), 1);
    EXPECT_EQ(console.Output(), kRestored);
    EXPECT_TRUE(Read("track.wav") == original) << "the track is not as it was before the splice";
}

namespace {
const char* const kSetAsideTakes = "Set aside .tapedeck-journal as .tapedeck-journal.set-aside-1: ";

// A mono 24-bit wave with its data chunk and then a LIST chunk of text.
std::string WaveWithList(const std::vector<int32_t>& samples) {
    static const char kList[] = "LIST\x0c\0\0\0INFOISFT\0\0\0\0";   // 20 bytes: an empty software field
    return WaveBytes(1, 24, 48000, samples) + std::string(kList, sizeof kList - 1);
}
}  // namespace

// The recording journal mends only the take files of the project folder, and
// a take's audio ends where its data chunk ends: a chunk after it stays out.
TEST_F(TakeJournal, RecordingJournalTouchesOnlyPlainTakes) {
    const std::string killed = WaveBytes(1, 24, 48000, std::vector<int32_t>(2000, 0)).substr(0, 44) +
                               Pack24(Ramp(700, 40)) + "\x01";   // planned 2,000, a torn sample at the end
    const std::string listed = WaveWithList(Ramp(600, 9));
    struct Row {
        const char* name;
        std::string take;        // as the journal names it
        bool outside;            // it names ../x.wav, directly or through a link
        std::string output;      // expected console text
    };
    const Row rows[] = {
        {"up and out", "../x.wav", true, std::string(kSetAsideTakes) +
             "../x.wav is not a file name of the project folder, so it was left as it is\n"},
        {"symlink out", "link.wav", true, std::string(kSetAsideTakes) +
             "link.wav is a symbolic link, so it was left as it is\n"},
        {"a LIST chunk after the data", "listed.wav", false, "Recovered listed.wav: 0.01 s (600 samples)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(mkdir("project", 0755), 0);
        ASSERT_EQ(chdir("project"), 0);
        Write("../x.wav", killed);
        ASSERT_EQ(symlink("../x.wav", "link.wav"), 0);
        Write("take.wav", killed);
        Write("listed.wav", listed);
        Write(kRecordJournal, "tapedeck recording\nstart\t0\ntake\ttake.wav\ntake\t" + row.take + "\n");
        {
            ConsoleSession console("");
            RecoverUnfinishedWork();
            EXPECT_EQ(console.Output(), "Recovered take.wav: 0.01 s (700 samples)\n" + row.output);
        }
        EXPECT_TRUE(Read("../x.wav") == killed) << "the file outside the project was changed";
        EXPECT_TRUE(Read("listed.wav") == listed) << "the LIST chunk became samples";
        const std::string mended = Read("take.wav");   // 700 whole samples, the torn byte cut
        EXPECT_EQ(mended.size(), 44u + 2100u);
        EXPECT_EQ(Field32(mended, 40), 2100u);
        EXPECT_TRUE(mended.substr(44) == killed.substr(44, 2100)) << "the take's samples changed";
        EXPECT_FALSE(Exists(kRecordJournal));
        EXPECT_EQ(Exists(std::string(kRecordJournal) + ".set-aside-1"), row.outside);
        ASSERT_EQ(chdir(".."), 0);
        ASSERT_EQ(std::system("rm -rf project"), 0);
    }
}

// A take that is not the file the recording created (replaced since) is left alone.
TEST_F(TakeJournal, ReplacedTakeIsLeftAlone) {
    Write("take.wav", WaveBytes(1, 24, 48000, Ramp(100, 1)));
    ASSERT_EQ(WriteRecordJournal({"take.wav"}, 0), 1);
    const std::string replacement = WaveWithList(Ramp(300, 5));
    Write("new.wav", replacement);
    ASSERT_EQ(std::rename("new.wav", "take.wav"), 0);
    ConsoleSession console("");
    RecoverUnfinishedWork();
    EXPECT_EQ(console.Output(), std::string(kSetAsideTakes) +
                                    "take.wav is not the file the recording wrote, so it was left as it is\n");
    EXPECT_TRUE(Read("take.wav") == replacement) << "the replacement was changed";
}
