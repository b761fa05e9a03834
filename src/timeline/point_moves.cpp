// point_moves.cpp: jumps, nudges, time copies and audition windows on the transport points.
#include "timeline/point_moves.h"

#include <cstdio>

#include "timeline/tempo.h"

namespace {
// Takes 64 bits so that callers can add or double 32-bit positions first and check afterwards. The
// lower bound is INT32_MIN, not 0, so a negative result passes.
bool Fits(int64_t v) { return v >= INT32_MIN && v <= kMaxPosition; }

int Refuse() {
    std::puts(kMsgTimeTooLong);
    return 0;
}

// Which points a nudge word moves, and which way.
struct NudgeRow {
    const char* word;
    bool in, out, punch;
    int direction;   // +1 forward, -1 backward
};
const NudgeRow kNudges[] = {
    {"n", true, false, false, +1},  {"b", true, false, false, -1},
    {"N", true, true, true, +1},    {"B", true, true, true, -1},
    {"no", false, true, false, +1}, {"bo", false, true, false, -1},
    {"ne", false, false, true, +1}, {"be", false, false, true, -1},
};

// One point moved by n samples; backward moves stop at 0.
int64_t Nudged(int32_t point, int64_t n, int direction) {
    // n is 64-bit, so the sum is too and cannot overflow before Fits sees it.
    if (direction > 0) return point + n;
    const int64_t v = point - n;
    return v < 0 ? 0 : v;
}
}  // namespace

int32_t* PointByLetter(TransportPoints* tp, char letter) {
    switch (letter) {
        case 'i': return &tp->inPoint;
        case 'o': return &tp->outPoint;
        case 'e': return &tp->punchPoint;
        case 'm': return &tp->memoryPoint;
        default: return nullptr;
    }
}

int JumpAhead(TransportPoints* tp) {
    const int64_t in = tp->inPoint, out = tp->outPoint;
    // out plus the length (out - in): 100 and 300 become 300 and 500. Only this value needs
    // checking, since the new start is a stop that already fitted.
    const int64_t newOut = 2 * out - in;
    if (!Fits(newOut)) return Refuse();
    tp->inPoint = static_cast<int32_t>(out);
    tp->outPoint = static_cast<int32_t>(newOut);
    return 1;
}

int JumpBack(TransportPoints* tp) {
    const int64_t in = tp->inPoint, out = tp->outPoint;
    // in minus the length: 500 and 800 become 200 and 500. Held at 0 the window shrinks: 100 and
    // 300 give -100, so it becomes 0 and 100, and a later JumpAhead won't restore it.
    int64_t newIn = 2 * in - out;
    if (newIn < 0) newIn = 0;
    if (!Fits(newIn)) return Refuse();
    tp->outPoint = static_cast<int32_t>(in);
    tp->inPoint = static_cast<int32_t>(newIn);
    return 1;
}

int NudgePoints(TransportPoints* tp, const std::string& word) {
    for (const NudgeRow& row : kNudges) {
        if (word != row.word) continue;
        const int64_t n = tp->nudgeSamples;
        // All three results are computed and checked before one is stored, so a refusal leaves
        // every point as it was. Each stops at 0 separately, so "B" can change their spacing: 100
        // and 1000 nudged by 256 become 0 and 744.
        const int64_t in = row.in ? Nudged(tp->inPoint, n, row.direction) : tp->inPoint;
        const int64_t out = row.out ? Nudged(tp->outPoint, n, row.direction) : tp->outPoint;
        const int64_t punch = row.punch ? Nudged(tp->punchPoint, n, row.direction) : tp->punchPoint;
        if (!Fits(in) || !Fits(out) || !Fits(punch)) return Refuse();
        tp->inPoint = static_cast<int32_t>(in);
        tp->outPoint = static_cast<int32_t>(out);
        tp->punchPoint = static_cast<int32_t>(punch);
        return 1;
    }
    return 0;
}

int CopyPoint(TransportPoints* tp, const std::string& word) {
    // The size test comes first because it guards the indexing. A point copied to itself, such as
    // "i.i", counts as no copy word.
    if (word.size() != 3 || word[1] != '.' || word[0] == word[2]) return 0;
    int32_t* from = PointByLetter(tp, word[0]);
    int32_t* to = PointByLetter(tp, word[2]);
    if (!from || !to) return 0;
    *to = *from;
    return 1;
}

int AuditionWindow(const TransportPoints& tp, const std::string& word, RunPoints* window) {
    int64_t start = 0;
    if (word == "ai") start = tp.inPoint;
    else if (word == "ao") start = tp.outPoint;
    else if (word == "ae") start = tp.punchPoint;
    else return 0;
    // start is 64-bit, so the sum can pass kMaxPosition and be refused; window is written only
    // after that check.
    const int64_t end = start + tp.auditionSamples;
    if (!Fits(end)) return Refuse();
    window->inPoint = static_cast<int32_t>(start);
    window->outPoint = static_cast<int32_t>(end);
    window->punchPoint = tp.punchPoint;
    return 1;
}
