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
#include <vector>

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

// Adds to `screen` what the terminal shows, until nothing more comes for `wait` ms.
void readTerminal(int terminal, std::string& screen, int wait)
{
    pollfd ready{terminal, POLLIN, 0};
    char buffer[4096];
    while (::poll(&ready, 1, wait) > 0) {
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0)
            break;
        screen.append(buffer, std::size_t(n));
    }
}

// Where the program's standard input comes from: Terminal is `Launch::terminal`, which is
// its standard output too (else standard output is discarded).
enum class Stdin { Answers, Closed, Folder, WriteOnly, Terminal };

// How the program is started, in the test's folder.
struct Launch {
    Stdin from = Stdin::Answers;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    std::string errorTo = "stderr";  // a file in the folder, or a terminal
    bool unprivileged = false;       // as nobody, where the test runs as root
    std::string terminal = "";       // for Stdin::Terminal
    const char* language = nullptr;  // LANG, with LC_ALL and LC_CTYPE unset
    std::string locales = "";        // LOCPATH, a folder of locales made for the test
    const char* program = TORUSDATA;
};

struct Outcome {
    int status;  // the exit status, or -1 when a signal ended it
    int signal;  // the signal that ended it, or 0
    std::string error;
    long peakKilobytes;
};

// The user and group ids of nobody, whom the permission checks apply to even when the
// test runs as root.
constexpr uid_t nobody = 65534;

class Program : public InFreshFolder {
protected:
    pid_t start(const Launch& launch)
    {
        std::string program = launch.program;
        if (launch.unprivileged && ::geteuid() == 0) {
            // Where nobody may run it, whatever the permissions of the build folder.
            program = (dir / "program").string();
            fs::copy_file(launch.program, program, fs::copy_options::skip_existing);
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.c_str()) != 0)
                ::_exit(126);
            int in = -1;
            switch (launch.from) {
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
            case Stdin::Terminal:
                in = ::open(launch.terminal.c_str(), O_RDWR);
                break;
            }
            if (in >= 0)
                ::dup2(in, 0);
            ::dup2(launch.from == Stdin::Terminal ? in : ::open("/dev/null", O_WRONLY), 1);
            ::dup2(::open(launch.errorTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0644),
                   2);
            if (launch.fileSizeLimit != RLIM_INFINITY) {
                const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (launch.unprivileged && ::geteuid() == 0 &&
                (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                ::_exit(125);
            if (launch.language) {
                ::unsetenv("LC_ALL");
                ::unsetenv("LC_CTYPE");
                ::setenv("LANG", launch.language, 1);
            }
            if (!launch.locales.empty())
                ::setenv("LOCPATH", launch.locales.c_str(), 1);
            ::umask(022);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }

    Outcome finish(pid_t pid)
    {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                WIFSIGNALED(status) ? WTERMSIG(status) : 0, slurp(dir / "stderr"), usage.ru_maxrss};
    }

    Outcome run(const Launch& launch = {}) { return finish(start(launch)); }

    void answer(const std::string& text)
    {
        std::ofstream(dir / "answers", std::ios::binary) << text;
    }
    std::string dataFile() { return slurp(dir / "torusdata.txt"); }

    // The files a run made beside torusdata.txt and left: none should be.
    std::vector<std::string> leftovers()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("torusdata.txt") && name != "torusdata.txt")
                names.push_back(name);
        }
        return names;
    }
};

// What stands at torusdata.txt before a run that fails.
enum class Before { EarlierFile, LinkToDevFull, Folder };

struct FailedRun {
    const char* name;
    const char* answers;
    Before before;
    rlim_t fileSizeLimit;
    const char* error;
};

// An earlier file, which a failed run must leave as it was.
const std::string earlier = "an earlier torusdata.txt\r\n";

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
    }
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

