// takes_bench.cpp: splicing a 10 s take into a 1-minute and a 1-hour track (the
// time must not grow with the track), and padding a 10-minute take by one
// minute beside cp of the same file. Prints both comparisons as ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "io/wave_file.h"
#include "takes/file_edge.h"
#include "takes/splice.h"
#include "takes/take_files.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kFade = 480;   // 10 ms at 48 kHz

std::string g_dir;   // scratch folder of this run, the working directory while the benchmarks run

// A mono 24-bit file of `seconds` of a changing signal, written in 1 MiB blocks.
void MakeWave(const char* name, int64_t seconds) {
    const int64_t samples = seconds * kRate;
    MAKE_HEADER(name, kRate, 24, static_cast<int32_t>(samples), 1);
    std::FILE* f = std::fopen(name, "ab");
    std::vector<unsigned char> block(3 << 20);
    uint32_t x = 2463534242u;
    for (auto& b : block) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        b = static_cast<unsigned char>(x);
    }
    for (int64_t left = samples * 3; left > 0;) {
        const size_t n = left < static_cast<int64_t>(block.size()) ? static_cast<size_t>(left) : block.size();
        std::fwrite(block.data(), 1, n, f);
        left -= static_cast<int64_t>(n);
    }
    std::fclose(f);
}

void CopyFile(const char* from, const char* to) {
    const int in = open(from, O_RDONLY);
    const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    struct stat st;
    fstat(in, &st);
    CopyRange(in, 0, out, 0, st.st_size);
    close(in);
    close(out);
}

// Splices the 10 s take into the middle of the track; the track is rewritten in
// the same span each time, so every iteration does the same work.
void BM_SpliceTake(benchmark::State& state) {
    const char* track = state.range(0) == 60 ? "track_1min.wav" : "track_1h.wav";
    const int32_t s = static_cast<int32_t>(state.range(0) / 2 * kRate);
    for (auto _ : state) {
        if (!SpliceTake(track, "take_10s.wav", s, kFade, kRate)) state.SkipWithError("splice refused");
    }
    state.SetLabel(track);
}
BENCHMARK(BM_SpliceTake)->Arg(60)->Arg(3600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Pads a fresh copy of the 10-minute take by one minute (the copy is made outside the timing).
void BM_PadTake(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        CopyFile("take_10min.wav", "pad.wav");
        state.ResumeTiming();
        if (!PAD_FILE("pad.wav", 60 * kRate)) state.SkipWithError("pad refused");
    }
    std::remove("pad.wav");
}
BENCHMARK(BM_PadTake)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// cp of the same 10-minute take, as the reference for the pad.
void BM_CpTake(benchmark::State& state) {
    for (auto _ : state) {
        if (std::system("cp take_10min.wav cp.wav") != 0) state.SkipWithError("cp failed");
        state.PauseTiming();
        std::remove("cp.wav");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CpTake)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// cp followed by a sync of the copy: what the pad does, since it puts the new
// file on disk before renaming it over the old one.
void BM_CpSyncTake(benchmark::State& state) {
    for (auto _ : state) {
        if (std::system("cp take_10min.wav cp.wav && sync cp.wav") != 0) state.SkipWithError("cp failed");
        state.PauseTiming();
        std::remove("cp.wav");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CpSyncTake)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// Keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ms;
};

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/tapedeck-takes-bench-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return 1;
    g_dir = tmpl;
    std::printf("Making the fixtures in %s (1 h, 1 min, 10 min and 10 s of audio)...\n", tmpl);
    std::fflush(stdout);
    MakeWave("track_1h.wav", 3600);
    MakeWave("track_1min.wav", 60);
    MakeWave("take_10min.wav", 600);
    MakeWave("take_10s.wav", 10);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double oneMin = reporter.ms["BM_SpliceTake/60/min_time:1.000/real_time"];
    const double oneHour = reporter.ms["BM_SpliceTake/3600/min_time:1.000/real_time"];
    const double pad = reporter.ms["BM_PadTake/iterations:8/real_time"];
    const double cp = reporter.ms["BM_CpTake/iterations:8/real_time"];
    const double cpSync = reporter.ms["BM_CpSyncTake/iterations:8/real_time"];
    if (oneMin > 0 && oneHour > 0)
        std::printf("splice 10 s take: 1 min track %.3f ms, 1 h track %.3f ms, ratio 1h/1min = %.2f\n", oneMin,
                    oneHour, oneHour / oneMin);
    if (pad > 0 && cp > 0)
        std::printf("pad 10 min take by 1 min: %.1f ms, cp of the take %.1f ms, ratio pad/cp = %.2f\n", pad, cp,
                    pad / cp);
    if (pad > 0 && cpSync > 0)
        std::printf("pad 10 min take by 1 min: %.1f ms, cp + sync of the copy %.1f ms, ratio pad/(cp+sync) = %.2f\n",
                    pad, cpSync, pad / cpSync);
    (void)!std::system(("rm -rf '" + g_dir + "'").c_str());
    return 0;
}
