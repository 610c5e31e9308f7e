// torus2wrl on hostile data files and at odd outputs.
#include "files.h"

namespace {

using namespace program;

// A word of 100 MB, quoted in 40 bytes, read in bounded memory.
TEST_F(Program, HundredMegabyteWordQuotedInFortyBytes)
{
    {
        std::ofstream answers(dir / "answers", std::ios::binary);
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 100; ++i)
            answers << chunk;
        answers << "\n";
    }
    const int terminal = openTerminal();
    ASSERT_GE(terminal, 0);
    const Outcome outcome = run({.errorTo = ::ptsname(terminal)});
    std::string shown;
    readTerminal(terminal, shown, 0);
    ::close(terminal);
    EXPECT_EQ(0, outcome.status);
    const std::string quoted = "\"" + std::string(40, 'x') + "...\" is not a number; ";
    EXPECT_EQ("torusdata: " + quoted + "tube points: 24 (the default)\r\n" +
                  "torusdata: " + quoted + "ring points: 24 (the default)\r\n" +
                  "torusdata: " + quoted + "ring radius: 5 (the default)\r\n" +
                  "torusdata: wrote torusdata.txt: 24 x 24 points, ring radius 5 (2,228 bytes)\r\n",
              shown);
    if (sanitized)
        GTEST_SKIP() << "the sanitizer's own memory hides the program's peak";
    EXPECT_LT(outcome.peakKilobytes, boundedMemoryKilobytes);
}

// torus2wrl tells a person at a terminal what it wrote, as torusdata does; scripts see nothing.
TEST_F(Program, Torus2wrlTellsAPersonWhatItWrote)
{
    fs::copy_file(E2E_DIR "/worked-example.txt", dir / "torusdata.txt");
    const int terminal = openTerminal();
    ASSERT_GE(terminal, 0);
    const Outcome outcome = run({.errorTo = ::ptsname(terminal), .torus2wrl = true});
    std::string shown;
    readTerminal(terminal, shown, 0);
    ::close(terminal);
    EXPECT_EQ(0, outcome.status);
    // 674 bytes: worked-example.wrl, as `wc -c` counts it.
    EXPECT_EQ("torus2wrl: wrote torus.wrl (674 bytes)\r\n", shown);
    EXPECT_EQ(slurp(E2E_DIR "/worked-example.wrl"), slurp(dir / "torus.wrl"));

    const Outcome quiet = run({.torus2wrl = true});
    EXPECT_EQ(0, quiet.status);
    EXPECT_EQ("", quiet.error);
}

// A data file whose words would talk to the terminal, or hide the rest of the message.
struct HostileFile {
    const char* name;
    std::string point;  // the line after the crossSection label
    std::string error;  // torus2wrl's message
};

class HostileData : public Program, public ::testing::WithParamInterface<HostileFile> {};

TEST_P(HostileData, QuotedSafely)
{
    const HostileFile& c = GetParam();
    std::ofstream(dir / "torusdata.txt", std::ios::binary) << "crossSection\r\n"
                                                           << c.point << "\r\n";
    const Outcome outcome = run({.torus2wrl = true});
    EXPECT_EQ(1, outcome.status);
    EXPECT_EQ("torus2wrl: torusdata.txt:2: " + c.error + "\n", outcome.error);
    EXPECT_FALSE(fs::exists(dir / "torus.wrl"));
}