INSTANTIATE_TEST_SUITE_P(
    Program, Failure,
    ::testing::Values(
        // 6M points are written by two threads; 2,228 bytes by one.
        FailedRun{"SizeLimitMidwayLargeTorus", "3000000\n3000000\n5\n", Before::EarlierFile,
                  1 << 20, "torusdata: cannot write torusdata.txt: File too large\n"},
        FailedRun{"SizeLimitSmallTorus", "24\n24\n5\n", Before::EarlierFile, 1000,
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
    EXPECT_LT(outcome.peakKilobytes, 16 * 1024);
}

// The program at a pseudo-terminal as keyboard and screen (and standard error, unless told
// otherwise), under LANG=`language`; the test types and reads what the screen shows.
class AtATerminal : public Program {
protected:
    void startAt(const char* language, bool errorToScreen = true, std::string locales = "")
    {
        terminal = openTerminal();
        ASSERT_GE(terminal, 0);
        const std::string name = ::ptsname(terminal);
        pid = start({.from = Stdin::Terminal,
                     .errorTo = errorToScreen ? name : "stderr",
                     .terminal = name,
                     .language = language,
                     .locales = std::move(locales)});
    }

    // Reads the screen until `text` shows, for ten seconds at most.
    bool shows(const std::string& text)
    {
        for (int waited = 0; screen.find(text) == std::string::npos && waited < 100; ++waited)
            read(100);
        return screen.find(text) != std::string::npos;
    }
    // Reads the screen until it ends with `text`, for ten seconds at most.
    bool endsWith(const std::string& text)
    {
        for (int waited = 0; !screen.ends_with(text) && waited < 100; ++waited)
            read(100);
        return screen.ends_with(text);
    }
    void type(const std::string& keys)
    {
        EXPECT_EQ(ssize_t(keys.size()), ::write(terminal, keys.data(), keys.size()));
    }
    // Waits for the program to end; its exit status, with the rest of the screen read.
    int end()
    {
        const Outcome outcome = finish(pid);
        read(100);
        ::close(terminal);
        return outcome.status;
    }

    std::string screen;

private:
    void read(int wait) { readTerminal(terminal, screen, wait); }

    int terminal = -1;
    pid_t pid = -1;
};

// The three prompts as the screen shows them.
std::vector<std::string> prompts(const char* file)
{
    const std::string all = slurp(std::string(E2E_DIR "/") + file);
    const std::size_t third = all.size() / 3;
    return {all.substr(0, third), all.substr(third, third), all.substr(2 * third)};
}

// Each prompt shows before its read waits, and Ctrl+D at the start of a line skips only that
// question; the prompts are UTF-8 in the C locale.
TEST_F(AtATerminal, EndOfInputKeySkipsOneQuestion)
{
    const auto prompt = prompts("prompts.utf8");
    startAt("C", false);
    EXPECT_TRUE(shows(prompt[0]));
    type("\x04");  // Ctrl+D
    EXPECT_TRUE(shows(prompt[1]));
    type("7\n");
    EXPECT_TRUE(shows(prompt[2]));
    type("3\n");
    EXPECT_EQ(0, end());
    EXPECT_EQ(slurp(E2E_DIR "/tube-skipped.txt"), dataFile())
        << "the tube count should have kept its default, 24";
    // The skipped question's line is ended, where the terminal echoed no line end.
    EXPECT_EQ(prompt[0] + "\r\n" + prompt[1] + "7\r\n" + prompt[2] + "3\r\n", screen);
}

// A folder holding a locale named `name`, made for the test from the character map
// `charmap` (Shift_JIS and EUC-JP ones, which a system rarely has); empty when this system
// cannot make it.
std::string madeLocale(const fs::path& folder, const std::string& name, const char* charmap)
{
    const fs::path locales = folder / "locales";
    fs::create_directory(locales);
    const std::string command = std::string("localedef -i ja_JP -f ") + charmap + " -c '" +
                                (locales / name).string() + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());  // 1 for a mere warning: Shift_JIS is not ASCII
    return fs::exists(locales / name / "LC_CTYPE") ? locales.string() : "";
}

// One step of a session: keys typed, then the screen waited for until it ends with `until`.
struct Step {
    const char* keys;
    const char* until = "";
};

struct Session {
    const char* name;
    const char* language;  // LANG
    const char* prompts;   // the fixture of what the screen shows of them
    std::vector<Step> steps;
    // All the screen shows: {1}, {2} and {3} for the prompts, \n for the terminal's \r\n.
    std::string screen;
    const char* data = nullptr;     // the fixture the data file must be, where given
    const char* charmap = nullptr;  // `language` is a locale made for the test of this map
};

class Dialogue : public AtATerminal, public ::testing::WithParamInterface<Session> {
protected:
    // `text` as the screen shows it.
    static std::string shown(std::string_view text, const std::vector<std::string>& prompt)
    {
        std::string screen;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.substr(i, 1) == "{" && i + 2 < text.size() && text[i + 2] == '}') {
                screen += prompt[std::size_t(text[i + 1] - '1')];
                i += 2;
            } else {
                screen += text[i] == '\n' ? std::string("\r\n") : std::string(1, text[i]);
            }
        }
        return screen;
    }
};

