// Reading answers: a typical line, and a long one.
#include "answer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void Read_Int_Typical(benchmark::State& state)
{
    for (auto _ : state) {
        Input in("  24\n");
        benchmark::DoNotOptimize(readInt32(in));
    }
}

void Read_Double_Typical(benchmark::State& state)
{
    for (auto _ : state) {
        Input in("2.0625\n");
        benchmark::DoNotOptimize(readDouble(in));
    }
}

void Read_Double_Long(benchmark::State& state)
{
    const std::string text = "1." + std::string(std::size_t(state.range(0)), '3') + "\n";
    for (auto _ : state) {
        Input in(text);
        benchmark::DoNotOptimize(readDouble(in));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

BENCHMARK(Read_Int_Typical);
BENCHMARK(Read_Double_Typical);
BENCHMARK(Read_Double_Long)->Arg(1 << 20);

}  // namespace
