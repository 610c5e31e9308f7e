// The output file's system calls on Linux: O_PATH to resolve a name as the system does,
// O_TMPFILE for a new file that has no name until it is complete, statx for mounts, /proc for
// the names of open files.
#include "platform_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction caughtBefore[std::size(caughtSignals)];
struct sigaction sizeLimitBefore;
sigset_t heldBefore;
void (*onInterrupt)() = nullptr;

// A random name is taken at the first try but for a clash once in 2^64; a few more settle one.
constexpr int nameAttempts = 100;

sigset_t caughtSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : caughtSignals)
        sigaddset(&set, signal);
    return set;
}

extern "C" void onSignal(int signal)
{
    onInterrupt();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs, it is delivered as it is let through: the process
    // then ends as the signal's default has it, and its parent sees which signal it was.
    ::raise(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    // Process 1 of its namespace ignores a default-handled signal: end as a shell reports it.
    ::_exit(128 + signal);
}

std::string folderOf(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

std::string descriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A name in `folder` that no run is likely to have chosen: short, so that it fits wherever
// the target's name does.
std::string randomName(const std::string& folder)
{
    unsigned long long value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        value = static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
                static_cast<unsigned long long>(::getpid());
    }
    char text[40];
    std::snprintf(text, sizeof text, "/.torusdata-%016llx.tmp", value);
    return folder + text;
}

// Where a file's own mount differs from its folder's, it is a mount point: rename cannot
// replace it. The mount id tells a file bound from the same file system; the device, where
// the system has no mount ids.
bool mountedOnItsOwn(int fd, const std::string& folder)
{
    struct statx file {}, parent {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &file) != 0 ||
        ::statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &parent) != 0)
        return true;
    if ((file.stx_mask & parent.stx_mask & STATX_MNT_ID) != 0)
        return file.stx_mnt_id != parent.stx_mnt_id;
    return file.stx_dev_major != parent.stx_dev_major || file.stx_dev_minor != parent.stx_dev_minor;
}

// Whether the file carries extended attributes of its own (an ACL is one) that a new file
// would not have; the security labels a system gives every file, it gives the new one too.
bool hasOwnAttributes(const std::string& name)
{
    for (;;) {
        const ssize_t size = ::listxattr(name.c_str(), nullptr, 0);
        if (size <= 0)
            return size < 0 && errno != ENOTSUP;
        const auto names = std::make_unique<char[]>(std::size_t(size));
        const ssize_t got = ::listxattr(name.c_str(), names.get(), std::size_t(size));
        if (got < 0 && errno == ERANGE)
            continue;  // grew meanwhile
        if (got < 0)
            return true;
        for (std::string_view list(names.get(), std::size_t(got)); !list.empty();) {
            const std::string_view attribute = list.substr(0, list.find('\0'));
            if (!attribute.starts_with("security."))
                return true;
            list.remove_prefix(std::min(list.size(), attribute.size() + 1));
        }
        return false;
    }
}

// Gives a new file the earlier one's owner, group and mode; set-id bits only where the
// owner is the one writing. A new named file where nothing stood gets what a plain create
// gives (an unnamed one was created so).
int adopt(int fd, const Target& target, bool named)
{
    if (!target.earlierFile) {
        if (!named)
            return 0;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return ::fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    }
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return errno;
    if ((now.st_uid != target.owner || now.st_gid != target.group) &&
        ::fchown(fd, target.owner, target.group) != 0)
        return errno;
    mode_t mode = target.bits & 07777;
    if (target.owner != ::geteuid())
        mode &= ~mode_t{S_ISUID | S_ISGID};
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

}  // namespace

