// The whole writer against a C-library writer of the same layout and against the floor, the
// same number of bytes written raw.
#include "extrusion_file.h"
#include "progress.h"
#include "raw_write.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const std::string path = [] {
    const std::filesystem::path shm = "/dev/shm";
    return ((std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) /
            "torusdata-bench.txt")
        .string();
}();

constexpr double radius = 4.0;

void Writer_Ours(benchmark::State& state)
{
    const auto n = std::int32_t(state.range(0));
    const TorusParameters params{n, n, radius + 1.0};
    for (auto _ : state)
        if (writeExtrusionData(params, path.c_str()))
            state.SkipWithError("write failed");
    state.SetItemsProcessed(state.iterations() * 2 * n);
}

// With the terminal meter watching, drawing into a scratch file.
void Writer_Ours_Metered(benchmark::State& state)
{
    const auto n = std::int32_t(state.range(0));
    const TorusParameters params{n, n, radius + 1.0};
    std::FILE* terminal = std::tmpfile();
    for (auto _ : state) {
        ProgressMeter meter(terminal);
        const WriteProgress progress = [&meter](std::int64_t done, std::int64_t total,
                                                std::uint64_t bytes) {
            meter.update(done, total, bytes);
        };
        if (writeExtrusionData(params, path.c_str(), progress))
            state.SkipWithError("write failed");
        meter.finish();
    }
    std::fclose(terminal);
    state.SetItemsProcessed(state.iterations() * 2 * n);
}

void Writer_Fprintf(benchmark::State& state)
{
    const auto n = std::int32_t(state.range(0));
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("crossSection\x82\xCC\x83\x66\x81\x5B\x83\x5E\x81\x40\x81\x40x       z\r\n", f);
        const double tubeStep = 2.0 * 3.14 / n;
        for (std::int32_t i = 0; i < n; ++i)
            std::fprintf(f, "%26.3f  %6.3f,  \r\n", std::cos(i * tubeStep), std::sin(i * tubeStep));
        std::fprintf(f, "%26.3f  %6.3f  \r\n\r\n", 1.0, 0.0);
        std::fputs("spine\x82\xCC\x83\x66\x81\x5B\x83\x5E           x       y       z\r\n", f);
        for (std::int32_t i = 0; i < n; ++i)
            std::fprintf(f, "%26.3f  %6.3f  %6.3f,  \r\n", std::cos(i * tubeStep) * radius,
                         std::sin(i * tubeStep) * radius, 0.0);
        std::fprintf(f, "%26.3f  %6.3f  %6.3f  \r\n", radius, 0.0, 0.0);
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
}

// The same number of bytes written raw in 1 MiB write() calls: what no writer can beat.
void Writer_RawWrite(benchmark::State& state)
{
    const auto n = std::int32_t(state.range(0));
    const TorusParameters params{n, n, radius + 1.0};
    if (writeExtrusionData(params, path.c_str()))
        state.SkipWithError("write failed");
    const auto bytes = std::filesystem::file_size(path);
    for (auto _ : state)
        if (!writeRaw(path.c_str(), bytes))
            state.SkipWithError("write failed");
    state.SetItemsProcessed(state.iterations() * 2 * n);
}

BENCHMARK(Writer_Ours)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Writer_Ours_Metered)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Writer_Fprintf)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Writer_RawWrite)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