INSTANTIATE_TEST_SUITE_P(
    Program, HostileData,
    ::testing::Values(
        HostileFile{"TitleAndClearScreen", "1.000 \x1B]0;pwned\a\x1B[2J,",
                    "'?]0;pwned??[2J' is not a number"},
        HostileFile{"RawC1Control",
                    "1.000 \x9B"
                    "2J,",
                    "'?2J' is not a number"},
        HostileFile{"Utf8C1Control",
                    "1.000 \xC2\x9B"
                    "2J,",
                    "'?2J' is not a number"},
        HostileFile{"NulByte",
                    std::string("1.000 0.0\0"
                                "5,",
                                11),
                    "'0.0?5' is not a number"},
        HostileFile{"LongWord", "1.000 " + std::string(50, 'y') + ",",
                    "'" + std::string(40, 'y') + "...' is not a number"},
        // The longest line torus2wrl keeps is 4095 bytes: a word cut there is no number.
        HostileFile{"WordCutWithTheLine", std::string(4090, ' ') + "1.000 0.000,",
                    "'1.000...' is not a number"},
        HostileFile{"LineCutInItsBlanks", "1.000 0.000," + std::string(5000, ' ') + "junk",
                    "a line longer than 4095 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// File names are input too: their controls reach no terminal, whichever message names them.
TEST_F(Program, Torus2wrlShowsFileNamesSafely)
{
    const std::string hostile = "x\x1B]0;owned\a\x1B[31m.wrl", shown = "x?]0;owned??[31m.wrl";
    const Outcome missing = run({.torus2wrl = true, .args = {hostile}});
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ("torus2wrl: cannot read " + shown + ": No such file or directory\n", missing.error);

    std::ofstream(dir / hostile, std::ios::binary) << "crossSection\r\nnot a point\r\n";
    const Outcome fault = run({.torus2wrl = true, .args = {hostile}});
    EXPECT_EQ(1, fault.status);
    EXPECT_EQ("torus2wrl: " + shown + ":2: 'not' is not a number\n", fault.error);

    const Outcome unwritable =
        run({.torus2wrl = true, .args = {E2E_DIR "/worked-example.txt", hostile + "/"}});
    EXPECT_EQ(1, unwritable.status);
    // As fopen's open says of a file's name with a folder's slash: it would make a folder.
    EXPECT_EQ("torus2wrl: cannot write " + shown + "/: Is a directory\n", unwritable.error);
}

TEST_F(Program, Torus2wrlReadsAHundredMegabyteWordInBoundedMemory)
{
    {
        std::ofstream data(dir / "torusdata.txt", std::ios::binary);
        data << "crossSection\r\n";
        const std::string chunk(1 << 20, '7');
        for (int i = 0; i < 100; ++i)
            data << chunk;
        data << " 0.000,\r\n";
    }
    const Outcome outcome = run({.torus2wrl = true});
    EXPECT_EQ(1, outcome.status);
    EXPECT_EQ("torus2wrl: torusdata.txt:2: '" + std::string(40, '7') + "...' is not a number\n",
              outcome.error);
    if (sanitized)
        GTEST_SKIP() << "the sanitizer's own memory hides the program's peak";
    RecordProperty("peakKilobytes", int(outcome.peakKilobytes));
    EXPECT_LT(outcome.peakKilobytes, boundedMemoryKilobytes);
}

// torus2wrl's OUTPUT where it is not a plain file name: the system's special names, an open
// file with no name left, a long name, the input itself.
class Torus2wrlOutput : public Replace {
protected:
    const std::string input = E2E_DIR "/worked-example.txt";
    const std::string scene = slurp(E2E_DIR "/worked-example.wrl");
};

TEST_F(Torus2wrlOutput, StandardOutputByItsName)
{
    // A pipe, as in torus2wrl data.txt /dev/stdout | less.
    int pipe[2];
    ASSERT_EQ(0, ::pipe2(pipe, O_CLOEXEC));
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, std::size_t(n));
    });
    const Outcome piped =
        run({.torus2wrl = true, .args = {input, "/dev/stdout"}, .output = pipe[1]});
    ::close(pipe[1]);
    reader.join();
    ::close(pipe[0]);
    EXPECT_EQ(0, piped.status) << piped.error;
    EXPECT_EQ(scene, received);

    // A file, as in torus2wrl data.txt /dev/stdout > scene.wrl, or named by its own name: the
    // file the shell opened is the one written, so that what the shell writes after goes after
    // the scene.
    for (const char* output : {"/dev/fd/1", "scene.wrl"}) {
        writeFile(dir / "scene.wrl", "");
        noteFile(dir, dir / "scene.wrl");
        const Outcome redirected = run(
            {.torus2wrl = true, .args = {input, output}, .outputTo = (dir / "scene.wrl").string()});
        EXPECT_EQ(0, redirected.status) << redirected.error;
        EXPECT_EQ(scene, slurp(dir / "scene.wrl")) << output;
        EXPECT_TRUE(sameFile(dir, dir / "scene.wrl")) << output << " was replaced";
        EXPECT_EQ(std::vector<std::string>{}, leftovers());
    }
}

