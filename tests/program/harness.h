#pragma once

// The built programs run as a test runs them: in a folder of its own, with the answers,
// the limits, the user, the namespaces and the failed calls a case asks for.
#include "support.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace program {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
inline constexpr bool sanitized = __has_feature(address_sanitizer);
#else
inline constexpr bool sanitized = false;
#endif

// The controlling side of a new pseudo-terminal; -1 when none could be had.
inline int openTerminal()
{
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal >= 0 && (::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)) {
        ::close(terminal);
        return -1;
    }
    return terminal;
}

// Adds to `screen` what the terminal shows, until nothing more comes for `wait` ms.
inline void readTerminal(int terminal, std::string& screen, int wait)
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
    // Only where its second argument (its low 32 bits: an ioctl's request) is this, if not 0.
    std::uint32_t second = 0;
    unsigned flagsAt = 2;  // the argument `flags` is looked for in, where not the third
};

// O_TMPFILE refused, as by a file system without unnamed files (overlayfs before Linux 6.6,
// NFS): openat with its own bit (the flag holds O_DIRECTORY too; from the kernel's fcntl.h).
inline constexpr FailedCall noUnnamedFiles{SYS_openat, 020000000, EOPNOTSUPP};

// A file linked by its descriptor refused, as by a kernel before 6.10 to a caller without
// CAP_DAC_READ_SEARCH: linkat with AT_EMPTY_PATH in its fifth argument.
inline constexpr FailedCall noLinkByDescriptor{SYS_linkat, AT_EMPTY_PATH, ENOENT, 0, 4};

// How the child that starts the program ends where it cannot set up what a case asks for;
// a case that sees one skips, naming it.
enum SetupFailure : int {
    noSeccomp = 120,         // no seccomp filter can be set here
    noMountNamespace = 121,  // no mount namespace with an empty /proc or /dev
    noUserNamespace = 122,   // no user namespace
    processOneLeft = 123,    // process 1 of the PID namespace ended other than by exiting
    noPidNamespace = 124,    // no PID namespace
    noNobody = 125,          // cannot become nobody
    noFolder = 126,          // cannot enter the case's folder
    noProgram = 127,         // cannot run the program
};

// Why a case could not be set up, for a status the child ended with; nothing for any other.
inline const char* setupFailure(int status)
{
    switch (status) {
    case noSeccomp:
        return "no seccomp filter can be set here";
    case noMountNamespace:
        return "no mount namespace with an empty /proc or /dev can be made here (needs root)";
    case noUserNamespace:
        return "no user namespace can be made here";
    case noPidNamespace:
        return "no PID namespace can be made here (unshare: not permitted)";
    default:
        return nullptr;
    }
}

// The most memory a run of 100 MB answers or words may take: what streaming them keeps it to.
inline constexpr long boundedMemoryKilobytes = 16 * 1024;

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
    bool olderKernel = false;          // without the calls that list mounts and namespaces
    int closed = -1;                   // a standard descriptor closed, as by >&-
    rlim_t openFiles = RLIM_INFINITY;  // a limit of open files, with nothing open beyond 0-2
};

// The sanitizers' runtime reads /proc: a program built with them cannot run without it.
inline constexpr const char* needsProc = "the sanitizers' runtime needs /proc";

struct Outcome {
    int status;  // the exit status, or -1 when a signal ended it
    int signal;  // the signal that ended it, or 0
    std::string error;
    long peakKilobytes;
};

// The files a run made beside its file and left (new files, or their names of an earlier
// version): none should be.
inline std::vector<std::string> leftoversIn(const fs::path& folder)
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
inline constexpr uid_t nobody = 65534;

// Where a coverage build's runs as nobody write their counters, a folder each.
inline constexpr const char* coverageRuns = "/tmp/torusdata-coverage-runs";

// What a run said on standard error, without what a coverage build's counters say where they
// cannot be written (under a file-size limit): nothing in any other build.
inline std::string withoutCounterWords(const std::string& error)
{
#ifdef TORUSDATA_COVERAGE
    // A file-size limit may cut the last of them short (the messages go to a file under it).
    constexpr std::string_view words[] = {"profiling:", "libgcov profiling error:"};
    std::string kept;
    for (std::size_t at = 0; at < error.size();) {
        const std::size_t end = std::min(error.find('\n', at), error.size() - 1) + 1;
        const std::string_view line = std::string_view(error).substr(at, end - at);
        const bool cut = line.back() != '\n';
        bool counters = false;
        for (const std::string_view word : words)
            counters |= line.starts_with(word) || (cut && word.starts_with(line));
        if (!counters)
            kept += line;
        at = end;
    }
    return kept;
#else
    return error;
#endif
}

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
                ::_exit(noFolder);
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
#ifdef TORUSDATA_COVERAGE
            countersWritable(launch);
#endif
            if (launch.unprivileged && ::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                ::_exit(noNobody);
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
            if (launch.olderKernel)
                withoutMountCalls();
            std::vector<char*> argv{program.data()};
            for (const std::string& arg : launch.args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(noProgram);
        }
        return pid;
    }

