// meter_bench.cpp: cost of the input peak check per captured block, and of one meter line.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/meter.h"
#include "io/sample_convert.h"

namespace {

// One captured block per channel, as the recording loop measures it.
std::vector<unsigned char> NoiseBlocks(int channels) {
    std::vector<unsigned char> bytes(static_cast<size_t>(channels) * kBlockBytes);
    uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

void BM_CheckPeakBlocks(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const std::vector<unsigned char> blocks = NoiseBlocks(channels);
    int32_t inputPeaks[256] = {};
    for (auto _ : state) {
        int32_t intervalPeak = 0;
        int peakChannel = 0;
        for (int k = 0; k < channels; ++k)
            CheckPeak(k, kBlockFrames, inputPeaks, blocks.data() + static_cast<size_t>(k) * kBlockBytes,
                      &intervalPeak, &peakChannel);
        benchmark::DoNotOptimize(intervalPeak);
        benchmark::DoNotOptimize(peakChannel);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(channels) * kBlockBytes);
    // Audio seconds measured per wall second at 48 kHz.
    state.counters["x_realtime_48k"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlockFrames / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckPeakBlocks)->Arg(1)->Arg(16)->Arg(256);

// One status-line meter update, written to /dev/null (standard output is
// put back for the report afterwards).
void BM_MeterLine(benchmark::State& state) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int sink = open("/dev/null", O_WRONLY);
    if (saved < 0 || sink < 0) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    dup2(sink, STDOUT_FILENO);
    float range = 0, decay = 0;
    MeterRange(-60, &range, &decay);
    int reset = 1;
    int32_t magnitude = 0;
    for (auto _ : state) {
        magnitude = (magnitude + 1234567) & 0x7fffff;
        Meter(magnitude, range, &reset, 0, 3, decay);
    }
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(sink);
}
BENCHMARK(BM_MeterLine);

}  // namespace

BENCHMARK_MAIN();
