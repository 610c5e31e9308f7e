// The whole program, start to exit, against what no program can beat: writing the same
// number of bytes raw in 1 MiB write() calls, and, for the default run, a static C program
// that reads three numbers and writes the same 2228 bytes. Files go to /dev/shm where there
// is one, so that the disk does not decide.
#include "raw_write.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path folder = [] {
    const fs::path shm = "/dev/shm";
    const fs::path dir =
        (fs::is_directory(shm) ? shm : fs::temp_directory_path()) / "torusdata-bench";
    fs::create_directories(dir);
    return dir;
}();

// Runs `program` in the folder with the answers file as standard input, spawned (not forked
// from this large process, which would take longer than the program itself); the size of
// what it wrote.
std::uintmax_t run(const char* program)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "answers", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (::posix_spawn(&pid, program, &actions, nullptr, argv, environ) == 0)
        ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? fs::file_size(folder / "torusdata.txt")
                                                         : 0;
}

void answer(const std::string& answers)
{
    std::ofstream(folder / "answers", std::ios::binary) << answers;
}

void Program(benchmark::State& state, const char* program, const std::string& answers)
{
    answer(answers);
    std::uintmax_t bytes = 0;
    for (auto _ : state)
        bytes = run(program);
    if (bytes == 0)
        state.SkipWithError("the program failed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// The same number of bytes as the program writes for `answers`, in 1 MiB write() calls.
void RawWrite(benchmark::State& state, const std::string& answers)
{
    answer(answers);
    const std::uintmax_t bytes = run(TORUSDATA);
    const fs::path path = folder / "raw.txt";
    for (auto _ : state)
        if (!writeRaw(path.c_str(), bytes))
            state.SkipWithError("write failed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

const std::string large = "3000000\n3000000\n5\n";
const std::string far = "1000000\n1000000\n1e15\n";
const std::string defaults = "24\n24\n5\n";

void Program_Large(benchmark::State& s) { Program(s, TORUSDATA, large); }
void Program_Large_RawWrite(benchmark::State& s) { RawWrite(s, large); }
void Program_Radius1e15(benchmark::State& s) { Program(s, TORUSDATA, far); }
void Program_Radius1e15_RawWrite(benchmark::State& s) { RawWrite(s, far); }
void Program_Default(benchmark::State& s) { Program(s, TORUSDATA, defaults); }
void Program_Default_StaticC(benchmark::State& s) { Program(s, STATIC_C, defaults); }

BENCHMARK(Program_Large)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Program_Large_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Program_Radius1e15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Program_Radius1e15_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Program_Default)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Program_Default_StaticC)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
