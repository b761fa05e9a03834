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
