// Our correctly rounded sine and cosine, a block at a time as the writer asks for them,
// against the C library's sincos one angle at a time, on the same angles.
#include "sincos.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace {

constexpr std::size_t block = 256;

// The writer's angles for a million points, or random ones in [0, 6.28).
const std::vector<double> sampled = [] {
    std::vector<double> angles(1'000'000);
    const double step = 2.0 * 3.14 / double(angles.size());
    for (std::size_t i = 0; i < angles.size(); ++i)
        angles[i] = double(i) * step;
    return angles;
}();

const std::vector<double> random = [] {
    std::mt19937_64 generator(42);
    std::uniform_real_distribution<double> angle(0.0, 6.28);
    std::vector<double> angles(1 << 16);
    for (double& a : angles)
        a = angle(generator);
    return angles;
}();

template <class Compute>
void run(benchmark::State& state, const std::vector<double>& angles, Compute compute)
{
    double sines[block], cosines[block];
    std::size_t first = 0;
    for (auto _ : state) {
        compute(&angles[first], sines, cosines);
        benchmark::DoNotOptimize(sines);
        benchmark::DoNotOptimize(cosines);
        benchmark::ClobberMemory();
        first = (first + block) % (angles.size() - block);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(block));
}

void ours(const double* angles, double* sines, double* cosines)
{
    sinCos(angles, block, sines, cosines);
}

void library(const double* angles, double* sines, double* cosines)
{
    for (std::size_t i = 0; i < block; ++i)
        ::sincos(angles[i], &sines[i], &cosines[i]);
}

void SinCos_Ours_Sampled(benchmark::State& s) { run(s, sampled, ours); }
void SinCos_Library_Sampled(benchmark::State& s) { run(s, sampled, library); }
void SinCos_Ours_Random(benchmark::State& s) { run(s, random, ours); }
void SinCos_Library_Random(benchmark::State& s) { run(s, random, library); }

BENCHMARK(SinCos_Ours_Sampled);
BENCHMARK(SinCos_Library_Sampled);
BENCHMARK(SinCos_Ours_Random);
BENCHMARK(SinCos_Library_Random);

}  // namespace
