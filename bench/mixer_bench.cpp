// mixer_bench.cpp: Mix and MixMultiple throughput in channel-samples per second, beside a memcpy of the same bytes.
//
// After the table it prints how many times a memcpy of the input bytes each
// mix takes, and how much faster the tiled form is than the plain loops, all
// from the times of this one run (the fastest repetition of each).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "io/sample_convert.h"
#include "mixer/gains.h"
#include "mixer/mix_blocks.h"

namespace {
struct Bench {
    std::vector<unsigned char> set, source;
    std::array<int32_t, kMaxChannels> playing{};
    std::array<float, kMaxChannels> gainL{}, gainR{};
    std::array<std::array<int32_t, kMaxChannels>, kBusCount> assign{};
    std::array<int32_t, kBusCount> active{};
    std::array<float, kBusCount> busGain{};
    std::array<int32_t, kBusCount> peakL{}, peakR{};

    explicit Bench(int channels) : set(static_cast<size_t>(channels) * kBlockBytes) {
        uint32_t x = 12345;
        for (unsigned char& b : set) { x = x * 1664525u + 1013904223u; b = static_cast<unsigned char>(x >> 24); }
        source = set;
        for (int k = 0; k < channels; ++k) {
            playing[k] = 1;
            gainL[k] = 181.23f - k;
            gainR[k] = 150.0f + k;
            assign[k % 8][k] = 1;          // 8 stereo busses of channels
        }
        for (int b = 0; b < 8; ++b) active[b] = 1;
        for (float& g : busGain) g = BusGainForLevel(-3);
    }
};

// The plain loops for the reference rows, the tiled form (where the processor has it) otherwise.
struct Form {
    explicit Form(bool plain) { UseReferenceMix(plain); }
    ~Form() { UseReferenceMix(false); }
};

void MixRun(benchmark::State& state, bool plain) {
    const Form form(plain);
    const int channels = static_cast<int>(state.range(0));
    Bench b(channels);
    int32_t pl = 0, pr = 0;
    for (auto _ : state) {
        Mix(b.set.data(), channels, b.playing.data(), b.gainL.data(), b.gainR.data(), &pl, &pr, b.busGain[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * channels * kBlockFrames);
    state.SetBytesProcessed(state.iterations() * channels * kBlockBytes);
}

void MixMultipleRun(benchmark::State& state, bool plain) {
    const Form form(plain);
    const int channels = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    Bench b(channels);
    for (auto _ : state) {
        // mode 2 rewrites the channels' own blocks: mix a fresh copy each time
        std::memcpy(b.set.data(), b.source.data(), b.set.size());
        MixMultiple(b.set.data(), channels, b.playing.data(), b.gainL.data(), b.gainR.data(), b.peakL.data(),
                    b.peakR.data(), b.active.data(), b.assign, 8, b.busGain.data(), mode);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * channels * kBlockFrames);
    state.SetBytesProcessed(state.iterations() * channels * kBlockBytes);
}

void BM_Mix(benchmark::State& state) { MixRun(state, false); }
void BM_MixPlain(benchmark::State& state) { MixRun(state, true); }
void BM_MixMultiple(benchmark::State& state) { MixMultipleRun(state, false); }
void BM_MixMultiplePlain(benchmark::State& state) { MixMultipleRun(state, true); }

// The reference: copying the same input bytes once.
void BM_Memcpy(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    Bench b(channels);
    std::vector<unsigned char> to(b.set.size());
    for (auto _ : state) {
        std::memcpy(to.data(), b.set.data(), b.set.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * channels * kBlockFrames);
    state.SetBytesProcessed(state.iterations() * channels * kBlockBytes);
}

// The console table, then the ratios of the times it showed.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Counters as columns; colours only on a terminal.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            const double t = r.GetAdjustedCPUTime();
            auto it = fastest_.find(r.benchmark_name());
            if (it == fastest_.end() || t < it->second) fastest_[r.benchmark_name()] = t;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        GetOutputStream() << "\nTiled form " << (FastMixInUse() ? "in use" : "not available") << " on this processor.\n";
        Ratio("Mix/16 vs memcpy", "BM_Mix/16", "BM_Memcpy/16");
        Ratio("Mix/64 vs memcpy", "BM_Mix/64", "BM_Memcpy/64");
        Ratio("MixMultiple/64/2 vs memcpy", "BM_MixMultiple/64/2", "BM_Memcpy/64");
        Ratio("MixMultiple/64/3 vs memcpy", "BM_MixMultiple/64/3", "BM_Memcpy/64");
        Ratio("Mix/16 plain vs tiled", "BM_MixPlain/16", "BM_Mix/16");
        Ratio("Mix/64 plain vs tiled", "BM_MixPlain/64", "BM_Mix/64");
        Ratio("MixMultiple/16/2 plain vs tiled", "BM_MixMultiplePlain/16/2", "BM_MixMultiple/16/2");
        Ratio("MixMultiple/64/2 plain vs tiled", "BM_MixMultiplePlain/64/2", "BM_MixMultiple/64/2");
        Ratio("MixMultiple/64/3 plain vs tiled", "BM_MixMultiplePlain/64/3", "BM_MixMultiple/64/3");
    }

  private:
    void Ratio(const char* label, const std::string& a, const std::string& b) {
        const auto x = fastest_.find(a), y = fastest_.find(b);
        if (x == fastest_.end() || y == fastest_.end() || y->second <= 0) return;   // filtered out
        char line[96];
        std::snprintf(line, sizeof line, "%s: %.2fx\n", label, x->second / y->second);
        GetOutputStream() << line;
    }
    std::map<std::string, double> fastest_;
};
}  // namespace

BENCHMARK(BM_Memcpy)->Arg(16)->Arg(64);
BENCHMARK(BM_Mix)->Arg(16)->Arg(64);
BENCHMARK(BM_MixMultiple)->Args({16, 2})->Args({64, 2})->Args({64, 3});
BENCHMARK(BM_MixPlain)->Arg(16)->Arg(64);
BENCHMARK(BM_MixMultiplePlain)->Args({16, 2})->Args({64, 2})->Args({64, 3});

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
