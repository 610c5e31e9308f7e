// The whole writer against a C-library writer of the same layout and against the floor:
// the same sines and cosines, a block at a time, and the same number of bytes written.
#include "extrusion.h"
#include "progress.h"
#include "sincos.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
    const TorusParameters params{n, n, radius + 1.0, radius};
    for (auto _ : state)
        if (writeExtrusionData(params, path.c_str()))
            state.SkipWithError("write failed");
    state.SetItemsProcessed(state.iterations() * 2 * n);
}

// With the terminal meter watching, drawing into a scratch file.
void Writer_Ours_Metered(benchmark::State& state)
{
    const auto n = std::int32_t(state.range(0));
    const TorusParameters params{n, n, radius + 1.0, radius};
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

// Same trig, same bytes, no formatting: what no writer can beat.
void Writer_Floor(benchmark::State& state)
{
    const auto n = std::int32_t(state.range(0));
    std::vector<char> buffer(1 << 20);
    const char cross[] = "                     1.000   0.000,  \r\n";
    const char spine[] = "                     1.000   0.000   0.000,  \r\n";
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::setvbuf(f, nullptr, _IONBF, 0);
        std::size_t used = 0;
        auto line = [&](const char* text, std::size_t size, double a, double b) {
            if (buffer.size() - used < size) {
                std::fwrite(buffer.data(), 1, used, f);
                used = 0;
            }
            std::memcpy(buffer.data() + used, text, size);
            buffer[used] = a + b > 3.0 ? '+' : ' ';  // keeps the trig alive
            used += size;
        };
        const double step = 2.0 * 3.14 / n;
        double angles[256], sines[256], cosines[256];
        for (const bool isSpine : {false, true}) {
            for (std::int32_t first = 0; first < n; first += 256) {
                const std::int32_t count = std::min(256, n - first);
                for (std::int32_t k = 0; k < count; ++k)
                    angles[k] = (first + k) * step;
                sinCos(angles, std::size_t(count), sines, cosines);
                for (std::int32_t k = 0; k < count; ++k) {
                    if (isSpine)
                        line(spine, sizeof spine - 1, cosines[k] * radius, sines[k] * radius);
                    else
                        line(cross, sizeof cross - 1, cosines[k], sines[k]);
                }
            }
        }
        std::fwrite(buffer.data(), 1, used, f);
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
}

BENCHMARK(Writer_Ours)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Writer_Ours_Metered)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Writer_Fprintf)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Writer_Floor)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
