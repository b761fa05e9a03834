// sample_convert_bench.cpp: unpacking and packing of 24-bit samples beside a plain
// memcpy of the same packed bytes, measured in the same run; prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "io/sample_convert.h"

namespace {
constexpr int kLargeSamples = 1 << 20;   // 3 MiB packed: beyond the caches

std::vector<unsigned char> PackedNoise(int samples) {
    std::vector<unsigned char> b(size_t(samples) * kBytesPerSample);
    uint32_t x = 2463534242u;
    for (unsigned char& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<unsigned char>(x);
    }
    return b;
}

// The reference: copying the packed bytes that the conversions read or write.
void BM_Memcpy(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<unsigned char> src = PackedNoise(n);
    std::vector<unsigned char> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * int64_t(src.size()));
}

void BM_CharToNum32(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<unsigned char> src = PackedNoise(n);
    std::vector<int32_t> values(static_cast<size_t>(n));
    for (auto _ : state) {
        CHAR_TO_NUM32(src.data(), values.data(), n);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * int64_t(src.size()));
}

void BM_CharToNum32Block(benchmark::State& state) {
    const std::vector<unsigned char> src = PackedNoise(kBlockFrames);
    std::vector<int32_t> values(kBlockFrames);
    for (auto _ : state) {
        CHAR_TO_NUM32_BLOCK(src.data(), values.data());
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockFrames);
}

// The mixer's limiting packers, one block.
void BM_Num24MonoToCharLimit(benchmark::State& state) {
    std::vector<int32_t> values(kBlockFrames);
    CHAR_TO_NUM32(PackedNoise(kBlockFrames).data(), values.data(), kBlockFrames);
    for (int32_t& v : values) v *= 3;   // a third beyond the range
    std::vector<unsigned char> dst(kBlockBytes);
    for (auto _ : state) {
        NUM24MONO_TO_CHAR_LIMIT(values.data(), dst.data(), kBlockFrames);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockFrames);
}

void BM_Num64ToChar24Limit(benchmark::State& state) {
    std::vector<int32_t> values(kBlockFrames);
    CHAR_TO_NUM32(PackedNoise(kBlockFrames).data(), values.data(), kBlockFrames);
    std::vector<int64_t> sums(values.begin(), values.end());
    for (int64_t& v : sums) v *= 3;
    std::vector<unsigned char> dst(kBlockBytes);
    for (auto _ : state) {
        NUM64_TO_CHAR24_LIMIT(sums.data(), dst.data(), kBlockFrames);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockFrames);
}

BENCHMARK(BM_Memcpy)->Arg(kBlockFrames)->Arg(kLargeSamples);
BENCHMARK(BM_CharToNum32)->Arg(kBlockFrames)->Arg(kLargeSamples);
BENCHMARK(BM_CharToNum32Block);
BENCHMARK(BM_Num24MonoToCharLimit);
BENCHMARK(BM_Num64ToChar24Limit);

// Console output as usual, keeping each benchmark's median CPU time per iteration
// over the repetitions for the ratios (CPU time and medians, since the machine
// may be shared with other work).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred)
                seconds[r.run_name.str()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;   // in the reporter's time unit; only ratios are used
};

void PrintRatio(const RatioReporter& rep, const std::string& name, const std::string& reference) {
    const auto a = rep.seconds.find(name), b = rep.seconds.find(reference);
    if (a == rep.seconds.end() || b == rep.seconds.end() || b->second <= 0) return;
    std::printf("%-28s %6.2fx the CPU time of %s (aim: within 3x)\n", name.c_str(), a->second / b->second,
                reference.c_str());
}
}  // namespace

int main(int argc, char** argv) {
    // Repeated runs reported as aggregates unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=7";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, aggregates});
    argc = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\nRatio to memcpy of the same packed bytes:\n");
    for (const std::string& size : {std::to_string(kBlockFrames), std::to_string(kLargeSamples)})
        PrintRatio(rep, "BM_CharToNum32/" + size, "BM_Memcpy/" + size);
    PrintRatio(rep, "BM_CharToNum32Block", "BM_Memcpy/" + std::to_string(kBlockFrames));
    PrintRatio(rep, "BM_Num24MonoToCharLimit", "BM_Memcpy/" + std::to_string(kBlockFrames));
    PrintRatio(rep, "BM_Num64ToChar24Limit", "BM_Memcpy/" + std::to_string(kBlockFrames));
    benchmark::Shutdown();
    return 0;
}
