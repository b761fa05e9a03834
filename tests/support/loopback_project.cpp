// loopback_project.cpp: a project on the clocked card's loopback.
#include "support/loopback_project.h"

#include <dirent.h>

#include <regex>
#include <vector>

#include "support/vcard.h"

namespace {
// This is 8388607, the largest positive 24-bit value. Samples run from 1 to 8388607, so frame
// 8388606 gives 8388607 and frame 8388607 starts again at 1, about 175 s into a run at 48000.
constexpr int32_t kRampModulus = (int32_t{1} << 23) - 1;
}  // namespace

int32_t LoopbackTrackSample(int64_t i) { return static_cast<int32_t>(i % kRampModulus) + 1; }

// Integer division drops the remainder, so x must not be negative and period must be above zero.
// With period 3000, 8192 becomes 11191 / 3000 * 3000 = 9000, while 9000 stays 9000.
int64_t UpToPeriod(int64_t x, int64_t period) { return (x + period - 1) / period * period; }

LoopbackPoints LoopbackPointsFor(int period, bool punchIn) {
    LoopbackPoints at;
    at.in = punchIn ? 0 : UpToPeriod(8192, period);
    at.punch = punchIn ? UpToPeriod(30000, period) : at.in;
    // The stop is rounded again from the rounded punch, so the take can exceed 24000 frames: at
    // period 1024 the punch is 30720 and the stop 55296, 24576 frames later.
    at.stop = UpToPeriod(at.punch + 24000, period);
    return at;
}

void MakeLoopbackProject(const ScratchProject& p, const std::string& log, int period, const LoopbackPoints& at) {
    AddCard(p.home(), "card",
            "channels 2 rates \"48000\" access \"noninterleaved\" formats \"S24_3LE\" loopback_delay " +
                std::to_string(kLoopbackDelay) + " clocked 1 xrun_log " + ConfigString(log));
    p.WriteParams("card", kLoopbackRate, 2, 2, 2, period,
                  "i\t" + std::to_string(at.in) + "\no\t" + std::to_string(at.stop) + "\ne\t" +
                      std::to_string(at.punch) + "\n");
    std::vector<int32_t> track(static_cast<size_t>(at.stop + 8192));
    for (size_t i = 0; i < track.size(); ++i) track[i] = LoopbackTrackSample(static_cast<int64_t>(i));
    p.Write("ramp.wav", WaveBytes(1, 24, kLoopbackRate, track));
    p.Write("play.txt", "ramp.wav\n-\n");
    p.Write("record.txt", "in1.wav\n-\n");
}

std::string OnlyFile(const std::string& dir, const std::string& pattern) {
    std::string found;
    int count = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::regex_match(e->d_name, std::regex(pattern))) {
                found = e->d_name;
                ++count;
            }
        closedir(d);
    }
    // Two or more matches give "" just as none does, and so does a folder that can't be opened.
    return count == 1 ? found : "";
}
