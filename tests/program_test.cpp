// The built program where its surroundings fail: a file-size limit hit midway, standard
// input closed or unreadable, and answers of 100 MB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer);
#else
constexpr bool sanitized = false;
#endif

std::string slurp(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Where the program's standard input comes from.
enum class Stdin { Answers, Closed, Folder, WriteOnly };

struct Outcome {
    int status;
    std::string error;
    long peakKilobytes;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "torusdata-test-XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome run(Stdin from, rlim_t fileSizeLimit = RLIM_INFINITY)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.c_str()) != 0)
                ::_exit(126);
            int in = -1;
            switch (from) {
            case Stdin::Answers: in = ::open("answers", O_RDONLY); break;
            case Stdin::Closed: ::close(0); break;
            case Stdin::Folder: in = ::open(".", O_RDONLY | O_DIRECTORY); break;
            case Stdin::WriteOnly: in = ::open("/dev/null", O_WRONLY); break;
            }
            if (in >= 0)
                ::dup2(in, 0);
            ::dup2(::open("/dev/null", O_WRONLY), 1);
            ::dup2(::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            if (fileSizeLimit != RLIM_INFINITY) {
                ::signal(SIGXFSZ, SIG_IGN);  // so the write fails instead of killing
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execl(TORUSDATA, TORUSDATA, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        return {WEXITSTATUS(status), slurp(dir / "stderr"), usage.ru_maxrss};
    }

    void answer(const std::string& text) { std::ofstream(dir / "answers", std::ios::binary) << text; }
    std::string dataFile() { return slurp(dir / "torusdata.txt"); }

    fs::path dir;
};

TEST_F(Program, FileSizeLimitHitMidway)
{
    answer("3000000\n3000000\n5\n");
    const Outcome outcome = run(Stdin::Answers, 1 << 20);
    EXPECT_EQ(255, outcome.status);
    EXPECT_EQ("torusdata: cannot write torusdata.txt: File too large\n", outcome.error);
    EXPECT_LE(fs::file_size(dir / "torusdata.txt"), 1u << 20);
}

TEST_F(Program, StandardInputThatCannotBeReadKeepsTheDefaults)
{
    const std::string defaults = slurp(E2E_DIR "/defaults.txt");
    for (const Stdin from : {Stdin::Closed, Stdin::Folder, Stdin::WriteOnly}) {
        const Outcome outcome = run(from);
        EXPECT_EQ(0, outcome.status);
        EXPECT_EQ("", outcome.error);
        EXPECT_EQ(defaults, dataFile());
    }
}

TEST_F(Program, HundredMegabyteAnswersInBoundedMemory)
{
    {
        std::ofstream answers(dir / "answers", std::ios::binary);
        const std::string chunk(1 << 20, ' '), zeros(1 << 20, '0');
        for (int i = 0; i < 100; ++i)
            answers << chunk;
        answers << "4\n4\n2.";
        for (int i = 0; i < 100; ++i)
            answers << zeros;
        answers << "\n";
    }
    const Outcome outcome = run(Stdin::Answers);
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(slurp(E2E_DIR "/worked-example.txt"), dataFile());
    if (sanitized)
        GTEST_SKIP() << "the sanitizer's own memory hides the program's peak";
    RecordProperty("peakKilobytes", int(outcome.peakKilobytes));
    EXPECT_LT(outcome.peakKilobytes, 16 * 1024);
}

}  // namespace
