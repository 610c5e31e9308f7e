// The built programs where their input fails: a file-size limit hit midway, standard input
// closed or unreadable, answers of 100 MB.
#include "harness.h"

namespace {

using namespace program;

// What stands at torusdata.txt before a run that fails.
enum class Before { EarlierFile, LinkToDevFull, Folder, Nothing };

struct FailedRun {
    const char* name;
    const char* answers;
    Before before;
    rlim_t fileSizeLimit;
    const char* error;
};

class Failure : public Program, public ::testing::WithParamInterface<FailedRun> {};

TEST_P(Failure, KeepsWhatWasThere)
{
    const FailedRun& c = GetParam();
    answer(c.answers);
    const fs::path data = dir / "torusdata.txt";
    switch (c.before) {
    case Before::EarlierFile:
        std::ofstream(data, std::ios::binary) << earlier;
        break;
    case Before::LinkToDevFull:
        fs::create_symlink("/dev/full", data);
        break;
    case Before::Folder:
        fs::create_directory(data);
        break;
    case Before::Nothing:
        break;
    }
    const Outcome outcome = run({.fileSizeLimit = c.fileSizeLimit});
    EXPECT_EQ(255, outcome.status);
    EXPECT_EQ(c.error, outcome.error);
    switch (c.before) {
    case Before::EarlierFile:
        EXPECT_EQ(earlier, dataFile());
        break;
    case Before::LinkToDevFull:
        EXPECT_EQ("/dev/full", fs::read_symlink(data));
        break;
    case Before::Folder:
        EXPECT_TRUE(fs::is_directory(data));
        EXPECT_TRUE(fs::is_empty(data));
        break;
    case Before::Nothing:
        EXPECT_FALSE(fs::exists(fs::symlink_status(data)));
        break;
    }
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

INSTANTIATE_TEST_SUITE_P(
    Program, Failure,
    ::testing::Values(
        // 6M points are written by two threads; 2,228 bytes by one.
        FailedRun{"SizeLimitMidwayLargeTorus", "3000000\n3000000\n5\n", Before::EarlierFile,
                  1 << 20,
                  "torusdata: cannot write torusdata.txt: File too large (the earlier file is "
                  "kept)\n"},
        FailedRun{"SizeLimitSmallTorus", "24\n24\n5\n", Before::EarlierFile, 1000,
                  "torusdata: cannot write torusdata.txt: File too large (the earlier file is "
                  "kept)\n"},
        // No earlier file to keep: the message claims none.
        FailedRun{"SizeLimitNoEarlierFile", "24\n24\n5\n", Before::Nothing, 1000,
                  "torusdata: cannot write torusdata.txt: File too large\n"},
        FailedRun{"DevFullBehindALink", "4\n4\n2\n", Before::LinkToDevFull, RLIM_INFINITY,
                  "torusdata: cannot write torusdata.txt: No space left on device\n"},
        FailedRun{"FolderInTheWay", "4\n4\n2\n", Before::Folder, RLIM_INFINITY,
                  "torusdata: cannot write torusdata.txt: Is a directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Program, StandardInputThatCannotBeReadKeepsTheDefaults)
{
    const std::string defaults = slurp(E2E_DIR "/defaults.txt");
    for (const Stdin from : {Stdin::Closed, Stdin::Folder, Stdin::WriteOnly}) {
        const Outcome outcome = run({.from = from});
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
    const Outcome outcome = run();
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(slurp(E2E_DIR "/worked-example.txt"), dataFile());
    if (sanitized)
        GTEST_SKIP() << "the sanitizer's own memory hides the program's peak";
    RecordProperty("peakKilobytes", int(outcome.peakKilobytes));
    EXPECT_LT(outcome.peakKilobytes, boundedMemoryKilobytes);
}

// The program at a pseudo-terminal as keyboard and screen (and standard error, unless told
// otherwise), under LANG=`language`; the test types and reads what the screen shows.

}  // namespace
