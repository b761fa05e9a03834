// mixer_bench.cpp: Mix and MixMultiple throughput in channel-samples per second, beside a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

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

void BM_Mix(benchmark::State& state) {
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

void BM_MixMultiple(benchmark::State& state) {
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
}  // namespace

BENCHMARK(BM_Memcpy)->Arg(16)->Arg(64);
BENCHMARK(BM_Mix)->Arg(16)->Arg(64);
BENCHMARK(BM_MixMultiple)->Args({16, 2})->Args({64, 2})->Args({64, 3});
BENCHMARK_MAIN();
