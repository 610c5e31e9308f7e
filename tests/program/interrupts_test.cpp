// A large run stopped by a signal: the earlier file stays, the new one goes with no trace.
#include "files.h"

namespace {

using namespace program;

// A large run stopped by a signal once about a third of its file is written: the earlier
// file stays, the new one goes with no trace, and the process ends by that signal (process 1,
// which the signal cannot end, with 128 + its number, as a shell reports it).
class Interrupted : public Program, public ::testing::WithParamInterface<Interruption> {};

TEST_P(Interrupted, KeepsTheEarlierFile)
{
    const Interruption& c = GetParam();
    if (c.withoutProc && sanitized)
        GTEST_SKIP() << needsProc;
    constexpr std::uintmax_t total = largeRunBytes;
    answer("3000000\n3000000\n5\n");
    writeFile(dir / "torusdata.txt", earlier);
    if (c.asNobody && ::geteuid() == 0) {
        fs::permissions(dir, fs::perms(0777));
        ASSERT_EQ(0, ::chown((dir / "torusdata.txt").c_str(), nobody, nobody));
    }
    noteFile(dir, dir / "torusdata.txt");
    const pid_t pid = start({.unprivileged = c.asNobody,
                             .processOne = c.processOne,
                             .withoutProc = c.withoutProc,
                             .failing = c.failing});
    const pid_t program = programProcess(pid, c.processOne);
    bool unnamed = false;
    mode_t mode = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fileBeingWritten(program, dir, unnamed, &mode) < total / 3 && !ended(pid) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Until it is complete, the new file has no name: nobody else can see or open it.
    const std::vector<std::string> named = leftovers();
    const Traced traced =
        c.during != 0 ? signalAtCall(program, c.during, c.signal) : Traced::Signalled;
    if (c.during == 0)
        ::kill(program, c.signal);
    else if (traced == Traced::NotPermitted)
        ::kill(program, SIGKILL);
    const Outcome outcome = finish(pid);
    if (traced == Traced::NotPermitted)
        GTEST_SKIP() << "the program cannot be traced here (ptrace: not permitted)";
    ASSERT_NE(Traced::NoSuchCall, traced) << "the file was not put in place by that call";

    if (const char* why = setupFailure(outcome.status))
        GTEST_SKIP() << why;
    // Only without /proc and with no link by descriptor can the new file not be unnamed.
    if (c.withoutProc && c.failing.call == noLinkByDescriptor.call) {
        EXPECT_FALSE(unnamed) << "the new file was not the named one that stands in";
        EXPECT_EQ(1u, named.size()) << "the named new file was not seen";
    } else {
        EXPECT_TRUE(unnamed) << "the new file had a name while it was written";
        EXPECT_EQ(std::vector<std::string>{}, named);
    }
    // A replacing file has the earlier one's mode from the start; a copied one is the
    // writer's alone.
    EXPECT_EQ(c.asNobody ? 0600u : 0644u, mode);
    if (c.processOne)
        EXPECT_EQ(128 + c.signal, outcome.status);
    else
        EXPECT_EQ(c.signal, outcome.signal) << "exit status " << outcome.status;
    if (c.during != 0) {
        EXPECT_EQ(total, fs::file_size(dir / "torusdata.txt")) << "not the complete new file";
        EXPECT_EQ(c.asNobody, sameFile(dir, dir / "torusdata.txt"));
    } else {
        EXPECT_TRUE(dataFile() == earlier) << "the earlier file was changed";
        EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt")) << "the earlier file was replaced";
    }
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
    EXPECT_EQ("", outcome.error);
}

INSTANTIATE_TEST_SUITE_P(
    Program, Interrupted,
    ::testing::Values(
        Interruption{"INT", SIGINT}, Interruption{"TERM", SIGTERM}, Interruption{"HUP", SIGHUP},
        Interruption{"QUIT", SIGQUIT},
        // Nothing runs at SIGKILL: the new file, having no name, goes with the process.
        Interruption{"KILL", SIGKILL}, Interruption{"TERMToProcessOne", SIGTERM, true},
        // The handler removes the named new file that stands in for an unnamed one, whichever
        // signal that ends a process comes.
        Interruption{"TERMWithoutProcOrLinkByDescriptor", SIGTERM, false, true, 0, false,
                     noLinkByDescriptor},
        Interruption{"USR1WithoutProcOrLinkByDescriptor", SIGUSR1, false, true, 0, false,
                     noLinkByDescriptor},
        // Without /proc, a file linked by its descriptor needs no name while written.
        Interruption{"TERMWithoutProc", SIGTERM, false, true},
        // With /proc and no link by descriptor, the unnamed file is linked through /proc.
        Interruption{"TERMDuringTheRenameWithoutLinkByDescriptor", SIGTERM, false, false,
                     SYS_linkat, false, noLinkByDescriptor},
        // The unnamed file's first step into place is to be given a name of its own.
        Interruption{"TERMDuringTheRename", SIGTERM, false, false, SYS_linkat},
        // A file its owner writes in place, unprivileged: the data is copied in once complete,
        // so an interrupt before then keeps it, and one during the copy waits for it.
        Interruption{"INTAsItsOwner", SIGINT, false, false, 0, true},
        Interruption{"TERMAsItsOwner", SIGTERM, false, false, 0, true},
        Interruption{"KILLAsItsOwner", SIGKILL, false, false, 0, true},
        Interruption{"TERMAsItsOwnerWithoutUnnamedFiles", SIGTERM, false, false, 0, true,
                     noUnnamedFiles},
        Interruption{"TERMDuringTheCopyAsItsOwner", SIGTERM, false, false, SYS_copy_file_range,
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
