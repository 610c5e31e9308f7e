// The native writer as the web page's module runs it: one thread, its bytes into memory and
// counted. Prints the median (or with "best", the least) of `runs` times, in milliseconds, of
// the file for TUBE x RING points and RADIUS, and its size: one_thread_writer TUBE RING RADIUS
// [RUNS [best]].
#include "extrusion.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const TorusParameters params{std::atoi(argv[1]), std::atoi(argv[2]), std::atof(argv[3])};
    const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    std::uint64_t bytes = 0;
    const OutputSink count = [](void* context, const char*, std::size_t size) {
        *static_cast<std::uint64_t*>(context) += size;
        return 0;
    };
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        if (writeExtrusionData(params, count, &bytes))
            return 1;
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    const bool best = argc > 5 && std::string_view(argv[5]) == "best";
    std::printf("%.1f %llu\n", best ? times.front() : times[times.size() / 2],
                static_cast<unsigned long long>(bytes));
}
