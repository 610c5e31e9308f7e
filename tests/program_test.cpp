// The built programs where their surroundings fail or are odd: a file-size limit hit midway,
// standard input closed or unreadable, answers of 100 MB, links, mounts, owners, attributes and
// signals at the file they write.
#include "support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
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

// A system call that a seccomp filter fails for the program, as a file system or a disk
// would fail it.
struct FailedCall {
    long call = -1;  // none
    // Only where the call's third argument (its low 32 bits) has one of these bits, if any.
    std::uint32_t flags = 0;
    int error = 0;
};

// O_TMPFILE refused, as by a file system without unnamed files (overlayfs before Linux 6.6,
// NFS): openat with its own bit (the flag holds O_DIRECTORY too; from the kernel's fcntl.h).
constexpr FailedCall noUnnamedFiles{SYS_openat, 020000000, EOPNOTSUPP};

// How the program is started, in the test's folder.
struct Launch {
    Stdin from = Stdin::Answers;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    std::string errorTo = "stderr";  // a file in the folder, or a terminal
    bool unprivileged = false;       // as nobody, where the test runs as root
    std::string terminal = "";       // for Stdin::Terminal
    const char* language = nullptr;  // LANG, with LC_ALL and LC_CTYPE unset
    std::string locales = "";        // LOCPATH, a folder of locales made for the test
    bool torus2wrl = false;          // torus2wrl with `args`, in place of torusdata
    std::vector<std::string> args = {};
    std::string outputTo = "/dev/null";  // standard output, but for Stdin::Terminal
    int output = -1;                     // a descriptor for standard output, in place of that
    int descriptor3 = -1;                // handed on as descriptor 3
    std::string folder = ".";            // where it runs, in the test's folder
    bool processOne = false;             // as process 1 of a PID namespace of its own
    bool userNamespace = false;          // as root of a user namespace mapping its user alone
    bool withoutProc = false;            // with an empty /proc, in a mount namespace of its own
    bool withoutDev = false;             // with an empty /dev, as in a bare chroot
    FailedCall failing = {};
    int closed = -1;                   // a standard descriptor closed, as by >&-
    rlim_t openFiles = RLIM_INFINITY;  // a limit of open files, with nothing open beyond 0-2
};

// The sanitizers' runtime reads /proc: a program built with them cannot run without it.
constexpr const char* needsProc = "the sanitizers' runtime needs /proc";

struct Outcome {
    int status;  // the exit status, or -1 when a signal ended it
    int signal;  // the signal that ended it, or 0
    std::string error;
    long peakKilobytes;
};

// The files a run made beside its file and left (new files, or their names of an earlier
// version): none should be.
std::vector<std::string> leftoversIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("torusdata.txt.") || name.starts_with(".torusdata-"))
            names.push_back(name);
    }
    return names;
}

// The user and group ids of nobody, whom the permission checks apply to even when the
// test runs as root.
constexpr uid_t nobody = 65534;