int inspect(const std::string& path, Target& target)
{
    target = Target{};
    target.name = path;
    struct stat link;
    const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        // A link to nothing yet: the system makes its target when the link is opened.
        if (errno == ENOENT && isLink)
            target.replace = false;
        return errno == ENOENT ? 0 : errno;
    }
    struct stat status;
    const int error = ::fstat(fd, &status) == 0 ? 0 : errno;
    if (error == 0 && S_ISREG(status.st_mode)) {
        target.earlierFile = true;
        target.earlierData = status.st_size > 0;
        target.owner = status.st_uid;
        target.group = status.st_gid;
        target.bits = status.st_mode;
        if (isLink) {
            char name[4096];
            const ssize_t length =
                ::readlink(descriptorName(fd).c_str(), name, sizeof name);
            if (length > 0 && std::size_t(length) < sizeof name)
                target.name.assign(name, std::size_t(length));
            else
                target.replace = false;  // no /proc to name it by
        }
        // One name (none: an open file deleted), a mount of its folder's, nothing that a
        // new file would not carry.
        target.replace = target.replace && status.st_nlink == 1 &&
                         !mountedOnItsOwn(fd, folderOf(target.name)) &&
                         !hasOwnAttributes(target.name);
    } else {
        target.replace = false;
    }
    ::close(fd);
    if (error != 0)
        return error;
    // Refused as an open for writing would refuse it; root may write a read-only file.
    if (target.earlierFile && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

int createBeside(const Target& target, Handle& handle, std::string& temporary)
{
    const std::string folder = folderOf(target.name);
    temporary.clear();
    // Unnamed, no one else can open it: a file where none stood is created as a plain create
    // makes it (the umask, or the folder's default ACL, applied by the system).
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                    target.earlierFile ? 0600 : 0666);
    // It is given a name through /proc when complete; without /proc, or without O_TMPFILE on
    // this file system, a named file stands in.
    if (fd >= 0 && ::access(descriptorName(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        fd = -1;
        errno = EOPNOTSUPP;
    }
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
    for (int attempt = 0; fd < 0 && attempt < nameAttempts; ++attempt) {
        temporary = randomName(folder);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        temporary.clear();
        return error;
    }
    if (const int error = adopt(fd, target, !temporary.empty())) {
        ::close(fd);
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        temporary.clear();
        return error;
    }
    handle = fd;
    return 0;
}

int openDirect(const std::string& path, Handle& handle)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return errno;
    handle = fd;
    return 0;
}

int writeSome(Handle handle, const char* data, std::size_t size, std::size_t& done)
{
    ssize_t wrote;
    do
        wrote = ::write(int(handle), data, size);
    while (wrote < 0 && errno == EINTR);
    done = wrote > 0 ? std::size_t(wrote) : 0;
    return wrote < 0 ? errno : 0;
}

int syncFile(Handle handle) { return ::fsync(int(handle)) == 0 ? 0 : errno; }
int closeFile(Handle handle) { return ::close(int(handle)) == 0 ? 0 : errno; }

int install(const Target& target, Handle& handle, std::string& temporary)
{
    const std::string folder = folderOf(target.name);
    const int fd = int(std::exchange(handle, noHandle));
    int error = 0;
    // An unnamed file gets a name of its own only now, complete, just before it takes the
    // target's.
    for (int attempt = 0; temporary.empty() && attempt < nameAttempts; ++attempt) {
        temporary = randomName(folder);
        if (::linkat(AT_FDCWD, descriptorName(fd).c_str(), AT_FDCWD, temporary.c_str(),
                     AT_SYMLINK_FOLLOW) != 0) {
            error = errno;
            temporary.clear();
            if (error != EEXIST)
                break;
        }
    }
    if (const int closed = closeFile(fd); error == 0)
        error = closed;
    if (error == 0 && ::rename(temporary.c_str(), target.name.c_str()) != 0)
        error = errno;
    if (error != 0 && !temporary.empty())
        ::unlink(temporary.c_str());
    temporary.clear();
    if (error != 0)
        return error;
    // The new name must survive a power cut as the data does.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

void removeFile(const char* name) { ::unlink(name); }

void catchInterrupts(void (*interrupted)())
{
    onInterrupt = interrupted;
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_mask = caughtSet();
    for (std::size_t i = 0; i < std::size(caughtSignals); ++i) {
        ::sigaction(caughtSignals[i], nullptr, &caughtBefore[i]);
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (caughtBefore[i].sa_handler != SIG_IGN)
            ::sigaction(caughtSignals[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &sizeLimitBefore);
}

void releaseInterrupts()
{
    for (std::size_t i = 0; i < std::size(caughtSignals); ++i)
        ::sigaction(caughtSignals[i], &caughtBefore[i], nullptr);
    ::sigaction(SIGXFSZ, &sizeLimitBefore, nullptr);
}

void holdInterrupts()
{
    const sigset_t caught = caughtSet();
    ::pthread_sigmask(SIG_BLOCK, &caught, &heldBefore);
}

void resumeInterrupts() { ::pthread_sigmask(SIG_SETMASK, &heldBefore, nullptr); }

}  // namespace platform
