// The built program where its surroundings fail: a file-size limit hit midway, standard
// input closed or unreadable, and answers of 100 MB.
#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer);
#else
constexpr bool sanitized = false;
#endif

// The controlling side of a new pseudo-terminal; -1 when none could be had.
int openTerminal()
{
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal >= 0 && (::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)) {
        ::close(terminal);
        return -1;
    }
    return terminal;
}

// Where the program's standard input comes from.
enum class Stdin { Answers, Closed, Folder, WriteOnly };

struct Outcome {
    int status;
    std::string error;
    long peakKilobytes;
};

class Program : public InFreshFolder {
protected:
    // Runs the program in `dir`, standard output discarded, standard error to `errorTo`.
    Outcome run(Stdin from, rlim_t fileSizeLimit = RLIM_INFINITY,
                const std::string& errorTo = "stderr")
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.c_str()) != 0)
                ::_exit(126);
            int in = -1;
            switch (from) {
            case Stdin::Answers:
                in = ::open("answers", O_RDONLY);
                break;
            case Stdin::Closed:
                ::close(0);
                break;
            case Stdin::Folder:
                in = ::open(".", O_RDONLY | O_DIRECTORY);
                break;
            case Stdin::WriteOnly:
                in = ::open("/dev/null", O_WRONLY);
                break;
            }
            if (in >= 0)
                ::dup2(in, 0);
            ::dup2(::open("/dev/null", O_WRONLY), 1);
            ::dup2(::open(errorTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0644), 2);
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

    void answer(const std::string& text)
    {
        std::ofstream(dir / "answers", std::ios::binary) << text;
    }
    std::string dataFile() { return slurp(dir / "torusdata.txt"); }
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

// A pseudo-terminal as keyboard and screen: each prompt shows before its read waits, and
// Ctrl+D at the start of a line skips only that question.
TEST_F(Program, EndOfInputKeyAtATerminalSkipsOneQuestion)
{
    const int terminal = openTerminal();
    ASSERT_GE(terminal, 0);
    const std::string keyboard = ::ptsname(terminal);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int tty = ::open(keyboard.c_str(), O_RDWR);
        if (::chdir(dir.c_str()) != 0 || tty < 0)
            ::_exit(126);
        ::dup2(tty, 0);
        ::dup2(tty, 1);
        ::dup2(::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        ::execl(TORUSDATA, TORUSDATA, static_cast<char*>(nullptr));
        ::_exit(127);
    }

    const std::string prompts = slurp(E2E_DIR "/prompts.out");
    std::string screen;
    // Reads the screen until `prompt` shows, for ten seconds at most.
    auto shows = [&](int prompt) {
        const std::string text = prompts.substr(std::size_t(prompt) * 21, 21);
        for (int waited = 0; screen.find(text) == std::string::npos && waited < 100; ++waited) {
            pollfd ready{terminal, POLLIN, 0};
            char buffer[256];
            if (::poll(&ready, 1, 100) > 0) {
                const ssize_t n = ::read(terminal, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                screen.append(buffer, std::size_t(n));
            }
        }
        return screen.find(text) != std::string::npos;
    };
    EXPECT_TRUE(shows(0));
    EXPECT_EQ(1, ::write(terminal, "\x04", 1));  // Ctrl+D
    EXPECT_TRUE(shows(1));
    EXPECT_EQ(2, ::write(terminal, "7\n", 2));
    EXPECT_TRUE(shows(2));
    EXPECT_EQ(2, ::write(terminal, "3\n", 2));
    int status = -1;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    EXPECT_EQ(0, status);

    EXPECT_EQ(slurp(E2E_DIR "/tube-skipped.txt"), dataFile())
        << "the tube count should have kept its default, 24";
}

// The data file is a pipe the test drains slowly, so that a modest answer set writes for
// over a second, long enough for the meter to show.
class SlowWrite : public Program {
protected:
    void SetUp() override
    {
        Program::SetUp();
        answer("200000\n200000\n5\n");
        ASSERT_EQ(0, ::mkfifo((dir / "torusdata.txt").c_str(), 0644));
        drain = std::thread([this] {
            const int fd = ::open((dir / "torusdata.txt").c_str(), O_RDONLY);
            char buffer[1 << 16];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                bytes += std::uint64_t(n);
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
            ::close(fd);
        });
    }
    void TearDown() override
    {
        if (drain.joinable())
            drain.join();
        Program::TearDown();
    }

    std::thread drain;
    std::atomic<std::uint64_t> bytes{0};
};

TEST_F(SlowWrite, MeterOnATerminalEndsItsLine)
{
    const int terminal = openTerminal();
    ASSERT_GE(terminal, 0);
    const Outcome outcome = run(Stdin::Answers, RLIM_INFINITY, ::ptsname(terminal));
    drain.join();
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, std::size_t(n));
    ::close(terminal);

    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(17'200'164u, bytes);
    EXPECT_EQ(0u, shown.find('\r')) << shown;
    EXPECT_NE(std::string::npos, shown.find("400000 / 400000 points  100 %  17.2 MB")) << shown;
    EXPECT_TRUE(shown.ends_with(" elapsed\r\n")) << shown;  // the terminal turns \n into \r\n
}

TEST_F(SlowWrite, NoMeterWhenStandardErrorIsRedirected)
{
    const Outcome outcome = run(Stdin::Answers);
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ("", outcome.error);
}

}  // namespace
