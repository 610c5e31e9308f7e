// The number formatter against the C library on the same values.
#include "fixed.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <vector>

namespace {

std::vector<double> values(double low, double high)
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> magnitude(low, high);
    std::bernoulli_distribution negative(0.5);
    std::vector<double> v(4096);
    for (double& x : v)
        x = negative(random) ? -magnitude(random) : magnitude(random);
    return v;
}

const std::vector<double> unit = values(0.0, 1.0);
const std::vector<double> thousand = values(0.0, 1000.0);
const std::vector<double> large = values(1e13, 1e15);  // a spine at radius 1e15
const std::vector<double> huge = values(1e17, 1e20);

template <class Format>
void run(benchmark::State& state, const std::vector<double>& v, Format format)
{
    char buffer[maxFixedLength + 64];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format(buffer, v[i++ & 4095]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

char* ours(char* out, double x) { return writeFixed(out, x, 26); }
char* printf26(char* out, double x) { return out + std::snprintf(out, 64, "%26.3f", x); }
char* toChars(char* out, double x)
{
    return std::to_chars(out, out + 64, x, std::chars_format::fixed, 3).ptr;
}

void Fixed_Ours_Unit(benchmark::State& s) { run(s, unit, ours); }
void Fixed_Snprintf_Unit(benchmark::State& s) { run(s, unit, printf26); }
void Fixed_ToChars_Unit(benchmark::State& s) { run(s, unit, toChars); }
void Fixed_Ours_Thousand(benchmark::State& s) { run(s, thousand, ours); }
void Fixed_Snprintf_Thousand(benchmark::State& s) { run(s, thousand, printf26); }
void Fixed_ToChars_Thousand(benchmark::State& s) { run(s, thousand, toChars); }
void Fixed_Ours_Large(benchmark::State& s) { run(s, large, ours); }
void Fixed_Snprintf_Large(benchmark::State& s) { run(s, large, printf26); }
void Fixed_ToChars_Large(benchmark::State& s) { run(s, large, toChars); }
void Fixed_Ours_Huge(benchmark::State& s) { run(s, huge, ours); }
void Fixed_Snprintf_Huge(benchmark::State& s) { run(s, huge, printf26); }
void Fixed_ToChars_Huge(benchmark::State& s) { run(s, huge, toChars); }

BENCHMARK(Fixed_Ours_Unit);
BENCHMARK(Fixed_Snprintf_Unit);
BENCHMARK(Fixed_ToChars_Unit);
BENCHMARK(Fixed_Ours_Thousand);
BENCHMARK(Fixed_Snprintf_Thousand);
BENCHMARK(Fixed_ToChars_Thousand);
BENCHMARK(Fixed_Ours_Large);
BENCHMARK(Fixed_Snprintf_Large);
BENCHMARK(Fixed_ToChars_Large);
BENCHMARK(Fixed_Ours_Huge);
BENCHMARK(Fixed_Snprintf_Huge);
BENCHMARK(Fixed_ToChars_Huge);

}  // namespace
