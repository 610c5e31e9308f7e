// torus2wrl --html's work for the default torus: the scene from the data file, then the page
// with the viewer inline, into memory (writing 1.4 MB to a file adds about a millisecond).
#include "extrusion_file.h"
#include "page.h"
#include "scene.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

void Page_Default(benchmark::State& state)
{
    const auto path = std::filesystem::temp_directory_path() / "torusdata-page-bench.txt";
    if (writeExtrusionData({24, 24, 5.0}, path.string().c_str())) {
        state.SkipWithError("cannot write the data file");
        return;
    }
    std::ifstream file(path, std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(file), {}};
    for (auto _ : state) {
        std::istringstream in(data);
        std::ostringstream scene, page;
        SceneSize size;
        writeScene(in, scene, &size);
        writePage(page, scene.view(), size, sizeWarning(size));
        benchmark::DoNotOptimize(page.view().data());
    }
    std::filesystem::remove(path);
}
BENCHMARK(Page_Default)->Unit(benchmark::kMillisecond);

}  // namespace