TEST_F(Torus2wrlOutput, OpenFileWithNoNameLeft)
{
    const int gone = ::open((dir / "gone.wrl").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(gone, 0);
    ASSERT_EQ(0, ::unlink((dir / "gone.wrl").c_str()));
    const Outcome outcome =
        run({.torus2wrl = true, .args = {input, "/dev/fd/3"}, .descriptor3 = gone});
    std::string written(scene.size() + 1, '\0');
    written.resize(
        std::size_t(std::max<ssize_t>(::pread(gone, written.data(), written.size(), 0), 0)));
    ::close(gone);
    EXPECT_EQ(0, outcome.status) << outcome.error;
    EXPECT_EQ(scene, written);
    EXPECT_EQ(2, std::distance(fs::directory_iterator(dir), {}))  // answers, stderr
        << "a file was made for a name that is gone";
}

TEST_F(Torus2wrlOutput, NameOfTheLongestLength)
{
    const std::string name = std::string(251, 'n') + ".wrl";  // 255 bytes, the most a name has
    const Outcome outcome = run({.torus2wrl = true, .args = {input, name}});
    EXPECT_EQ(0, outcome.status) << outcome.error;
    EXPECT_EQ(scene, slurp(dir / name));
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

TEST_F(Torus2wrlOutput, PathOfNearlyTheLongestLength)
{
    // 4,076 bytes, 20 short of the most a path has: the new file's name must not need more.
    std::string path;
    for (int i = 0; i < 20; ++i) {
        path += std::string(199, 'd') + "/";
        fs::create_directory(dir / path);
    }
    path += "x";
    writeFile(dir / path, earlier);
    const Outcome outcome = run({.torus2wrl = true, .args = {input, path}});
    EXPECT_EQ(0, outcome.status) << outcome.error;
    EXPECT_EQ(scene, slurp(dir / path));
}

TEST_F(Torus2wrlOutput, FolderNameRefusedAsOpenRefusesIt)
{
    fs::create_directory(dir / "folder");
    for (const char* output : {"folder/", "missing/", "folder"}) {
        const Outcome outcome = run({.torus2wrl = true, .args = {input, output}});
        EXPECT_EQ(1, outcome.status) << output;
        EXPECT_EQ(std::string("torus2wrl: cannot write ") + output + ": Is a directory\n",
                  outcome.error);
    }
}

TEST_F(Torus2wrlOutput, InputItselfRefused)
{
    writeFile(dir / "data.txt", workedExample);
    fs::create_symlink("data.txt", dir / "link.txt");
    fs::create_hard_link(dir / "data.txt", dir / "hard.txt");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"data.txt", "link.txt"},
                                                 {"link.txt", "hard.txt"},
                                                 {"--html", "data.txt", "./data.txt"}}) {
        const Outcome outcome = run({.torus2wrl = true, .args = args});
        EXPECT_EQ(2, outcome.status) << args.back();
        EXPECT_EQ("torus2wrl: INPUT and OUTPUT are the same file\n", outcome.error);
        EXPECT_EQ(workedExample, slurp(dir / "data.txt"));
    }
}

}  // namespace