TEST_P(Dialogue, ShowsWhatWasAskedTakenAndTold)
{
    const Session& c = GetParam();
    const auto prompt = prompts(c.prompts);
    std::string locales;
    if (c.charmap) {
        locales = madeLocale(dir, c.language, c.charmap);
        if (locales.empty())
            GTEST_SKIP() << "no " << c.charmap
                         << " locale: localedef or the ja_JP locale "
                            "source (Debian's locales) is missing";
    }
    startAt(c.language, true, locales);
    EXPECT_TRUE(shows(prompt[0]));
    for (const Step& step : c.steps) {
        type(step.keys);
        EXPECT_TRUE(endsWith(shown(step.until, prompt))) << "waiting for " << step.until;
    }
    EXPECT_EQ(0, end());
    EXPECT_EQ(shown(c.screen, prompt), screen);
    if (c.data) {
        EXPECT_EQ(slurp(std::string(E2E_DIR "/") + c.data), dataFile());
    }
}

const std::string wroteWorkedExample =
    "torusdata: wrote torusdata.txt: 4 x 4 points, ring radius 2 (508 bytes)\n";
const std::string wroteDefaults =
    "torusdata: wrote torusdata.txt: 24 x 24 points, ring radius 5 (2,228 bytes)\n";

// prompts.utf8 and prompts.eucjp are prompts.out as Python's codecs convert it (a test checks
// them); the counts of bytes are the layout's (header, lines and closing line of each list).
INSTANTIATE_TEST_SUITE_P(
    Program, Dialogue,
    ::testing::Values(
        Session{"Utf8OneLine",
                "C.UTF-8",
                "prompts.utf8",
                {{"4 4 2\n"}},
                "{1}4 4 2\n{2}4\n{3}2\n" + wroteWorkedExample,
                "worked-example.txt"},
        Session{"CLocaleIsUtf8",
                "C",
                "prompts.utf8",
                {{"4 4 2\n"}},
                "{1}4 4 2\n{2}4\n{3}2\n" + wroteWorkedExample},
        Session{"NoLocaleIsUtf8",
                "",
                "prompts.utf8",
                {{"4 4 2\n"}},
                "{1}4 4 2\n{2}4\n{3}2\n" + wroteWorkedExample},
        // Locales named without their character set: nl_langinfo tells it.
        Session{"ShiftJisLocale",
                "made-shift-jis",
                "prompts.out",
                {{"4 4 2\n"}},
                "{1}4 4 2\n{2}4\n{3}2\n" + wroteWorkedExample,
                "worked-example.txt",
                "SHIFT_JIS"},
        Session{"EucJpLocale",
                "made-euc-jp",
                "prompts.eucjp",
                {{"4 4 2\n"}},
                "{1}4 4 2\n{2}4\n{3}2\n" + wroteWorkedExample,
                "worked-example.txt",
                "EUC-JP"},
        // A terminal named Shift_JIS in a locale this system does not have.
        Session{"ShiftJisByNameAlone",
                "xx_XX.SJIS",
                "prompts.out",
                {{"4 4 2\n"}},
                "{1}4 4 2\n{2}4\n{3}2\n" + wroteWorkedExample},
        // Told once a question; the program still waits, and Ctrl+D keeps the default.
        Session{"EnterAloneTellsHowToKeepTheDefault",
                "C.UTF-8",
                "prompts.utf8",
                {{"\n", "keep 24\n"},
                 {"\n", "keep 24\n\n"},
                 {"\x04", "{2}"},
                 {"7\n", "{3}"},
                 {"\n", "keep 5\n"},
                 {"3\n"}},
                "{1}\ntorusdata: type a number, or Ctrl+D to keep 24\n\n{2}7\n{3}\n"
                "torusdata: type a number, or Ctrl+D to keep 5\n3\n"
                "torusdata: no answer; tube points: 24 (the default)\n"
                "torusdata: wrote torusdata.txt: 24 x 7 points, ring radius 3 (1,429 bytes)\n",
                "tube-skipped.txt"},
        Session{"EnterAloneInTheCLocale",
                "C",
                "prompts.utf8",
                {{" \t\n", "keep 24\n"}, {"4 4 2\n"}},
                "{1} \t\ntorusdata: type a number, or Ctrl+D to keep 24\n4 4 2\n{2}4\n{3}2\n" +
                    wroteWorkedExample},
        Session{"FullWidthDigit",
                "C.UTF-8",
                "prompts.utf8",
                {{"\xEF\xBC\x98\n"}},
                "{1}\xEF\xBC\x98\n{2}\n{3}\n"
                "torusdata: \"\xEF\xBC\x98\" is not a number; tube points: 24 (the default)\n"
                "torusdata: \"\xEF\xBC\x98\" is not a number; ring points: 24 (the default)\n"
                "torusdata: \"\xEF\xBC\x98\" is not a number; ring radius: 5 (the default)\n" +
                    wroteDefaults,
                "defaults.txt"},
        Session{"CommasAndASign",
                "C.UTF-8",
                "prompts.utf8",
                {{"4,4,2\n"}},
                "{1}4,4,2\n{2}\n{3}\n"
                "torusdata: \",4,2\" is not a number; ring points: 24 (the default)\n"
                "torusdata: \",4,2\" is not a number; ring radius: 5 (the default)\n"
                "torusdata: wrote torusdata.txt: 4 x 24 points, ring radius 5 (1,448 bytes)\n"},
        // The terminal echoes ESC as ^[; the program's notices show it as '?'.
        Session{"ControlBytesShownSafely",
                "C.UTF-8",
                "prompts.utf8",
                {{"-\x1B[2J\n"}},
                "{1}-^[[2J\n{2}\n{3}\n"
                "torusdata: \"-?[2J\" is not a number; tube points: 24 (the default)\n"
                "torusdata: \"?[2J\" is not a number; ring points: 24 (the default)\n"
                "torusdata: \"?[2J\" is not a number; ring radius: 5 (the default)\n" +
                    wroteDefaults},
        // CSI as UTF-8 (U+009B) and as a raw byte, which the terminal echoes as they are.
        Session{"C1ControlsShownSafely",
                "C.UTF-8",
                "prompts.utf8",
                {{"\xC2\x9B"
                  "0;\x9B"
                  "2J\n"}},
                "{1}\xC2\x9B"
                "0;\x9B"
                "2J\n{2}\n{3}\n"
                "torusdata: \"?0;?2J\" is not a number; tube points: 24 (the default)\n"
                "torusdata: \"?0;?2J\" is not a number; ring points: 24 (the default)\n"
                "torusdata: \"?0;?2J\" is not a number; ring radius: 5 (the default)\n" +
                    wroteDefaults},
        Session{"LongWordCutAtFortyBytes",
                "C.UTF-8",
                "prompts.utf8",
                {{"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"}},
                "{1}xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n{2}\n{3}\n"
                "torusdata: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not a number; tube "
                "points: 24 (the default)\n"
                "torusdata: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not a number; ring "
                "points: 24 (the default)\n"
                "torusdata: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not a number; ring "
                "radius: 5 (the default)\n" +
                    wroteDefaults},
        // Written all the same; 3 points and a radius of 2 make a torus.
        Session{"NoTorusTold",
                "C.UTF-8",
                "prompts.utf8",
                {{"2 -1 1.5\n"}},
                "{1}2 -1 1.5\n{2}-1\n{3}1.5\n"
                "torusdata: 2 tube points make no tube (a torus needs 3 or more)\n"
                "torusdata: -1 ring points make no ring (a torus needs 3 or more)\n"
                "torusdata: ring radius 1.5 makes no torus (below 2 the tube overlaps itself)\n"
                "torusdata: wrote torusdata.txt: 2 x -1 points, ring radius 1.5 (242 bytes)\n"},
        Session{"SmallestTorusNotTold",
                "C.UTF-8",
                "prompts.utf8",
                {{"3 3 2\n"}},
                "{1}3 3 2\n{2}3\n{3}2\n"
                "torusdata: wrote torusdata.txt: 3 x 3 points, ring radius 2 (422 bytes)\n"},
        Session{"CountsGrouped",
                "C.UTF-8",
                "prompts.utf8",
                {{"1000 1000 2\n"}},
                "{1}1000 1000 2\n{2}1000\n{3}2\n"
                "torusdata: wrote torusdata.txt: 1,000 x 1,000 points, ring radius 2 (86,164 "
                "bytes)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_LT(outcome.peakKilobytes, 16 * 1024);
}

// torus2wrl tells a person at a terminal what it wrote, as torusdata does; scripts see nothing.
TEST_F(Program, Torus2wrlTellsAPersonWhatItWrote)
{
    fs::copy_file(E2E_DIR "/worked-example.txt", dir / "torusdata.txt");
    const int terminal = openTerminal();
    ASSERT_GE(terminal, 0);
    const Outcome outcome = run({.errorTo = ::ptsname(terminal), .program = TORUS2WRL});
    std::string shown;
    readTerminal(terminal, shown, 0);
    ::close(terminal);
    EXPECT_EQ(0, outcome.status);
    // 674 bytes: worked-example.wrl, as `wc -c` counts it.
    EXPECT_EQ("torus2wrl: wrote torus.wrl (674 bytes)\r\n", shown);
    EXPECT_EQ(slurp(E2E_DIR "/worked-example.wrl"), slurp(dir / "torus.wrl"));

    const Outcome quiet = run({.program = TORUS2WRL});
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
    const Outcome outcome = run({.program = TORUS2WRL});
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
    const Outcome outcome = run({.program = TORUS2WRL});
    EXPECT_EQ(1, outcome.status);
    EXPECT_EQ("torus2wrl: torusdata.txt:2: '" + std::string(40, '7') + "...' is not a number\n",
              outcome.error);
    if (sanitized)
        GTEST_SKIP() << "the sanitizer's own memory hides the program's peak";
    RecordProperty("peakKilobytes", int(outcome.peakKilobytes));
    EXPECT_LT(outcome.peakKilobytes, 16 * 1024);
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

TEST_F(SlowWrite, CtrlCEndsTheMetersLine)
{
    const int terminal = openTerminal();
    ASSERT_GE(terminal, 0);
    const pid_t pid = start({.errorTo = ::ptsname(terminal)});
    std::string shown;
    for (int waited = 0; shown.find(" points ") == std::string::npos && waited < 100; ++waited)
        readTerminal(terminal, shown, 100);
    ::kill(pid, SIGINT);
    const Outcome outcome = finish(pid);
    readTerminal(terminal, shown, 100);
    ::close(terminal);

    EXPECT_EQ(SIGINT, outcome.signal);
    EXPECT_EQ(0u, shown.find('\r')) << shown;
    EXPECT_TRUE(shown.ends_with("\r\n")) << "the meter's line was left open: " << shown;
    EXPECT_EQ(std::string::npos, shown.find("100 %")) << shown;
}

TEST_F(SlowWrite, NoMeterWhenStandardErrorIsRedirected)
{
    const Outcome outcome = run();
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ("", outcome.error);
}

// A run that succeeds puts the complete file where torusdata.txt leads, keeping what the
// name is: a link stays a link, an existing file's permission bits stay.
class Replace : public Program {
protected:
    void SetUp() override
    {
        Program::SetUp();
        answer("4\n4\n2\n");
    }
    const std::string workedExample = slurp(E2E_DIR "/worked-example.txt");
};

TEST_F(Replace, ThroughLinksToTheirTarget)
{
    // Each link relative to its own folder: torusdata.txt -> sub/link -> target.txt.
    fs::create_directory(dir / "sub");
    std::ofstream(dir / "sub" / "target.txt", std::ios::binary) << earlier;
    fs::create_symlink("target.txt", dir / "sub" / "link");
    fs::create_symlink("sub/link", dir / "torusdata.txt");
    EXPECT_EQ(0, run().status);
    EXPECT_EQ("sub/link", fs::read_symlink(dir / "torusdata.txt"));
    EXPECT_EQ("target.txt", fs::read_symlink(dir / "sub" / "link"));
    EXPECT_EQ(workedExample, slurp(dir / "sub" / "target.txt"));
    EXPECT_EQ(2, std::distance(fs::directory_iterator(dir / "sub"), {}));
}

TEST_F(Replace, KeepsPermissionBits)
{
    for (const fs::perms mode :
         {fs::perms(0600), fs::perms(0640), fs::perms(0444), fs::perms(0751)}) {
        std::ofstream(dir / "torusdata.txt", std::ios::binary) << earlier;
        fs::permissions(dir / "torusdata.txt", mode);
        EXPECT_EQ(0, run().status);
        EXPECT_EQ(workedExample, dataFile());
        EXPECT_EQ(mode, fs::status(dir / "torusdata.txt").permissions());
    }
    fs::remove(dir / "torusdata.txt");
    EXPECT_EQ(0, run().status);  // a new file: the umask, 022
    EXPECT_EQ(fs::perms(0644), fs::status(dir / "torusdata.txt").permissions());
}

TEST_F(Replace, InPlaceWhereTheFolderRefusesANewFile)
{
    std::ofstream(dir / "torusdata.txt", std::ios::binary) << earlier;
    fs::permissions(dir / "torusdata.txt", fs::perms(0666));
    const Launch launch{.errorTo = (dir / "stderr").string(), .unprivileged = true};
    std::ofstream(launch.errorTo) << "";
    fs::permissions(launch.errorTo, fs::perms(0666));
    fs::permissions(dir, fs::perms(0555));
    const Outcome outcome = run(launch);
    EXPECT_EQ(0, outcome.status) << outcome.error;
    EXPECT_EQ(workedExample, dataFile());

    // With no file to write in place, the refusal is the answer.
    fs::permissions(dir, fs::perms(0755));
    fs::remove(dir / "torusdata.txt");
    fs::permissions(dir, fs::perms(0555));
    const Outcome refused = run(launch);
    fs::permissions(dir, fs::perms(0755));
    EXPECT_EQ(255, refused.status);
    EXPECT_EQ("torusdata: cannot write torusdata.txt: Permission denied\n", refused.error);
    EXPECT_FALSE(fs::exists(dir / "torusdata.txt"));
}

TEST_F(Replace, IntoANamedPipeDirectly)
{
    ASSERT_EQ(0, ::mkfifo((dir / "torusdata.txt").c_str(), 0644));
    std::string received;
    std::thread reader([&] { received = slurp(dir / "torusdata.txt"); });
    const Outcome outcome = run();
    reader.join();
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(workedExample, received);
    EXPECT_TRUE(fs::is_fifo(dir / "torusdata.txt"));
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// A large run stopped by a signal once about a third of its file is written: the earlier
// file stays, the new one goes, and the process ends by that signal.
class Interrupted : public Program, public ::testing::WithParamInterface<int> {};

TEST_P(Interrupted, KeepsTheEarlierFile)
{
    const int signal = GetParam();
    constexpr std::uintmax_t total = 258'000'164;  // 3M + 3M points
    answer("3000000\n3000000\n5\n");
    std::ofstream(dir / "torusdata.txt", std::ios::binary) << earlier;
    const pid_t pid = start({});
    auto written = [&] {
        std::uintmax_t size = 0;
        std::error_code gone;  // the file may go between listing and asking
        for (const auto& name : leftovers())
            size = std::max(size, fs::file_size(dir / name, gone));
        return gone ? 0 : size;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (written() < total / 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(pid, signal);
    const Outcome outcome = finish(pid);

    EXPECT_EQ(signal, outcome.signal) << "exit status " << outcome.status;
    EXPECT_TRUE(dataFile() == earlier) << "the earlier file was replaced";
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
    EXPECT_EQ("", outcome.error);
}

INSTANTIATE_TEST_SUITE_P(Program, Interrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(::sigabbrev_np(info.param)); });

}  // namespace