class Program : public InFreshFolder {
protected:
    pid_t start(const Launch& launch)
    {
        std::string program = launch.torus2wrl ? TORUS2WRL : TORUSDATA;
        if (launch.unprivileged && ::geteuid() == 0) {
            // Where nobody may run it, whatever the permissions of the build folder.
            const fs::path copy = dir / (launch.torus2wrl ? "torus2wrl" : "program");
            fs::copy_file(program, copy, fs::copy_options::skip_existing);
            program = copy.string();
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir((dir / launch.folder).c_str()) != 0)
                ::_exit(126);
            int in = -1;
            switch (launch.from) {
            case Stdin::Answers:
                in = ::open((dir / "answers").c_str(), O_RDONLY);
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
            if (launch.descriptor3 >= 0)
                ::dup2(launch.descriptor3, 3);
            if (in >= 0)
                ::dup2(in, 0);
            ::dup2(launch.from == Stdin::Terminal ? in
                   : launch.output >= 0
                       ? launch.output
                       : ::open(launch.outputTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                   1);
            const fs::path errorTo =
                launch.errorTo.starts_with("/") ? fs::path(launch.errorTo) : dir / launch.errorTo;
            ::dup2(::open(errorTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0644), 2);
            if (launch.fileSizeLimit != RLIM_INFINITY) {
                const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            const rlimit noCore{0, 0};  // SIGQUIT's core, where the folder would get it
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (launch.openFiles != RLIM_INFINITY) {
                ::close_range(3, ~0U, 0);
                const rlimit limit{launch.openFiles, launch.openFiles};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            if (launch.closed >= 0)
                ::close(launch.closed);
            if (launch.withoutProc || launch.withoutDev)
                hide(launch.withoutProc ? "/proc" : "/dev");
            if (launch.unprivileged && ::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                ::_exit(125);
            if (launch.language) {
                ::unsetenv("LC_ALL");
                ::unsetenv("LC_CTYPE");
                ::setenv("LANG", launch.language, 1);
            }
            if (!launch.locales.empty())
                ::setenv("LOCPATH", launch.locales.c_str(), 1);
            ::umask(022);
            if (launch.processOne)
                becomeParentOfProcessOne();
            if (launch.userNamespace)
                enterUserNamespace();
            if (launch.failing.call >= 0)
                failCall(launch.failing);
            std::vector<char*> argv{program.data()};
            for (const std::string& arg : launch.args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // In the child: a user namespace where its user is root and no other id is mapped, as a
    // rootless container has it.
    static void enterUserNamespace()
    {
        // Each map in one write, as the kernel takes them.
        auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY);
            const bool written =
                fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            ::close(fd);
            return written;
        };
        const std::string user = "0 " + std::to_string(::geteuid()) + " 1";
        const std::string group = "0 " + std::to_string(::getegid()) + " 1";
        // Having changed its ids, the process owns its /proc files again only so.
        ::prctl(PR_SET_DUMPABLE, 1);
        if (::unshare(CLONE_NEWUSER) != 0 || !put("/proc/self/uid_map", user) ||
            !put("/proc/self/setgroups", "deny") || !put("/proc/self/gid_map", group))
            ::_exit(122);
    }

    // In the child: a seccomp filter fails the call as `failing` has it (an argument's low 32
    // bits come first on a little-endian machine).
    static void failCall(const FailedCall& failing)
    {
        // With no flags, the test of the argument always holds (unsigned, it is at least 0).
        const std::uint16_t test = failing.flags != 0 ? BPF_JSET : BPF_JGE;
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(failing.call), 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
            BPF_JUMP(BPF_JMP | test | BPF_K, failing.flags, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | std::uint32_t(failing.error)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog program{std::size(filter), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(120);
    }

    // In the child: a mount namespace of its own, its mounts kept from the system's, with an
    // empty tmpfs over `folder`: /proc, so that no open file can be named through it, or /dev.
    static void hide(const char* folder)
    {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder, "tmpfs", 0, "size=16k") != 0)
            ::_exit(121);
    }

    // In the child: a new PID namespace, whose first process goes on to run the program while
    // this one waits for it and ends as it ended.
    static void becomeParentOfProcessOne()
    {
        if (::unshare(CLONE_NEWPID) != 0)
            ::_exit(124);
        const pid_t first = ::fork();
        if (first == 0)
            return;
        int status = 0;
        ::waitpid(first, &status, 0);
        if (WIFSIGNALED(status)) {
            ::signal(WTERMSIG(status), SIG_DFL);
            ::raise(WTERMSIG(status));
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 123);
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

    std::vector<std::string> leftovers(const fs::path& folder) { return leftoversIn(folder); }
    std::vector<std::string> leftovers() { return leftoversIn(dir); }
};

// What stands at torusdata.txt before a run that fails.
enum class Before { EarlierFile, LinkToDevFull, Folder, Nothing };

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
    // 1 for a mere warning: Shift_JIS is not ASCII.
    [[maybe_unused]] const int status = std::system(command.c_str());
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

class TerminalDialogue : public AtATerminal, public ::testing::WithParamInterface<Session> {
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

TEST_P(TerminalDialogue, ShowsWhatWasAskedTakenAndTold)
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
    Program, TerminalDialogue,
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
        // A line end that comes in a read of its own (after Ctrl+D mid-line) ends a line that
        // answered: nothing to tell.
        Session{"LineEndAfterCtrlDMidLine",
                "C.UTF-8",
                "prompts.utf8",
                {{"4\x04", "4"}, {"\n", "{2}"}, {"4 2\n"}},
                "{1}4\n{2}4 2\n{3}2\n" + wroteWorkedExample},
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
        // Read as other values than typed: a count past 32 bits, a radius past a double's.
        Session{"OutOfRangeTold",
                "C.UTF-8",
                "prompts.utf8",
                {{"4294967300 -4294967291 1e999\n"}},
                "{1}4294967300 -4294967291 1e999\n{2}-4294967291\n{3}1e999\n"
                "torusdata: \"4294967300\" is past 32 bits and wraps around; tube points: 4\n"
                "torusdata: \"-4294967291\" is past 32 bits and wraps around; ring points: 5\n"
                "torusdata: \"1e999\" is too large and reads as infinity; ring radius: inf\n"
                "torusdata: wrote torusdata.txt: 4 x 5 points, ring radius inf (555 bytes)\n"},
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

// A signal that stops a run, and how the run is started.
struct Interruption {
    const char* name;
    int signal;
    bool processOne = false;
    bool withoutProc = false;  // the new file has a name while written, as without /proc
    // The signal comes as the complete new file is being put in place, at this call (0: none),
    // which then goes ahead.
    long during = 0;
    bool asNobody = false;  // nobody's own file, run as nobody: its data copied in
    FailedCall failing = {};
};

void PrintTo(const Interruption& c, std::ostream* out) { *out << c.name; }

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
    // Set-id bits too, on the writer's own file (a read-only file is refused: see OddTargets).
    for (const fs::perms mode :
         {fs::perms(0600), fs::perms(0640), fs::perms(0751), fs::perms(04755), fs::perms(02750)}) {
        std::ofstream(dir / "torusdata.txt", std::ios::binary) << earlier;
        fs::permissions(dir / "torusdata.txt", mode);
        EXPECT_EQ(0, run().status);
        EXPECT_EQ(workedExample, dataFile());
        // Linux clears set-id bits on a write by a user without CAP_FSETID, as for any write.
        const fs::perms kept =
            ::geteuid() == 0 ? mode : mode & ~(fs::perms::set_uid | fs::perms::set_gid);
        EXPECT_EQ(kept, fs::status(dir / "torusdata.txt").permissions());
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

// An earlier file longer than any new one of the worked example: none of it may be left.
const std::string longerEarlier = [] {
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "an earlier torusdata.txt, longer than the new one\r\n";
    return text;
}();

const std::string workedExampleFile = slurp(E2E_DIR "/worked-example.txt");

void writeFile(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644))
{
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

struct stat statusOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &status)) << path;
    return status;
}

std::string attribute(const fs::path& path, const char* name)
{
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none)" : std::string(value, std::size_t(size));
}

// An access ACL as the kernel stores it: version 2, then (tag, permissions, id) entries:
// the owner rw-, user nobody rw-, the group r--, the mask rw-, others ---.
std::string accessAcl()
{
    const std::uint32_t none = 0xFFFFFFFF;
    const struct {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    } entries[] = {
        {0x01, 6, none}, {0x02, 6, nobody}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 0, none}};
    const std::uint32_t version = 2;
    std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return bytes;
}

// Mounts a small tmpfs at `at` with `mode` for its root; why it cannot, or nothing.
std::string mountSmallDisk(const fs::path& at, const char* mode)
{
    if (::geteuid() != 0)
        return "mounting a small file system needs root";
    fs::create_directory(at);
    const std::string options = std::string("size=64k,mode=") + mode;
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    return "";
}

// Binds `source`, an earlier file in `dir`, over `target`, an empty one there; why it
// cannot, or nothing.
std::string bindMount(const fs::path& dir, const char* source, const char* target)
{
    if (::geteuid() != 0)
        return "a bind mount needs root";
    writeFile(dir / source, longerEarlier);
    writeFile(dir / target, "");
    if (::mount((dir / source).c_str(), (dir / target).c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("cannot bind-mount here: ") + std::strerror(errno);
    return "";
}

// A small disk at small/ that a new file fills, with an earlier file that must be kept.
std::string earlierFileOnASmallDisk(const fs::path& dir)
{
    if (std::string why = mountSmallDisk(dir / "small", "0777"); !why.empty())
        return why;
    writeFile(dir / "small" / "torusdata.txt", longerEarlier);
    return "";
}
void earlierFileOnASmallDiskKept(const fs::path& dir)
{
    EXPECT_EQ(longerEarlier, slurp(dir / "small" / "torusdata.txt"));
}
const std::string diskFullKept =
    "torusdata: cannot write torusdata.txt: No space left on device (the earlier file is kept)\n";

// torusdata.txt -> link1 -> ... -> target.txt, an earlier file, through `links` links in all.
std::string linkChain(const fs::path& dir, int links)
{
    writeFile(dir / "target.txt", earlier);
    std::string next = "target.txt";
    for (int i = links - 1; i > 0; --i) {
        const std::string name = "link" + std::to_string(i);
        fs::create_symlink(next, dir / name);
        next = name;
    }
    fs::create_symlink(next, dir / "torusdata.txt");
    return "";
}

// Sets a file's or folder's inode flags (chattr); false where the file system has none.
bool setFlags(const fs::path& path, unsigned flags)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return set;
}

unsigned flagsOf(const fs::path& path)
{
    unsigned flags = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    ::close(fd);
    return flags;
}

// Notes which file stands at `path`, for sameFile to tell whether it was written in place.
void noteFile(const fs::path& dir, const fs::path& path)
{
    std::ofstream(dir / "inode") << statusOf(path).st_ino;
}
bool sameFile(const fs::path& dir, const fs::path& path)
{
    ino_t noted = 0;
    std::ifstream(dir / "inode") >> noted;
    return noted == statusOf(path).st_ino;
}

std::string needsRoot() { return ::geteuid() == 0 ? "" : "the case needs root to set owners"; }

const std::string workedExampleScene = slurp(E2E_DIR "/worked-example.wrl");

// Processes that a case starts beside the program (holders of its file, a running copy of
// a program), ended with the case.
std::vector<pid_t> helpers;

// A helper's file, named before it is started: the helper calls only what is safe after a fork.
std::string helperFile;
std::string helperMark;  // a file the helper makes to say that something happened
int helperHeld = -1;     // the helper's descriptor of helperFile

// Starts `body` in a child process, which writes a byte to the descriptor it is given once
// ready; its process id, or -1 where it did not get ready.
pid_t startHelper(void (*body)(int ready))
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        body(ready[1]);
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (pid > 0)
        helpers.push_back(pid);
    return started ? pid : -1;
}

// Sends the last helper `signal` and waits for it to end; its exit status, or -1.
int endHelper(int signal)
{
    if (helpers.empty())
        return -1;
    const pid_t pid = helpers.back();
    helpers.pop_back();
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Holds a read lease on helperFile, as a file server does; told that an open for writing
// wants the file, it makes helperMark and lets the file go.
extern "C" void onLeaseBroken(int)
{
    ::close(::open(helperMark.c_str(), O_WRONLY | O_CREAT, 0644));
    ::fcntl(helperHeld, F_SETLEASE, F_UNLCK);
    ::close(helperHeld);
}
void holdReadLease(int ready)
{
    struct sigaction action {};
    action.sa_handler = onLeaseBroken;
    ::sigaction(SIGIO, &action, nullptr);
    helperHeld = ::open(helperFile.c_str(), O_RDONLY);
    if (helperHeld < 0 || ::fcntl(helperHeld, F_SETLEASE, F_RDLCK) != 0)
        ::_exit(1);
    if (::write(ready, "", 1) != 1)
        ::_exit(1);
    for (;;)
        ::pause();
}

// Holds helperFile open with `flags` until SIGUSR1, which `onSignal` answers.
void holdFile(int ready, int flags, void (*onSignal)(int))
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigaction(SIGUSR1, &action, nullptr);
    helperHeld = ::open(helperFile.c_str(), flags);
    if (helperHeld < 0)
        ::_exit(1);
    if (::write(ready, "", 1) != 1)
        ::_exit(1);
    for (;;)
        ::pause();
}

// Holds helperFile open for appending, as a log writer does; on SIGUSR1 it adds a line.
const std::string laterLine = "a line the holder adds later\r\n";
extern "C" void appendLaterLine(int)
{
    const bool added =
        ::write(helperHeld, laterLine.data(), laterLine.size()) == ssize_t(laterLine.size());
    ::_exit(added ? 0 : 1);
}
void holdForAppending(int ready) { holdFile(ready, O_WRONLY | O_APPEND, appendLaterLine); }

// Holds helperFile open to read, as a viewer does; on SIGUSR1 it copies what its descriptor
// reads there to helperMark.
extern "C" void copyWhatIsSeen(int)
{
    static char seen[1 << 17];  // more than any file of the cases
    const ssize_t size = ::pread(helperHeld, seen, sizeof seen, 0);
    const int mark = ::open(helperMark.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::_exit(size >= 0 && mark >= 0 && ::write(mark, seen, std::size_t(size)) == size ? 0 : 1);
}
void holdForReading(int ready) { holdFile(ready, O_RDONLY, copyWhatIsSeen); }

// A reading holder of an earlier file; why it cannot be had, or nothing.
std::string earlierFileHeldForReading(const fs::path& dir)
{
    writeFile(dir / "torusdata.txt", longerEarlier);
    noteFile(dir, dir / "torusdata.txt");
    helperFile = (dir / "torusdata.txt").string();
    helperMark = (dir / "seen").string();
    return startHelper(holdForReading) < 0 ? "cannot hold the file open" : "";
}

// nobody's own file (the test's, where it is not root), mode 0640, with a user attribute:
// nobody cannot see every attribute it may have (trusted.* ones), so it is not replaced.
std::string ownFileWithAnAttribute(const fs::path& dir)
{
    fs::permissions(dir, fs::perms(0777));
    writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0640));
    noteFile(dir, dir / "torusdata.txt");
    if (::setxattr((dir / "torusdata.txt").c_str(), "user.torusdata.note", "kept", 4, 0) != 0)
        return std::string("no user attributes here: ") + std::strerror(errno);
    if (::geteuid() == 0) {
        EXPECT_EQ(0, ::chown((dir / "torusdata.txt").c_str(), nobody, nobody));
    }
    return "";
}
void ownFileWithAnAttributeKept(const fs::path& dir)
{
    const struct stat status = statusOf(dir / "torusdata.txt");
    EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt")) << "replaced";
    EXPECT_EQ(::geteuid() == 0 ? nobody : ::geteuid(), status.st_uid);
    EXPECT_EQ(0640u, status.st_mode & 07777);
    EXPECT_EQ(1u, status.st_nlink);
    EXPECT_EQ("kept", attribute(dir / "torusdata.txt", "user.torusdata.note"));
}

// An earlier file of the writer's own, noted to tell whether it was replaced.
std::string earlierFileNoted(const fs::path& dir)
{
    writeFile(dir / "torusdata.txt", longerEarlier);
    noteFile(dir, dir / "torusdata.txt");
    return "";
}
void replacedNotWrittenIn(const fs::path& dir)
{
    EXPECT_FALSE(sameFile(dir, dir / "torusdata.txt")) << "written in place";
}

// A small disk at small/ where nobody's own earlier file must be kept.
std::string ownFileOnASmallDisk(const fs::path& dir, const std::string& data)
{
    if (std::string why = mountSmallDisk(dir / "small", "0777"); !why.empty())
        return why;
    writeFile(dir / "small" / "torusdata.txt", data);
    EXPECT_EQ(0, ::chown((dir / "small" / "torusdata.txt").c_str(), nobody, nobody));
    noteFile(dir, dir / "small" / "torusdata.txt");
    return "";
}

// A time an earlier file was last changed, long before any run (2020-01-01).
constexpr time_t earlierTime = 1577836800;

const std::string sizeLimitKept =
    "torusdata: cannot write torusdata.txt: File too large (the earlier file is kept)\n";

// Runs a copy of sleep at `path`; false where it did not start.
bool runProgramAt(const fs::path& path)
{
    fs::copy_file("/bin/sleep", path);
    fs::permissions(path, fs::perms(0755));
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(path.c_str(), "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    helpers.push_back(pid);
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    for (int waited = 0; waited < 500; ++waited) {
        std::error_code error;
        if (fs::read_symlink(exe, error) == path)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A relative folder path of 4,076 bytes: a file's path in it is shorter than the longest a
// path may have (4,095 bytes), but not the folder's path and a new file's 31-byte name.
const std::string deepFolder = [] {
    std::string path;
    for (int i = 0; i < 16; ++i)
        path += std::string(250, 'd') + "/";
    return path + std::string(60, 'e');
}();

// The folder `folder` in `dir`, opened by its components, made where missing: the whole
// path may be too long for the test's own calls.
int openDeep(const fs::path& dir, const std::string& folder)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    for (std::size_t at = 0; fd >= 0 && at < folder.size();) {
        const std::size_t end = std::min(folder.find('/', at), folder.size());
        const std::string part = folder.substr(at, end - at);
        ::mkdirat(fd, part.c_str(), 0755);
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        at = end + 1;
    }
    return fd;
}

// The names in the folder open at `folder`, but . and ..
std::vector<std::string> namesIn(int folder)
{
    std::vector<std::string> names;
    DIR* list = ::fdopendir(::dup(folder));
    while (const dirent* entry = list ? ::readdir(list) : nullptr)
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    if (list)
        ::closedir(list);
    std::sort(names.begin(), names.end());
    return names;
}

// What stands at torusdata.txt, and how the run must end: its status and message, the
// earlier file's bytes and attributes after, and no new names left in the folder.
struct OddTarget {
    const char* name;
    // Prepares the folder; returns why the case cannot run here, or "".
    std::string (*prepare)(const fs::path& dir);
    bool asNobody;  // run as nobody, where the test is root
    int status;
    std::string error;
    // What else must hold, beyond the status, the message, no junk and, after a success,
    // the new data under the name.
    void (*check)(const fs::path& dir);
    const char* answers = "4\n4\n2\n";
    const char* folder = ".";    // where the program runs
    bool userNamespace = false;  // as root of a namespace that maps nobody alone
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool withoutProc = false;  // with an empty /proc, where the new file needs a name
    int closed = -1;           // a standard descriptor closed
    rlim_t openFiles = RLIM_INFINITY;
    // torus2wrl writes the worked example's scene there, in place of torusdata's run.
    std::string torus2wrl = "";
    // An attacker's moves, made over and over until `stop` while runs are repeated for a few
    // seconds, each checked.
    void (*attack)(const fs::path& dir, const std::atomic<bool>& stop) = nullptr;
    FailedCall failing = {};
    bool withoutDev = false;  // with an empty /dev, as in a bare chroot
};

void PrintTo(const OddTarget& c, std::ostream* out) { *out << c.name; }

class OddTargets : public Replace, public ::testing::WithParamInterface<OddTarget> {
protected:
    void TearDown() override
    {
        // The folder's own mounts go before the folder.
        std::ifstream mounts("/proc/self/mounts");
        std::vector<std::string> under;
        for (std::string device, point, rest;
             mounts >> device >> point && std::getline(mounts, rest);)
            if (point.starts_with(dir.string() + "/"))
                under.push_back(point);
        for (auto it = under.rbegin(); it != under.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        setFlags(dir, 0);  // an append-only folder cannot be emptied
        std::error_code ignored;
        fs::permissions(dir, fs::perms(0755), ignored);
        while (!helpers.empty())
            endHelper(SIGKILL);
        Replace::TearDown();
    }
};

// An attacker's thread, stopped and joined however the case ends.
struct Attacker {
    std::atomic<bool> stop{false};
    std::thread thread;
    ~Attacker()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

TEST_P(OddTargets, EndAsAPlainOpenWouldOrBetter)
{
    const OddTarget& c = GetParam();
    if (c.withoutProc && sanitized)
        GTEST_SKIP() << needsProc;
    // UndefinedBehaviorSanitizer checks an object's type through a pipe of its own.
    if (c.openFiles != RLIM_INFINITY && sanitized)
        GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
    if (const std::string why = c.prepare(dir); !why.empty())
        GTEST_SKIP() << why;
    answer(c.answers);
    const auto before = leftovers(dir / c.folder);
    Launch launch{.fileSizeLimit = c.fileSizeLimit,
                  .unprivileged = c.asNobody,
                  .folder = c.folder,
                  .userNamespace = c.userNamespace,
                  .withoutProc = c.withoutProc,
                  .withoutDev = c.withoutDev,
                  .failing = c.failing,
                  .closed = c.closed,
                  .openFiles = c.openFiles};
    if (!c.torus2wrl.empty()) {
        launch.torus2wrl = true;
        launch.args = {E2E_DIR "/worked-example.txt", c.torus2wrl};
    }
    Attacker attacker;
    if (c.attack)
        attacker.thread = std::thread(c.attack, dir, std::cref(attacker.stop));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(c.attack ? 3 : 0);
    int runs = 0;
    do {
        const Outcome outcome = run(launch);
        ++runs;
        if (outcome.status == 122)
            GTEST_SKIP() << "no user namespace can be made here";
        if (outcome.status == 121)
            GTEST_SKIP() << "no mount namespace with an empty /proc or /dev can be made here";
        if (outcome.status == 120)
            GTEST_SKIP() << "no seccomp filter can be set here";
        EXPECT_EQ(c.status, outcome.status);
        EXPECT_EQ(c.error, outcome.error);
        EXPECT_EQ(before, leftovers(dir / c.folder));
        if (c.status == 0 && c.torus2wrl.empty()) {
            EXPECT_EQ(workedExampleFile, slurp(dir / c.folder / "torusdata.txt"));
        }
        if (c.check)
            c.check(dir);
    } while (!HasFailure() && std::chrono::steady_clock::now() < until);
    RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(
    Program, OddTargets,
    ::testing::Values(
        // A folder that refuses new files: the file is written directly, truncated first.
        OddTarget{"InPlaceLongerEarlierFile",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0666));
                      fs::permissions(dir, fs::perms(0555));
                      return std::string();
                  },
                  true, 0, "", nullptr},
        OddTarget{"InPlaceDiskFullSaysTheDataIsLost",
                  [](const fs::path& dir) {
                      if (std::string why = mountSmallDisk(dir / "small", "0555"); !why.empty())
                          return why;
                      writeFile(dir / "small" / "torusdata.txt", longerEarlier, fs::perms(0666));
                      return std::string();
                  },
                  true, 255,
                  "torusdata: cannot write torusdata.txt: No space left on device (written in "
                  "place: the earlier data is lost)\n",
                  [](const fs::path& dir) {
                      EXPECT_TRUE(slurp(dir / "small" / "torusdata.txt").starts_with("cross"));
                  },
                  "3000\n3000\n5\n", "small"},
        // The same without root or a mount: a file-size limit stops the write at 1000 bytes.
        OddTarget{"InPlaceSizeLimitSaysTheDataIsLost",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0666));
                      // Where nobody's run tells its error, made before the folder refuses files.
                      writeFile(dir / "stderr", "", fs::perms(0666));
                      fs::permissions(dir, fs::perms(0555));
                      return std::string();
                  },
                  true, 255,
                  "torusdata: cannot write torusdata.txt: File too large (written in place: the "
                  "earlier data is lost)\n",
                  [](const fs::path& dir) {
                      EXPECT_EQ(slurp(E2E_DIR "/defaults.txt").substr(0, 1000),
                                slurp(dir / "torusdata.txt"));
                  },
                  "24\n24\n5\n", ".", false, 1000},
        OddTarget{"DiskFullKeepsTheEarlierFile", earlierFileOnASmallDisk, false, 255, diskFullKept,
                  earlierFileOnASmallDiskKept, "3000\n3000\n5\n", "small"},
        OddTarget{"LinkLoop",
                  [](const fs::path& dir) {
                      fs::create_symlink("b", dir / "torusdata.txt");
                      fs::create_symlink("a", dir / "b");
                      fs::create_symlink("torusdata.txt", dir / "a");
                      return std::string();
                  },
                  false, 255,
                  "torusdata: cannot write torusdata.txt: Too many levels of symbolic links\n",
                  [](const fs::path& dir) {
                      EXPECT_EQ("b", fs::read_symlink(dir / "torusdata.txt"));
                      EXPECT_EQ("a", fs::read_symlink(dir / "b"));
                      EXPECT_EQ("torusdata.txt", fs::read_symlink(dir / "a"));
                  }},
        // The system follows 40 links and no more.
        OddTarget{"ChainOf41Links", [](const fs::path& dir) { return linkChain(dir, 41); }, false,
                  255, "torusdata: cannot write torusdata.txt: Too many levels of symbolic links\n",
                  [](const fs::path& dir) {
                      EXPECT_EQ(earlier, slurp(dir / "target.txt"));
                      EXPECT_TRUE(fs::is_symlink(dir / "torusdata.txt"));
                  }},
        OddTarget{"ChainOf40Links", [](const fs::path& dir) { return linkChain(dir, 40); }, false,
                  0, "",
                  [](const fs::path& dir) {
                      EXPECT_EQ(workedExampleFile, slurp(dir / "target.txt"));
                      EXPECT_TRUE(fs::is_symlink(dir / "link39"));
                  }},
        OddTarget{"DanglingLinkMakesItsTarget",
                  [](const fs::path& dir) {
                      fs::create_symlink("made.txt", dir / "torusdata.txt");
                      return std::string();
                  },
                  false, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_EQ("made.txt", fs::read_symlink(dir / "torusdata.txt"));
                      EXPECT_EQ(workedExampleFile, slurp(dir / "made.txt"));
                  }},
        // A read-only file is how people protect one; root may write it, as it may open it.
        OddTarget{"ReadOnlyRefusedToItsOwner",
                  [](const fs::path& dir) {
                      fs::permissions(dir, fs::perms(0777));
                      writeFile(dir / "torusdata.txt", earlier, fs::perms(0444));
                      if (::geteuid() == 0) {
                          EXPECT_EQ(0, ::chown((dir / "torusdata.txt").c_str(), nobody, nobody));
                      }
                      return std::string();
                  },
                  true, 255, "torusdata: cannot write torusdata.txt: Permission denied\n",
                  [](const fs::path& dir) {
                      EXPECT_EQ(earlier, slurp(dir / "torusdata.txt"));
                      EXPECT_EQ(0444u, statusOf(dir / "torusdata.txt").st_mode & 07777);
                  }},
        OddTarget{"ReadOnlyWrittenByRoot",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", earlier, fs::perms(0444));
                      return needsRoot();
                  },
                  false, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_EQ(0444u, statusOf(dir / "torusdata.txt").st_mode & 07777);
                  }},
        // What a new file would not carry, the earlier one keeps: it is written in place.
        OddTarget{"AclKept",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0640));
                      const std::string acl = accessAcl();
                      if (::setxattr((dir / "torusdata.txt").c_str(), "system.posix_acl_access",
                                     acl.data(), acl.size(), 0) != 0)
                          return std::string("no ACLs here: ") + std::strerror(errno);
                      return std::string();
                  },
                  false, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_EQ(accessAcl(),
                                attribute(dir / "torusdata.txt", "system.posix_acl_access"));
                      EXPECT_EQ(0660u, statusOf(dir / "torusdata.txt").st_mode & 07777)
                          << "the group's bits are the ACL's mask";
                  }},
        OddTarget{"UserAttributeKept",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", longerEarlier);
                      if (::setxattr((dir / "torusdata.txt").c_str(), "user.torusdata.note", "kept",
                                     4, 0) != 0)
                          return std::string("no user attributes here: ") + std::strerror(errno);
                      return std::string();
                  },
                  false, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_EQ("kept", attribute(dir / "torusdata.txt", "user.torusdata.note"));
                  }},
        OddTarget{"HardLinksSeeTheNewData",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", longerEarlier);
                      fs::create_hard_link(dir / "torusdata.txt", dir / "other.txt");
                      noteFile(dir, dir / "other.txt");
                      return std::string();
                  },
                  false, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_EQ(workedExampleFile, slurp(dir / "other.txt"));
                      EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                      EXPECT_EQ(2u, statusOf(dir / "torusdata.txt").st_nlink);
                  }},
        // The new data is complete before it is copied over the earlier data: a failure
        // before then leaves both names as they were.
        OddTarget{"HardLinksKeepTheEarlierDataWhenTheWriteFails",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", longerEarlier);
                      fs::create_hard_link(dir / "torusdata.txt", dir / "other.txt");
                      return std::string();
                  },
                  false, 255, sizeLimitKept,
                  [](const fs::path& dir) {
                      EXPECT_EQ(longerEarlier, slurp(dir / "torusdata.txt"));
                      EXPECT_EQ(longerEarlier, slurp(dir / "other.txt"));
                      EXPECT_EQ(2u, statusOf(dir / "torusdata.txt").st_nlink);
                  },
                  "24\n24\n5\n", ".", false, 1000},
        OddTarget{"OwnerAndGroupKeptByRoot",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", earlier, fs::perms(0640));
                      if (::geteuid() == 0) {
                          EXPECT_EQ(0, ::chown((dir / "torusdata.txt").c_str(), nobody, nobody));
                      }
                      return needsRoot();
                  },
                  false, 0, "",
                  [](const fs::path& dir) {
                      const struct stat status = statusOf(dir / "torusdata.txt");
                      EXPECT_EQ(nobody, status.st_uid);
                      EXPECT_EQ(nobody, status.st_gid);
                      EXPECT_EQ(0640u, status.st_mode & 07777);
                  }},
        // Root writes another's set-id program as any write does, its bits kept: a new file
        // would hand them to a file of root's making.
        OddTarget{"AnotherOwnersSetIdFileWrittenInPlaceByRoot",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", earlier);
                      if (::geteuid() == 0) {
                          EXPECT_EQ(0, ::chown((dir / "torusdata.txt").c_str(), nobody, nobody));
                          EXPECT_EQ(0, ::chmod((dir / "torusdata.txt").c_str(), 06755));
                      }
                      noteFile(dir, dir / "torusdata.txt");
                      return needsRoot();
                  },
                  false, 0, "",
                  [](const fs::path& dir) {
                      const struct stat status = statusOf(dir / "torusdata.txt");
                      EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                      EXPECT_EQ(nobody, status.st_uid);
                      EXPECT_EQ(06755u, status.st_mode & 07777);
                  }},
        // A file the user may write but not own: a new file could not be made its owner's.
        OddTarget{"AnotherOwnersFileWrittenInPlace",
                  [](const fs::path& dir) {
                      fs::permissions(dir, fs::perms(0777));
                      writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0666));
                      return needsRoot();
                  },
                  true, 0, "",
                  [](const fs::path& dir) {
                      const struct stat status = statusOf(dir / "torusdata.txt");
                      EXPECT_EQ(0u, status.st_uid);
                      EXPECT_EQ(0666u, status.st_mode & 07777);
                  }},
        // A file bound over the name (a container's -v file:file) cannot be renamed over.
        OddTarget{
            "BindMountedFileWrittenThrough",
            [](const fs::path& dir) { return bindMount(dir, "source.txt", "torusdata.txt"); },
            false, 0, "",
            [](const fs::path& dir) { EXPECT_EQ(workedExampleFile, slurp(dir / "source.txt")); }},
        // ... also where its folder is on a read-only file system (a container's --read-only
        // root): no new file can be made beside it, and it is written directly.
        OddTarget{.name = "BindMountedFileInAReadOnlyFolder",
                  .prepare =
                      [](const fs::path& dir) {
                          if (std::string why = mountSmallDisk(dir / "ro", "0755"); !why.empty())
                              return why;
                          if (std::string why = bindMount(dir, "source.txt", "ro/torusdata.txt");
                              !why.empty())
                              return why;
                          if (::mount(nullptr, (dir / "ro").c_str(), nullptr,
                                      MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                              return std::string("cannot make a mount read-only here: ") +
                                     std::strerror(errno);
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(workedExampleFile, slurp(dir / "source.txt"));
                      },
                  .answers = "4\n4\n2\n",
                  .folder = "ro"},
        // Rootless containers map one user: a file of a group they do not map cannot be
        // given to a new file.
        OddTarget{"UnmappedGroupInAUserNamespace",
                  [](const fs::path& dir) {
                      fs::permissions(dir, fs::perms(0777));
                      writeFile(dir / "torusdata.txt", longerEarlier);
                      if (::geteuid() == 0) {
                          EXPECT_EQ(0, ::chown((dir / "torusdata.txt").c_str(), nobody, 0));
                      }
                      noteFile(dir, dir / "torusdata.txt");
                      return needsRoot();
                  },
                  true, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                      EXPECT_EQ(0u, statusOf(dir / "torusdata.txt").st_gid);
                  },
                  "4\n4\n2\n", ".", true},
        // An append-only folder lets a file be made but not renamed over the earlier one.
        OddTarget{"AppendOnlyFolder",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", longerEarlier);
                      if (::geteuid() != 0 || !setFlags(dir, FS_APPEND_FL))
                          return std::string("no append-only folders here (needs root)");
                      return std::string();
                  },
                  false, 0, "", nullptr},
        // A default ACL given to the folder after the file was made would widen a new one.
        OddTarget{"FolderDefaultAclNotGivenToTheFile",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0640));
                      noteFile(dir, dir / "torusdata.txt");
                      std::string acl = accessAcl();
                      if (::setxattr(dir.c_str(), "system.posix_acl_default", acl.data(),
                                     acl.size(), 0) != 0)
                          return std::string("no ACLs here: ") + std::strerror(errno);
                      return std::string();
                  },
                  false, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_EQ("(none)",
                                attribute(dir / "torusdata.txt", "system.posix_acl_access"));
                      EXPECT_EQ(0640u, statusOf(dir / "torusdata.txt").st_mode & 07777);
                  }},
        // Inode flags (chattr +d here) are the file's own; a new file would not carry them.
        OddTarget{"InodeFlagsKept",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", longerEarlier);
                      noteFile(dir, dir / "torusdata.txt");
                      if (!setFlags(dir / "torusdata.txt",
                                    flagsOf(dir / "torusdata.txt") | FS_NODUMP_FL))
                          return std::string("no inode flags here");
                      return std::string();
                  },
                  false, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                      EXPECT_NE(0u, flagsOf(dir / "torusdata.txt") & FS_NODUMP_FL);
                  }},
        // Names a killed run of this or an earlier version may have left: left alone, and
        // none in the way.
        OddTarget{"StaleTemporaryNames",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", earlier);
                      for (int i = 0; i < 100; ++i) {
                          char name[64];
                          std::snprintf(name, sizeof name, ".torusdata-%016x.tmp", i);
                          writeFile(dir / name, "stale");
                          writeFile(dir / ("torusdata.txt.1-" + std::to_string(i) + ".tmp"),
                                    "stale");
                      }
                      return std::string();
                  },
                  false, 0, "", nullptr},
        // Without /proc an unnamed file cannot be given a name: a named one stands in.
        OddTarget{"NamedNewFileWithoutProc",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", longerEarlier, fs::perms(0640));
                      noteFile(dir, dir / "torusdata.txt");
                      return std::string(::geteuid() == 0 ? "" : "hiding /proc needs root");
                  },
                  false, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_FALSE(sameFile(dir, dir / "torusdata.txt")) << "written in place";
                      EXPECT_EQ(0640u, statusOf(dir / "torusdata.txt").st_mode & 07777);
                  },
                  "4\n4\n2\n", ".", false, RLIM_INFINITY, true},
        // The same, where the disk fills: the named new file goes, the earlier file stays.
        OddTarget{"NamedNewFileWithoutProcDiskFull", earlierFileOnASmallDisk, false, 255,
                  diskFullKept, earlierFileOnASmallDiskKept, "3000\n3000\n5\n", "small", false,
                  RLIM_INFINITY, true},
        // ... and where the folder's path and the new file's name are too long for one path
        // (a disk filled but for the earlier file): it is removed from the folder all the same.
        OddTarget{"NamedNewFileWithoutProcInADeepFolder",
                  [](const fs::path& dir) {
                      if (std::string why = mountSmallDisk(dir / "small", "0755"); !why.empty())
                          return why;
                      const int folder = openDeep(dir / "small", deepFolder);
                      const int file = ::openat(folder, "x", O_WRONLY | O_CREAT, 0644);
                      const bool written =
                          file >= 0 &&
                          ::write(file, earlier.data(), earlier.size()) == ssize_t(earlier.size());
                      ::close(file);
                      ::close(folder);
                      if (!written)
                          return std::string("cannot make a deep folder here");
                      std::ofstream filler(dir / "small" / "filler", std::ios::binary);
                      const std::string block(4096, 'f');
                      while (filler.write(block.data(), block.size()).flush())
                          ;
                      return std::string();
                  },
                  false, 1,
                  "torus2wrl: cannot write small/" + deepFolder +
                      "/x: No space left on device (the earlier file is kept)\n",
                  [](const fs::path& dir) {
                      const int folder = openDeep(dir / "small", deepFolder);
                      EXPECT_EQ(std::vector<std::string>{"x"}, namesIn(folder));
                      char kept[64] = {};
                      const int file = ::openat(folder, "x", O_RDONLY);
                      EXPECT_EQ(ssize_t(earlier.size()), ::read(file, kept, sizeof kept));
                      EXPECT_EQ(earlier, kept);
                      ::close(file);
                      ::close(folder);
                  },
                  "", ".", false, RLIM_INFINITY, true, -1, RLIM_INFINITY,
                  "small/" + deepFolder + "/x"},
        // A user who controls a folder on the way to root's file swaps it, again and again,
        // with a link to a folder of root's: root's file must stay root's, never take the
        // user's owner or mode, and hold the earlier data or the new.
        OddTarget{
            "FolderSwappedWithALinkMeanwhile",
            [](const fs::path& dir) {
                if (::geteuid() != 0)
                    return std::string("the case needs root to own a folder of its own");
                fs::create_directories(dir / "user" / "d");
                fs::create_directory(dir / "root");
                writeFile(dir / "user" / "d" / "profile", earlier, fs::perms(0666));
                writeFile(dir / "root" / "profile", earlier, fs::perms(0644));
                fs::create_symlink("../root", dir / "user" / "swap");
                for (const fs::path& path : {dir / "user", dir / "user" / "d",
                                             dir / "user" / "d" / "profile", dir / "user" / "swap"})
                    EXPECT_EQ(0, ::lchown(path.c_str(), nobody, nobody));
                const std::string a = (dir / "user" / "d").string();
                const std::string b = (dir / "user" / "swap").string();
                if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0 ||
                    ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
                    return std::string("no RENAME_EXCHANGE here: ") + std::strerror(errno);
                return std::string();
            },
            false, 0, "",
            [](const fs::path& dir) {
                const struct stat status = statusOf(dir / "root" / "profile");
                EXPECT_EQ(0u, status.st_uid);
                EXPECT_EQ(0u, status.st_gid);
                EXPECT_EQ(0644u, status.st_mode & 07777);
                const std::string data = slurp(dir / "root" / "profile");
                EXPECT_TRUE(data == earlier || data == workedExampleScene) << data;
                EXPECT_EQ(std::vector<std::string>{}, leftoversIn(dir / "root"));
            },
            "", ".", false, RLIM_INFINITY, false, -1, RLIM_INFINITY, "user/d/profile",
            [](const fs::path& dir, const std::atomic<bool>& stop) {
                const std::string a = (dir / "user" / "d").string();
                const std::string b = (dir / "user" / "swap").string();
                while (!stop)
                    ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
            }},
        // A program running from the file: refused as fopen refuses it, even to root.
        OddTarget{"RunningProgramRefused",
                  [](const fs::path& dir) {
                      if (!runProgramAt(dir / "torusdata.txt"))
                          return std::string("cannot run a copy of /bin/sleep here");
                      return std::string();
                  },
                  false, 255, "torusdata: cannot write torusdata.txt: Text file busy\n",
                  [](const fs::path& dir) {
                      EXPECT_EQ(slurp("/bin/sleep"), slurp(dir / "torusdata.txt"));
                      EXPECT_EQ(-1, endHelper(SIGKILL));
                  }},
        // A file server's read lease is broken (the server told) as an open for writing
        // breaks it.
        OddTarget{"ReadLeaseBroken",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", longerEarlier);
                      helperFile = (dir / "torusdata.txt").string();
                      helperMark = (dir / "lease-broken").string();
                      if (startHelper(holdReadLease) < 0)
                          return std::string("no read lease can be taken here");
                      return std::string();
                  },
                  false, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_TRUE(fs::exists(dir / "lease-broken")) << "the holder was not told";
                  }},
        // A process that holds the file open to append goes on appending to it.
        OddTarget{"AppendingHolderKeepsItsLines",
                  [](const fs::path& dir) {
                      writeFile(dir / "torusdata.txt", longerEarlier);
                      helperFile = (dir / "torusdata.txt").string();
                      if (startHelper(holdForAppending) < 0)
                          return std::string("cannot hold the file open");
                      return std::string();
                  },
                  false, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_EQ(0, endHelper(SIGUSR1));
                      EXPECT_EQ(workedExampleFile + laterLine, slurp(dir / "torusdata.txt"));
                  }},
        // A process that holds the file open to read sees the new data through its
        // descriptor, and where the write fails, the earlier data, whole.
        OddTarget{"ReadingHolderSeesTheNewData", earlierFileHeldForReading, false, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_EQ(0, endHelper(SIGUSR1));
                      EXPECT_EQ(workedExampleFile, slurp(dir / "seen"));
                      EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                  }},
        OddTarget{"ReadingHolderSeesTheEarlierDataWhenTheWriteFails", earlierFileHeldForReading,
                  false, 255, sizeLimitKept,
                  [](const fs::path& dir) {
                      EXPECT_EQ(0, endHelper(SIGUSR1));
                      EXPECT_EQ(longerEarlier, slurp(dir / "seen"));
                      EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                  },
                  "24\n24\n5\n", ".", false, 1000},
        // The source of a bind mount shows the new data at the mount too.
        OddTarget{
            "BindMountSourceSeesTheNewData",
            [](const fs::path& dir) { return bindMount(dir, "torusdata.txt", "mounted.txt"); },
            false, 0, "",
            [](const fs::path& dir) { EXPECT_EQ(workedExampleFile, slurp(dir / "mounted.txt")); }},
        // Attributes in the trusted namespace, which only root may list, are the file's own:
        // their owner, who cannot see them, writes the file in place.
        OddTarget{"TrustedAttributeKeptForItsOwner",
                  [](const fs::path& dir) {
                      fs::permissions(dir, fs::perms(0777));
                      writeFile(dir / "torusdata.txt", longerEarlier);
                      noteFile(dir, dir / "torusdata.txt");
                      if (::geteuid() != 0)
                          return std::string("setting a trusted attribute needs root");
                      EXPECT_EQ(0, ::chown((dir / "torusdata.txt").c_str(), nobody, nobody));
                      if (::setxattr((dir / "torusdata.txt").c_str(), "trusted.torusdata", "kept",
                                     4, 0) != 0)
                          return std::string("no trusted attributes here: ") + std::strerror(errno);
                      return std::string();
                  },
                  true, 0, "",
                  [](const fs::path& dir) {
                      EXPECT_EQ("kept", attribute(dir / "torusdata.txt", "trusted.torusdata"));
                      EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                  }},
        // Any user but root writes their own file so (ext4, tmpfs): the new data is complete
        // beside it before it is copied over the earlier data, and the file stays itself.
        OddTarget{"OwnFileKeepsItselfForItsOwner", ownFileWithAnAttribute, true, 0, "",
                  ownFileWithAnAttributeKept},
        OddTarget{"OwnFileSizeLimitKeepsItForItsOwner", ownFileWithAnAttribute, true, 255,
                  sizeLimitKept,
                  [](const fs::path& dir) {
                      EXPECT_EQ(longerEarlier, slurp(dir / "torusdata.txt"));
                      ownFileWithAnAttributeKept(dir);
                  },
                  "24\n24\n5\n", ".", false, 1000},
        OddTarget{"OwnFileOnAFullDiskKeptForItsOwner",
                  [](const fs::path& dir) { return ownFileOnASmallDisk(dir, longerEarlier); },
                  true, 255, diskFullKept,
                  [](const fs::path& dir) {
                      earlierFileOnASmallDiskKept(dir);
                      EXPECT_TRUE(sameFile(dir, dir / "small" / "torusdata.txt"));
                  },
                  "3000\n3000\n5\n", "small"},
        // 45 kB of new data fit on the 64 kB disk, but not twice: the room is reserved in the
        // earlier file before its data is touched, so the run fails with it kept.
        OddTarget{"NoRoomForBothFilesKeepsTheEarlierOne",
                  [](const fs::path& dir) {
                      std::string why = ownFileOnASmallDisk(dir, earlier);
                      const struct timespec times[2] = {{earlierTime, 0}, {earlierTime, 0}};
                      EXPECT_EQ(0, ::utimensat(AT_FDCWD, (dir / "small" / "torusdata.txt").c_str(),
                                               times, 0));
                      return why;
                  },
                  true, 255, diskFullKept,
                  [](const fs::path& dir) {
                      EXPECT_EQ(earlier, slurp(dir / "small" / "torusdata.txt"));
                      EXPECT_TRUE(sameFile(dir, dir / "small" / "torusdata.txt"));
                      // Nor marked changed: the room the reservation took is given back.
                      const struct stat status = statusOf(dir / "small" / "torusdata.txt");
                      EXPECT_EQ(earlierTime, status.st_mtim.tv_sec);
                      EXPECT_GE(4096, status.st_blocks * 512) << "the room reserved is kept";
                  },
                  "520\n520\n5\n", "small"},
        // Where the file system has no unnamed files, the new file's name is removed as soon
        // as it is made.
        OddTarget{.name = "OwnFileOnAFullDiskKeptWithoutUnnamedFiles",
                  .prepare = [](const fs::path& dir) { return ownFileOnASmallDisk(dir, longerEarlier); },
                  .asNobody = true,
                  .status = 255,
                  .error = diskFullKept,
                  .check =
                      [](const fs::path& dir) {
                          earlierFileOnASmallDiskKept(dir);
                          EXPECT_TRUE(sameFile(dir, dir / "small" / "torusdata.txt"));
                      },
                  .answers = "3000\n3000\n5\n",
                  .folder = "small",
                  .failing = noUnnamedFiles},
        // ... but not in an append-only folder, which would keep it: written directly there.
        OddTarget{.name = "AppendOnlyFolderWithoutUnnamedFiles",
                  .prepare =
                      [](const fs::path& dir) {
                          writeFile(dir / "torusdata.txt", longerEarlier);
                          noteFile(dir, dir / "torusdata.txt");
                          if (::geteuid() != 0 || !setFlags(dir, FS_APPEND_FL))
                              return std::string("no append-only folders here (needs root)");
                          return std::string();
                      },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt"));
                      },
                  .failing = noUnnamedFiles},
        // A copy that fails before it has written anything (a disk error on its first call)
        // leaves the earlier data as it was, and says so.
        OddTarget{.name = "CopyFailingAtOnceKeepsTheEarlierData",
                  .prepare =
                      [](const fs::path& dir) {
                          std::string why = ownFileWithAnAttribute(dir);
                          const struct timespec times[2] = {{earlierTime, 0}, {earlierTime, 0}};
                          EXPECT_EQ(0, ::utimensat(AT_FDCWD, (dir / "torusdata.txt").c_str(),
                                                   times, 0));
                          return why;
                      },
                  .asNobody = true,
                  .status = 255,
                  .error = "torusdata: cannot write torusdata.txt: Input/output error (the "
                           "earlier file is kept)\n",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(longerEarlier, slurp(dir / "torusdata.txt"));
                          ownFileWithAnAttributeKept(dir);
                          // Nor marked changed, nor holding the room reserved for the copy.
                          const struct stat status = statusOf(dir / "torusdata.txt");
                          EXPECT_EQ(earlierTime, status.st_mtim.tv_sec);
                          EXPECT_GE(std::int64_t(longerEarlier.size()) + 4096,
                                    std::int64_t(status.st_blocks) * 512);
                      },
                  .answers = "1000\n1000\n5\n",
                  .failing = {SYS_copy_file_range, 0, EIO}},
        // A file system whose copy call copies nothing (a count of 0, as some FUSE and CIFS
        // ones give): the data goes through the program instead.
        OddTarget{.name = "CopyOfNothingGoesThroughTheProgram",
                  .prepare = ownFileWithAnAttribute,
                  .asNobody = true,
                  .status = 0,
                  .error = "",
                  .check = ownFileWithAnAttributeKept,
                  .failing = {SYS_copy_file_range, 0, 0}},
        // Too few descriptors for a new file beside it: written directly, as fopen would.
        OddTarget{"OwnFileWithTooFewDescriptorsWrittenDirectly", ownFileWithAnAttribute, true, 0,
                  "", ownFileWithAnAttributeKept, "4\n4\n2\n", ".", false, RLIM_INFINITY, false,
                  -1, 5},
        // ... and the same for an earlier file that a new one would replace.
        OddTarget{.name = "EarlierFileWithTooFewDescriptorsWrittenDirectly",
                  .prepare = earlierFileNoted,
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check = [](const fs::path& dir) { EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt")); },
                  .openFiles = 5},
        // Standard output or error closed (>&-, 2>&-): no file the program opens is taken for
        // it, and the earlier file is replaced as with both open.
        OddTarget{"StandardOutputClosed", earlierFileNoted, false, 0, "", replacedNotWrittenIn,
                  "4\n4\n2\n", ".", false, RLIM_INFINITY, false, 1},
        OddTarget{"StandardErrorClosed", earlierFileNoted, false, 0, "", replacedNotWrittenIn,
                  "4\n4\n2\n", ".", false, RLIM_INFINITY, false, 2},
        // One descriptor to spare, and nothing to keep: the file is made as fopen makes it.
        OddTarget{"OneDescriptorToSpare", [](const fs::path&) { return std::string(); }, false, 0,
                  "", nullptr, "4\n4\n2\n", ".", false, RLIM_INFINITY, false, -1, 4},
        // Where there is no /dev (a bare chroot), standard output closed still takes no file.
        OddTarget{.name = "StandardOutputClosedWithoutDev",
                  .prepare = [](const fs::path& dir) {
                      std::string why = earlierFileNoted(dir);
                      return ::geteuid() == 0 ? why : "hiding /dev needs root";
                  },
                  .asNobody = false,
                  .status = 0,
                  .error = "",
                  .check = replacedNotWrittenIn,
                  .closed = 1,
                  .withoutDev = true},
        // The name of a closed stream fails to open as fopen finds it: closed.
        OddTarget{.name = "DevStdoutWithStandardOutputClosed",
                  .prepare = [](const fs::path&) { return std::string(); },
                  .asNobody = false,
                  .status = 1,
                  .error = "torus2wrl: cannot write /dev/stdout: No such file or directory\n",
                  .check = nullptr,
                  .closed = 1,
                  .torus2wrl = "/dev/stdout"},
        OddTarget{.name = "DevFd1WithStandardOutputClosed",
                  .prepare = [](const fs::path&) { return std::string(); },
                  .asNobody = false,
                  .status = 1,
                  .error = "torus2wrl: cannot write /dev/fd/1: No such file or directory\n",
                  .check = nullptr,
                  .closed = 1,
                  .torus2wrl = "/dev/fd/1"},
        OddTarget{.name = "ProcSelfFd1WithStandardOutputClosedWithoutDev",
                  .prepare = [](const fs::path&) {
                      return std::string(::geteuid() == 0 ? "" : "hiding /dev needs root");
                  },
                  .asNobody = false,
                  .status = 1,
                  .error = "torus2wrl: cannot write /proc/self/fd/1: No such file or directory\n",
                  .check = nullptr,
                  .closed = 1,
                  .torus2wrl = "/proc/self/fd/1",
                  .withoutDev = true},
        // A writer who may not put a reservation's time back (another owner's file) says only
        // that the data is kept.
        OddTarget{.name = "NoRoomForBothAnotherOwnersFileKeepsItsData",
                  .prepare =
                      [](const fs::path& dir) {
                          if (std::string why = mountSmallDisk(dir / "small", "0777"); !why.empty())
                              return why;
                          writeFile(dir / "small" / "torusdata.txt", earlier, fs::perms(0666));
                          const struct timespec times[2] = {{earlierTime, 0}, {earlierTime, 0}};
                          EXPECT_EQ(0, ::utimensat(AT_FDCWD,
                                                   (dir / "small" / "torusdata.txt").c_str(),
                                                   times, 0));
                          noteFile(dir, dir / "small" / "torusdata.txt");
                          return std::string();
                      },
                  .asNobody = true,
                  .status = 255,
                  .error = "torusdata: cannot write torusdata.txt: No space left on device (the "
                           "earlier data is kept)\n",
                  .check =
                      [](const fs::path& dir) {
                          EXPECT_EQ(earlier, slurp(dir / "small" / "torusdata.txt"));
                          EXPECT_TRUE(sameFile(dir, dir / "small" / "torusdata.txt"));
                          EXPECT_GE(4096, statusOf(dir / "small" / "torusdata.txt").st_blocks *
                                              512)
                              << "the room reserved is kept";
                      },
                  .answers = "520\n520\n5\n",
                  .folder = "small"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file mounted from another file system, between which and the folder the system copies
// nothing itself: the complete data goes through the program, block by block, and arrives
// whole, as a new file elsewhere has it (that file made without any copy).
class MountedFromElsewhere : public Replace {
protected:
    // The earlier file, on a tmpfs at other/, bound over the name; why it cannot be, or "".
    std::string mountEarlierFile()
    {
        if (::geteuid() != 0)
            return "mounting needs root";
        fs::create_directory(dir / "other");
        if (::mount("tmpfs", (dir / "other").c_str(), "tmpfs", 0, "size=8m") != 0)
            return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        writeFile(dir / "other" / "torusdata.txt", longerEarlier);
        writeFile(dir / "torusdata.txt", "");
        EXPECT_EQ(0, ::mount((dir / "other" / "torusdata.txt").c_str(),
                             (dir / "torusdata.txt").c_str(), nullptr, MS_BIND, nullptr));
        answer("20000\n20000\n5\n");  // 1.8 MB, more than one block of the copy
        return "";
    }

    void TearDown() override
    {
        ::umount2((dir / "torusdata.txt").c_str(), MNT_DETACH);
        ::umount2((dir / "other").c_str(), MNT_DETACH);
        Replace::TearDown();
    }
};

TEST_F(MountedFromElsewhere, CopiedWholeThroughTheProgram)
{
    if (const std::string why = mountEarlierFile(); !why.empty())
        GTEST_SKIP() << why;
    fs::create_directory(dir / "new");
    const Outcome made = run({.folder = "new"});
    const Outcome outcome = run();
    EXPECT_EQ(0, made.status) << made.error;
    EXPECT_EQ(0, outcome.status) << outcome.error;
    const std::string expected = slurp(dir / "new" / "torusdata.txt");
    EXPECT_GT(expected.size(), std::size_t{1} << 20);
    EXPECT_TRUE(slurp(dir / "other" / "torusdata.txt") == expected) << "not the new data";
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// The same, its copy failing part-way (a disk error on the write after the first block): the
// earlier data is written over in part, and the message says so.
TEST_F(MountedFromElsewhere, FailingPartWaySaysTheEarlierDataIsLost)
{
    if (const std::string why = mountEarlierFile(); !why.empty())
        GTEST_SKIP() << why;
    // The first write is of one whole block (2^20 bytes, none of the low 20 bits); the next,
    // of the rest, is failed.
    const Outcome outcome = run({.failing = {SYS_pwrite64, (1u << 20) - 1, EIO}});
    if (outcome.status == 120)
        GTEST_SKIP() << "no seccomp filter can be set here";
    EXPECT_EQ(255, outcome.status);
    EXPECT_EQ("torusdata: cannot write torusdata.txt: Input/output error (written in place: the "
              "earlier data is lost)\n",
              outcome.error);
    EXPECT_NE(longerEarlier,
              slurp(dir / "other" / "torusdata.txt").substr(0, longerEarlier.size()));
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// Linux's fs.protected_symlinks refuses to follow a link in a sticky world-writable folder
// owned by neither the folder's owner nor the one following. The program resolves its path
// through the system, so it must end as the system's own O_PATH open reports, whatever the
// setting. (Checked both ways by hand, with the setting 0 and 1.)
TEST_F(Replace, ProtectedSymlinksAsTheSystemHasThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the links and folders of other owners need root";
    fs::permissions(dir, fs::perms(01777));
    writeFile(dir / "target.txt", earlier, fs::perms(0666));
    fs::create_symlink("target.txt", dir / "torusdata.txt");
    const uid_t linkOwner = 1;  // daemon: neither root, who owns the folder, nor nobody
    ASSERT_EQ(0, ::lchown((dir / "torusdata.txt").c_str(), linkOwner, linkOwner));

    const pid_t probe = ::fork();
    if (probe == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(255);
        const int fd = ::open((dir / "torusdata.txt").c_str(), O_PATH);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    ::waitpid(probe, &status, 0);
    const int refused = WEXITSTATUS(status);
    RecordProperty("systemRefuses", refused != 0 ? std::strerror(refused) : "no");

    const Outcome outcome = run({.unprivileged = true});
    if (refused != 0) {
        EXPECT_EQ(255, outcome.status);
        EXPECT_EQ(std::string("torusdata: cannot write torusdata.txt: ") + std::strerror(refused) +
                      "\n",
                  outcome.error);
        EXPECT_EQ(earlier, slurp(dir / "target.txt"));
    } else {
        EXPECT_EQ(0, outcome.status) << outcome.error;
        EXPECT_EQ(workedExample, slurp(dir / "target.txt"));
    }
    EXPECT_TRUE(fs::is_symlink(dir / "torusdata.txt"));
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

// The largest regular file in `folder` that process `pid` has open for writing, the one it
// writes; `unnamed` tells whether that file has no name in the folder, `mode` its mode bits.
std::uintmax_t fileBeingWritten(pid_t pid, const fs::path& folder, bool& unnamed,
                                mode_t* mode = nullptr)
{
    std::uintmax_t largest = 0;
    std::error_code gone;  // the process may end meanwhile
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
        const std::string target = fs::read_symlink(entry.path(), gone).string();
        struct stat status;
        if (!target.starts_with(folder.string() + "/") ||
            ::stat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            std::uintmax_t(status.st_size) <= largest)
            continue;
        largest = std::uintmax_t(status.st_size);
        unnamed = target.ends_with(" (deleted)");
        if (mode)
            *mode = status.st_mode & 07777;
    }
    return largest;
}

// The process that the program runs as, where it was started as process 1 of a namespace of
// its own: the child of `pid`.
pid_t programProcess(pid_t pid, bool processOne)
{
    if (!processOne)
        return pid;
    for (int waited = 0; waited < 1000; ++waited) {
        const std::string path =
            "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
        if (pid_t child = 0; (std::ifstream(path) >> child) && child > 0)
            return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

// Whether process `pid` has ended, left to be waited for.
bool ended(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// The size of a large run's file, 3M + 3M points.
constexpr std::uintmax_t largeRunBytes = 258'000'164;

// Stops process `pid`, a large run, once it has written a third of its file in `folder`.
void stopAThirdIn(pid_t pid, const fs::path& folder)
{
    bool unnamed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fileBeingWritten(pid, folder, unnamed) < largeRunBytes / 3 && !ended(pid) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(pid, SIGSTOP);
}

enum class Traced { Signalled, NoSuchCall, NotPermitted };

// Stops process `pid` (a child) as it enters its next call of `call` (with `second` for its
// second argument, where it is not -1), does `act` there and lets it go on. NoSuchCall where it
// ended first (and was waited for).
template <class Act>
Traced actAtCall(pid_t pid, long call, Act act, long second = -1)
{
    if (::ptrace(PTRACE_SEIZE, pid, 0, PTRACE_O_TRACESYSGOOD) != 0)
        return Traced::NotPermitted;
    ::ptrace(PTRACE_INTERRUPT, pid, 0, 0);
    int status = 0;
    int pending = 0;  // a signal that stopped it, handed on as it goes on
    while (::waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status)) {
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == std::uint64_t(call) &&
                (second < 0 || info.entry.args[1] == std::uint64_t(second))) {
                act();
                // A process that the act killed is detached already.
                return ::ptrace(PTRACE_DETACH, pid, 0, 0) == 0 || errno == ESRCH
                           ? Traced::Signalled
                           : Traced::NotPermitted;
            }
        } else if (status >> 16 == 0) {
            pending = WSTOPSIG(status);
        }
        if (::ptrace(PTRACE_SYSCALL, pid, 0, std::exchange(pending, 0)) != 0)
            return Traced::NotPermitted;
    }
    return Traced::NoSuchCall;
}

// Sends process `pid` `signal` as it enters its next call of `call`.
Traced signalAtCall(pid_t pid, long call, int signal)
{
    return actAtCall(pid, call, [&] { ::kill(pid, signal); });
}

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

    if (outcome.status == 124)
        GTEST_SKIP() << "no PID namespace can be made here (unshare: not permitted)";
    if (outcome.status == 121)
        GTEST_SKIP() << "no mount namespace with an empty /proc can be made here (needs root)";
    if (outcome.status == 120)
        GTEST_SKIP() << "no seccomp filter can be set here";
    if (c.withoutProc) {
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

// What becomes of the folder that holds the file (behind a link) while a large run writes:
// the run ends as the file's fate has it, and says what it is.
struct FolderChange {
    const char* name;
    void (*change)(const fs::path& dir);
    int status;
    const char* error;
    void (*check)(const fs::path& dir);
    bool asNobody = false;  // nobody's own file, run as nobody: its data copied in
};

void PrintTo(const FolderChange& c, std::ostream* out) { *out << c.name; }

class FolderChangedWhileWritten : public Replace,
                                  public ::testing::WithParamInterface<FolderChange> {};

TEST_P(FolderChangedWhileWritten, EndsAsTheFileFares)
{
    const FolderChange& c = GetParam();
    answer("3000000\n3000000\n5\n");
    fs::create_directory(dir / "work");
    writeFile(dir / "work" / "torusdata.txt", earlier);
    if (c.asNobody && ::geteuid() == 0) {
        ASSERT_EQ(0, ::chown((dir / "work").c_str(), nobody, nobody));
        ASSERT_EQ(0, ::chown((dir / "work" / "torusdata.txt").c_str(), nobody, nobody));
    }
    noteFile(dir, dir / "work" / "torusdata.txt");
    fs::create_directory(dir / "run");
    fs::create_symlink("../work/torusdata.txt", dir / "run" / "torusdata.txt");
    const pid_t pid = start({.unprivileged = c.asNobody, .folder = "run"});
    stopAThirdIn(pid, dir / "work");
    bool unnamed = false;
    ASSERT_GT(fileBeingWritten(pid, dir / "work", unnamed), 0u) << "stopped after it wrote";
    c.change(dir);
    ::kill(pid, SIGCONT);
    const Outcome outcome = finish(pid);

    EXPECT_EQ(c.status, outcome.status);
    EXPECT_EQ(c.error, outcome.error);
    c.check(dir);
}

// The folder renamed, and another made at its name.
void moveFolder(const fs::path& dir)
{
    fs::rename(dir / "work", dir / "moved");
    fs::create_directory(dir / "work");
}
void newDataInTheMovedFolder(const fs::path& dir)
{
    EXPECT_EQ(258'000'164u, fs::file_size(dir / "moved" / "torusdata.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "work"));
}

// The name given to another file, the earlier one kept under a name of its own.
void nameTaken(const fs::path& dir)
{
    writeFile(dir / "other.txt", "another file\r\n");
    fs::create_hard_link(dir / "work" / "torusdata.txt", dir / "earlier.txt");
    fs::rename(dir / "other.txt", dir / "work" / "torusdata.txt");
}
void neitherFileTouched(const fs::path& dir)
{
    EXPECT_EQ("another file\r\n", slurp(dir / "work" / "torusdata.txt"));
    EXPECT_TRUE(slurp(dir / "earlier.txt") == earlier) << "written over";
    EXPECT_EQ(std::vector<std::string>{}, leftoversIn(dir / "work"));
}

void removeFolder(const fs::path& dir) { fs::remove_all(dir / "work"); }
void folderGone(const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "work")); }

const char* const nameTakenError = "torusdata: cannot write torusdata.txt: File exists\n";
const char* const removedError =
    "torusdata: cannot write torusdata.txt: No such file or directory\n";

INSTANTIATE_TEST_SUITE_P(
    Program, FolderChangedWhileWritten,
    ::testing::Values(
        // The new file goes where it was made, as a plain open's data goes with its file: not
        // into another folder that took the name of the link's target's folder meanwhile.
        FolderChange{"Renamed", moveFolder, 0, "",
                     [](const fs::path& dir) {
                         newDataInTheMovedFolder(dir);
                         EXPECT_FALSE(sameFile(dir, dir / "moved" / "torusdata.txt"));
                     }},
        // The name given to another file: that file is not renamed over, and the message
        // claims nothing.
        FolderChange{"NameTakenByAnotherFile", nameTaken, 255, nameTakenError, neitherFileTouched},
        // Removed with the earlier file: nothing is kept, and the message claims nothing.
        FolderChange{"Removed", removeFolder, 255, removedError, folderGone},
        // The same where the data is to be copied over the earlier file's: it goes with the
        // file into the moved folder, and is not copied over a file that is gone or another.
        FolderChange{"RenamedAsItsOwner", moveFolder, 0, "",
                     [](const fs::path& dir) {
                         newDataInTheMovedFolder(dir);
                         EXPECT_TRUE(sameFile(dir, dir / "moved" / "torusdata.txt"));
                     },
                     true},
        FolderChange{"NameTakenByAnotherFileAsItsOwner", nameTaken, 255, nameTakenError,
                     neitherFileTouched, true},
        FolderChange{"RemovedAsItsOwner", removeFolder, 255, removedError, folderGone, true}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Program, Interrupted,
    ::testing::Values(
        Interruption{"INT", SIGINT}, Interruption{"TERM", SIGTERM}, Interruption{"HUP", SIGHUP},
        Interruption{"QUIT", SIGQUIT},
        // Nothing runs at SIGKILL: the new file, having no name, goes with the process.
        Interruption{"KILL", SIGKILL}, Interruption{"TERMToProcessOne", SIGTERM, true},
        // The handler removes the named new file that stands in for an unnamed one, whichever
        // signal that ends a process comes.
        Interruption{"TERMWithoutProc", SIGTERM, false, true},
        Interruption{"USR1WithoutProc", SIGUSR1, false, true},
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

// A plain writer, as a program that knows nothing of replacing writes: the reference every
// odd case is held to. Its status and its message, "cannot write NAME: REASON".
Outcome plainWrite(const fs::path& folder, const char* name)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        std::FILE* file = std::fopen(name, "w");
        if (!file || std::fputs("plain\r\n", file) < 0 || std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s: %s\n", name, std::strerror(errno));
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0, "", 0};
}

// A kernel setting set for one test and put back after.
class Sysctl {
public:
    Sysctl(const char* name, const char* value) : path_(std::string("/proc/sys/fs/") + name)
    {
        std::ifstream(path_) >> before_;
        std::ofstream(path_) << value;
        std::string now;
        std::ifstream(path_) >> now;
        set_ = now == value;
    }
    ~Sysctl()
    {
        if (!before_.empty())
            std::ofstream(path_) << before_;
    }
    bool set() const { return set_; }

private:
    std::string path_;
    std::string before_;
    bool set_ = false;
};

// Another user's file or FIFO in a sticky folder, written by root: the system's own rules
// (fs.protected_regular, fs.protected_fifos) decide, at every level, as they decide for fopen.
struct KernelRule {
    const char* name;
    const char* setting;
    const char* level;
    bool fifo;
    fs::perms folderMode;  // world-writable (01777) or writable by its group alone (01770)
    bool refused;          // what the kernel's rule says, and fopen finds
};

// One test for them all: the settings are the whole system's, set for one case at a time.
const KernelRule kernelRules[] = {
    KernelRule{"RegularOff", "protected_regular", "0", false, fs::perms(01777), false},
    KernelRule{"RegularOneWorldWritable", "protected_regular", "1", false, fs::perms(01777), true},
    KernelRule{"RegularOneGroupWritable", "protected_regular", "1", false, fs::perms(01770), false},
    KernelRule{"RegularTwoGroupWritable", "protected_regular", "2", false, fs::perms(01770), true},
    KernelRule{"FifoOff", "protected_fifos", "0", true, fs::perms(01777), false},
    KernelRule{"FifoOneWorldWritable", "protected_fifos", "1", true, fs::perms(01777), true},
    KernelRule{"FifoOneGroupWritable", "protected_fifos", "1", true, fs::perms(01770), false},
    KernelRule{"FifoTwoGroupWritable", "protected_fifos", "2", true, fs::perms(01770), true},
};

class KernelRules : public Replace {
protected:
    void check(const KernelRule& c);
};

void KernelRules::check(const KernelRule& c)
{
    const Sysctl setting(c.setting, c.level);
    if (!setting.set()) {
        RecordProperty(c.name, "skipped: the setting cannot be set here");
        return;
    }
    const fs::path shared = dir / "shared";
    fs::remove_all(shared);
    fs::create_directory(shared);
    ASSERT_EQ(0, ::chown(shared.c_str(), 0, nobody));
    fs::permissions(shared, c.folderMode);
    const fs::path file = shared / "torusdata.txt";
    if (c.fifo)
        ASSERT_EQ(0, ::mkfifo(file.c_str(), 0666));
    else
        writeFile(file, earlier, fs::perms(0666));
    ASSERT_EQ(0, ::chown(file.c_str(), nobody, nobody));
    fs::permissions(file, fs::perms(0666));
    // A FIFO has its reader, as a user's `cat` of it, which takes what comes until told.
    std::string read;
    std::atomic<bool> done{false};
    std::thread reader;
    auto startReader = [&] {
        read.clear();
        done = false;
        const int fd = c.fifo ? ::open(file.c_str(), O_RDWR | O_NONBLOCK) : -1;
        if (fd >= 0)
            reader = std::thread([fd, &read, &done] {
                char buffer[4096];
                for (bool last = false; !last;) {
                    last = done;
                    pollfd ready{fd, POLLIN, 0};
                    ::poll(&ready, 1, 20);
                    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                        read.append(buffer, std::size_t(n));
                }
                ::close(fd);
            });
    };
    auto stopReader = [&] {
        done = true;
        if (reader.joinable())
            reader.join();
    };
    startReader();
    const Outcome plain = plainWrite(shared, "torusdata.txt");
    stopReader();
    EXPECT_EQ(c.refused, plain.status != 0) << "fopen was not decided as the rule says";
    if (!c.fifo)
        writeFile(file, earlier, fs::perms(0666));
    const ino_t inode = statusOf(file).st_ino;
    startReader();
    const Outcome outcome = run({.folder = "shared"});
    stopReader();
    // Another's file in a sticky folder is never replaced behind the rule's back, but written
    // in place, where the rule lets it be opened.
    EXPECT_EQ(inode, statusOf(file).st_ino);

    EXPECT_EQ(plain.status != 0, outcome.status != 0);
    if (c.refused) {
        EXPECT_EQ(255, outcome.status);
        EXPECT_EQ("torusdata: cannot write torusdata.txt: Permission denied\n", outcome.error);
        EXPECT_EQ(c.fifo ? "" : earlier, c.fifo ? read : slurp(file));
    } else {
        EXPECT_EQ(0, outcome.status) << outcome.error;
        EXPECT_EQ(workedExample, c.fifo ? read : slurp(file));
    }
    EXPECT_EQ(nobody, statusOf(file).st_uid);
    EXPECT_EQ(std::vector<std::string>{}, leftovers(shared));
}

TEST_F(KernelRules, DecideAsForAPlainOpen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the rules bind root in another's sticky folder: the case needs root";
    for (const KernelRule& c : kernelRules) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

const std::string important = "the only copy of an important file\r\n";

// Another file moved to the name while the new one is written, or just as it is put in
// place: it stays, and the run says that the name was taken.
struct NameTaken {
    const char* name;
    bool earlierFile;
    bool atTheSwap;  // moved in as the run enters the call that puts the new file in place
};

void PrintTo(const NameTaken& c, std::ostream* out) { *out << c.name; }

class NameTakenMeanwhile : public Replace, public ::testing::WithParamInterface<NameTaken> {};

TEST_P(NameTakenMeanwhile, KeepsTheFileMovedThere)
{
    const NameTaken& c = GetParam();
    answer("3000000\n3000000\n5\n");
    if (c.earlierFile)
        writeFile(dir / "torusdata.txt", earlier);
    writeFile(dir / "important.txt", important);
    auto moveIn = [&] { fs::rename(dir / "important.txt", dir / "torusdata.txt"); };
    const pid_t pid = start({});
    Traced traced = Traced::Signalled;
    if (c.atTheSwap) {
        traced = actAtCall(pid, c.earlierFile ? SYS_renameat2 : SYS_linkat, moveIn);
    } else {
        stopAThirdIn(pid, dir);
        moveIn();
        ::kill(pid, SIGCONT);
    }
    const Outcome outcome = finish(pid);
    if (traced == Traced::NotPermitted)
        GTEST_SKIP() << "the program cannot be traced here (ptrace: not permitted)";
    ASSERT_NE(Traced::NoSuchCall, traced);

    EXPECT_EQ(255, outcome.status);
    EXPECT_EQ("torusdata: cannot write torusdata.txt: File exists\n", outcome.error);
    EXPECT_EQ(important, dataFile());
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

INSTANTIATE_TEST_SUITE_P(Program, NameTakenMeanwhile,
                         ::testing::Values(NameTaken{"WhereNothingStood", false, false},
                                           NameTaken{"OverTheEarlierFile", true, false},
                                           NameTaken{"AtTheLinkWhereNothingStood", false, true},
                                           NameTaken{"AtTheSwapOverTheEarlierFile", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A holder that opens the earlier file while the new one is written (a logger starting to
// append) goes on appending to the file whose name it opened: the data is copied in.
TEST_F(Replace, HolderThatComesLateKeepsItsLines)
{
    answer("3000000\n3000000\n5\n");
    writeFile(dir / "torusdata.txt", earlier);
    noteFile(dir, dir / "torusdata.txt");
    const pid_t pid = start({});
    stopAThirdIn(pid, dir);
    helperFile = (dir / "torusdata.txt").string();
    const bool held = startHelper(holdForAppending) > 0;
    ::kill(pid, SIGCONT);
    const Outcome outcome = finish(pid);
    ASSERT_TRUE(held) << "cannot hold the file open";

    EXPECT_EQ(0, outcome.status) << outcome.error;
    EXPECT_EQ(0, endHelper(SIGUSR1));
    EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt")) << "replaced under its holder";
    EXPECT_EQ(largeRunBytes + laterLine.size(), fs::file_size(dir / "torusdata.txt"));
    std::ifstream file(dir / "torusdata.txt", std::ios::binary);
    file.seekg(std::streamoff(largeRunBytes));
    std::string tail(laterLine.size(), '\0');
    file.read(tail.data(), std::streamsize(tail.size()));
    EXPECT_EQ(laterLine, tail);
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// ... and one that opens it just as the names are swapped: the swap is seen to have been
// made under a holder, goes back, and the data is copied in.
TEST_F(Replace, HolderAtTheSwapSeesTheNewData)
{
    writeFile(dir / "torusdata.txt", longerEarlier);
    noteFile(dir, dir / "torusdata.txt");
    helperFile = (dir / "torusdata.txt").string();
    helperMark = (dir / "seen").string();
    const pid_t pid = start({});
    bool held = false;
    const Traced traced =
        actAtCall(pid, SYS_renameat2, [&] { held = startHelper(holdForReading) > 0; });
    const Outcome outcome = finish(pid);
    if (traced == Traced::NotPermitted)
        GTEST_SKIP() << "the program cannot be traced here (ptrace: not permitted)";
    ASSERT_NE(Traced::NoSuchCall, traced);
    ASSERT_TRUE(held) << "cannot hold the file open";

    EXPECT_EQ(0, outcome.status) << outcome.error;
    EXPECT_EQ(0, endHelper(SIGUSR1));
    EXPECT_EQ(workedExample, slurp(dir / "seen"));
    EXPECT_TRUE(sameFile(dir, dir / "torusdata.txt")) << "replaced under its holder";
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// A SIGIO sent from outside while the run asks for a lease (whose break the system tells by
// a SIGIO of its own) ends the run as it would any other moment.
TEST_F(Replace, OutsideSigioDuringTheLeaseEndsTheRun)
{
    writeFile(dir / "torusdata.txt", earlier);
    const pid_t pid = start({});
    const Traced traced = actAtCall(
        pid, SYS_fcntl, [&] { ::kill(pid, SIGIO); }, F_SETLEASE);
    const Outcome outcome = finish(pid);
    if (traced == Traced::NotPermitted)
        GTEST_SKIP() << "the program cannot be traced here (ptrace: not permitted)";
    ASSERT_NE(Traced::NoSuchCall, traced) << "no lease was asked for";
    EXPECT_EQ(SIGIO, outcome.signal) << "exit status " << outcome.status;
    EXPECT_EQ(earlier, dataFile());
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// SIGKILL, which no program can catch, between the new file's naming and the swap leaves the
// complete new file under its own name beside the earlier one, as the README says.
TEST_F(Replace, KillBetweenNamingAndSwapLeavesTheNamedNewFile)
{
    writeFile(dir / "torusdata.txt", earlier);
    const pid_t pid = start({});
    const Traced traced = signalAtCall(pid, SYS_renameat2, SIGKILL);
    const Outcome outcome = finish(pid);
    if (traced == Traced::NotPermitted)
        GTEST_SKIP() << "the program cannot be traced here (ptrace: not permitted)";
    ASSERT_NE(Traced::NoSuchCall, traced);
    EXPECT_EQ(SIGKILL, outcome.signal);
    EXPECT_EQ(earlier, dataFile());
    const std::vector<std::string> left = leftovers();
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(workedExample, slurp(dir / left[0]));
}

// XFS keeps a project (lsattr -p) and flags that no new file would carry: the data is copied
// in, and the copy's reservation leaves no flag behind.
TEST_F(Replace, XfsProjectAndFlagsKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting an XFS image needs root";
    if (std::system("command -v mkfs.xfs >/dev/null") != 0)
        GTEST_SKIP() << "no mkfs.xfs (Debian's xfsprogs) to make an XFS image with";
    const fs::path image = dir / "xfs.img", mounted = dir / "xfs";
    {
        std::ofstream(image, std::ios::binary);
    }
    fs::resize_file(image, 320u << 20);  // XFS's least
    fs::create_directory(mounted);
    const std::string make = "mkfs.xfs -q " + image.string() + " && mount -o loop " +
                             image.string() + " " + mounted.string();
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "cannot make and loop-mount an XFS image here";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mounted};
    const fs::path file = mounted / "torusdata.txt";
    writeFile(file, earlier);
    noteFile(dir, file);
    const int fd = ::open(file.c_str(), O_RDONLY);
    fsxattr x{};
    ASSERT_EQ(0, ::ioctl(fd, FS_IOC_FSGETXATTR, &x));
    x.fsx_projid = 42;
    x.fsx_xflags |= FS_XFLAG_NODEFRAG;
    ASSERT_EQ(0, ::ioctl(fd, FS_IOC_FSSETXATTR, &x));
    ::close(fd);

    const Outcome outcome = run({.folder = "xfs"});
    EXPECT_EQ(0, outcome.status) << outcome.error;
    EXPECT_EQ(workedExample, slurp(file));
    EXPECT_TRUE(sameFile(dir, file));
    const int after = ::open(file.c_str(), O_RDONLY);
    fsxattr now{};
    ASSERT_EQ(0, ::ioctl(after, FS_IOC_FSGETXATTR, &now));
    ::close(after);
    EXPECT_EQ(42u, now.fsx_projid);
    EXPECT_EQ(x.fsx_xflags, now.fsx_xflags) << "the flags changed: FS_XFLAG_PREALLOC is 0x2";
}

}  // namespace