#ifdef TORUSDATA_COVERAGE
    // In the child of a coverage build: a run as nobody writes its counters in a folder of
    // its own (the build's are root's), which the report merges; one under a file-size limit
    // gets past it with its counters unwritten rather than end by SIGXFSZ.
    static void countersWritable(const Launch& launch)
    {
        if (launch.fileSizeLimit != RLIM_INFINITY)
            ::signal(SIGXFSZ, SIG_IGN);
        if (!launch.unprivileged || ::geteuid() != 0)
            return;
        ::mkdir(coverageRuns, 01777);
        const std::string own = std::string(coverageRuns) + "/" + std::to_string(::getpid());
        ::mkdir(own.c_str(), 0755);
        if (::chown(own.c_str(), nobody, nobody) == 0)
            ::setenv("GCOV_PREFIX", own.c_str(), 1);
    }
#endif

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
            ::_exit(noUserNamespace);
    }

    // In the child: a seccomp filter fails the call as `failing` has it (an argument's low 32
    // bits come first on a little-endian machine).
    static void failCall(const FailedCall& failing)
    {
        // With no flags or second argument, its test always holds (unsigned, it is at least 0).
        const std::uint16_t test = failing.flags != 0 ? BPF_JSET : BPF_JGE;
        const std::uint16_t second = failing.second != 0 ? BPF_JEQ : BPF_JGE;
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(failing.call), 0, 5),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
            BPF_JUMP(BPF_JMP | second | BPF_K, failing.second, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                     std::uint32_t(offsetof(seccomp_data, args) + 8 * failing.flagsAt)),
            BPF_JUMP(BPF_JMP | test | BPF_K, failing.flags, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | std::uint32_t(failing.error)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog program{std::size(filter), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(noSeccomp);
    }

    // In the child: the kernel as before Linux 6.8, to the program: listmount and statmount
    // unknown (ENOSYS), and the ioctls of the namespace walk and of a pidfd's mount namespace
    // too (ENOTTY).
    static void withoutMountCalls()
    {
        constexpr std::uint32_t statmount = 457, listmount = 458;
        constexpr std::uint32_t nextNamespace = _IOR(0xb7, 11, std::uint64_t[2]);
        constexpr std::uint32_t previousNamespace = _IOR(0xb7, 12, std::uint64_t[2]);
        constexpr std::uint32_t pidfdMountNamespace = _IO(0xff, 3);
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, statmount, 6, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, listmount, 5, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 0, 6),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nextNamespace, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, previousNamespace, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, pidfdMountNamespace, 1, 2),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOTTY),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog program{std::size(filter), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(noSeccomp);
    }

    // In the child: a mount namespace of its own, its mounts kept from the system's, with an
    // empty tmpfs over `folder`: /proc, so that no open file can be named through it, or /dev.
    static void hide(const char* folder)
    {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder, "tmpfs", 0, "size=16k") != 0)
            ::_exit(noMountNamespace);
    }

    // In the child: a new PID namespace, whose first process goes on to run the program while
    // this one waits for it and ends as it ended.
    static void becomeParentOfProcessOne()
    {
        if (::unshare(CLONE_NEWPID) != 0)
            ::_exit(noPidNamespace);
        const pid_t first = ::fork();
        if (first == 0)
            return;
        int status = 0;
        ::waitpid(first, &status, 0);
        if (WIFSIGNALED(status)) {
            ::signal(WTERMSIG(status), SIG_DFL);
            ::raise(WTERMSIG(status));
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : processOneLeft);
    }

    Outcome finish(pid_t pid)
    {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                WIFSIGNALED(status) ? WTERMSIG(status) : 0,
                withoutCounterWords(slurp(dir / "stderr")), usage.ru_maxrss};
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

// An earlier file, which a failed run must leave as it was.
inline const std::string earlier = "an earlier torusdata.txt\r\n";

// The largest regular file in `folder` that process `pid` has open for writing, the one it
// writes; `unnamed` tells whether that file has no name in the folder, `mode` its mode bits.
inline std::uintmax_t fileBeingWritten(pid_t pid, const fs::path& folder, bool& unnamed,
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
inline pid_t programProcess(pid_t pid, bool processOne)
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
inline bool ended(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// The size of a large run's file, 3M + 3M points.
inline constexpr std::uintmax_t largeRunBytes = 258'000'164;

// Waits until process `pid`, a large run, has written a third of its file in `folder`.
inline void awaitAThirdIn(pid_t pid, const fs::path& folder)
{
    bool unnamed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fileBeingWritten(pid, folder, unnamed) < largeRunBytes / 3 && !ended(pid) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// ... and stops it there.
inline void stopAThirdIn(pid_t pid, const fs::path& folder)
{
    awaitAThirdIn(pid, folder);
    ::kill(pid, SIGSTOP);
}

enum class Traced { Signalled, NoSuchCall, NotPermitted };

// Stops process `pid` (a child) as it enters its next call of `call` (with `second` for its
// second argument, where it is not -1), does `act` there and lets it go on. NoSuchCall where it
// ended first (and was waited for).
template <class Act>
inline Traced actAtCall(pid_t pid, long call, Act act, long second = -1)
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
inline Traced signalAtCall(pid_t pid, long call, int signal)
{
    return actAtCall(pid, call, [&] { ::kill(pid, signal); });
}

// A signal that stops a run, and how the run is started.
struct Interruption {
    const char* name;
    int signal;
    bool processOne = false;
    bool withoutProc = false;  // with an empty /proc
    // The signal comes as the complete new file is being put in place, at this call (0: none),
    // which then goes ahead.
    long during = 0;
    bool asNobody = false;  // nobody's own file, run as nobody: its data copied in
    FailedCall failing = {};
};

inline void PrintTo(const Interruption& c, std::ostream* out) { *out << c.name; }

}  // namespace program
