// The meter of a long write at a terminal, and what an interrupt leaves of its line.
#include "harness.h"

namespace {

using namespace program;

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
    const Outcome outcome = run({.errorTo = ::ptsname(terminal)});
    drain.join();
    std::string shown;
    readTerminal(terminal, shown, 0);
    ::close(terminal);

    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(17'200'164u, bytes);
    EXPECT_EQ(0u, shown.find('\r')) << shown;
    EXPECT_NE(std::string::npos, shown.find("400000 / 400000 points  100 %  17.2 MB")) << shown;
    // The terminal turns \n into \r\n.
    EXPECT_TRUE(shown.ends_with(" elapsed\r\ntorusdata: wrote torusdata.txt: 200,000 x 200,000 "
                                "points, ring radius 5 (17,200,164 bytes)\r\n"))
        << shown;
}

// Each signal the program catches ends the meter's line, as Ctrl+C does.
class SlowWriteInterrupted : public SlowWrite,
                             public ::testing::WithParamInterface<Interruption> {};

TEST_P(SlowWriteInterrupted, EndsTheMetersLine)
{
    const int terminal = openTerminal();
    ASSERT_GE(terminal, 0);
    const pid_t pid = start({.errorTo = ::ptsname(terminal)});
    std::string shown;
    for (int waited = 0; shown.find(" points ") == std::string::npos && waited < 100; ++waited)
        readTerminal(terminal, shown, 100);
    ::kill(pid, GetParam().signal);
    const Outcome outcome = finish(pid);
    readTerminal(terminal, shown, 100);
    ::close(terminal);

    EXPECT_EQ(GetParam().signal, outcome.signal);
    EXPECT_EQ(0u, shown.find('\r')) << shown;
    EXPECT_TRUE(shown.ends_with("\r\n")) << "the meter's line was left open: " << shown;
    EXPECT_EQ(std::string::npos, shown.find("100 %")) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Program, SlowWriteInterrupted,
    ::testing::Values(Interruption{"INT", SIGINT}, Interruption{"TERM", SIGTERM},
                      Interruption{"HUP", SIGHUP}, Interruption{"QUIT", SIGQUIT},
                      Interruption{"USR1", SIGUSR1}, Interruption{"ALRM", SIGALRM}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SlowWrite, NoMeterWhenStandardErrorIsRedirected)
{
    const Outcome outcome = run();
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ("", outcome.error);
}

}  // namespace
