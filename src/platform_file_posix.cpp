// The output file's system calls on Linux: O_PATH to resolve a name as the system does,
// O_TMPFILE for a new file that has no name until it is complete, statx for mounts, /proc for
// the names of open files.
#include "platform_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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

std::string fileOf(const std::string& name) { return name.substr(name.rfind('/') + 1); }

std::string descriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A name that no run is likely to have chosen: short, so that it fits wherever the target's
// name does.
std::string randomName()
{
    unsigned long long value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        value = static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
                static_cast<unsigned long long>(::getpid());
    }
    char text[32];
    std::snprintf(text, sizeof text, ".torusdata-%016llx.tmp", value);
    return text;
}

// The folder a name is in, opened to work in by short names; -1 and errno on a failure.
int openFolder(const std::string& name)
{
    return ::open(folderOf(name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// What a file carries besides its data, owner and mode: its extended attributes (ACLs and
// security labels among them), names and values in order, and its inode flags (chattr).
// Empty where they cannot be read.
std::string extrasOf(int fd)
{
    std::string extras = "flags ";
    unsigned flags = 0;  // the ioctl's argument is an int, whatever its name says
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
        extras += std::to_string(flags);
    else if (errno != ENOTTY && errno != EOPNOTSUPP && errno != EINVAL)
        return {};
    std::vector<char> names(256);
    ssize_t size;
    while ((size = ::flistxattr(fd, names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    if (size < 0 && errno != ENOTSUP)
        return {};
    std::vector<std::string_view> sorted;
    for (std::string_view list(names.data(), std::size_t(std::max<ssize_t>(size, 0)));
         !list.empty();) {
        sorted.push_back(list.substr(0, list.find('\0')));
        list.remove_prefix(std::min(list.size(), sorted.back().size() + 1));
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<char> value(256);
    for (const std::string_view attribute : sorted) {
        const std::string name(attribute);
        ssize_t length;
        while ((length = ::fgetxattr(fd, name.c_str(), value.data(), value.size())) < 0 &&
               errno == ERANGE)
            value.resize(value.size() * 4);
        if (length < 0)
            return {};
        extras.append("\n").append(name).append("=").append(value.data(), std::size_t(length));
    }
    return extras;
}

// Gives a new file the earlier one's owner, group and mode; set-id bits only where the
// owner is the one writing. EPERM where it cannot be given them (another's file; an owner
// that a user namespace does not map).
int adopt(int fd, const Target& target)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return errno;
    if ((now.st_uid != target.owner || now.st_gid != target.group) &&
        ::fchown(fd, target.owner, target.group) != 0)
        return EPERM;
    mode_t mode = target.bits & 07777;
    if (target.owner != ::geteuid())
        mode &= ~mode_t{S_ISUID | S_ISGID};
    return ::fchmod(fd, mode) == 0 ? 0 : EPERM;
}

// Whether a new file in the folder could take the place of this regular file: one name (none
// is an open file deleted), the folder's mount (a file mounted on its own cannot be renamed
// over), not a file the caller holds open as standard input, output or error (/dev/stdout),
// a folder that allows renaming over it (not append-only), and not another's file in a
// sticky folder, which the system may keep even root from opening (fs.protected_regular).
bool replaceable(int fd, const struct stat& file, const std::string& folder)
{
    struct statx mounted {}, parent {};
    if (file.st_nlink != 1 || ::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &mounted) != 0 ||
        ::statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID | STATX_BASIC_STATS, &parent) != 0)
        return false;
    const bool ownMount = (mounted.stx_mask & parent.stx_mask & STATX_MNT_ID)
                              ? mounted.stx_mnt_id != parent.stx_mnt_id
                              : mounted.stx_dev_major != parent.stx_dev_major ||
                                    mounted.stx_dev_minor != parent.stx_dev_minor;
    if (ownMount || (parent.stx_attributes & STATX_ATTR_APPEND) ||
        ((parent.stx_mode & S_ISVTX) && file.st_uid != ::geteuid() && file.st_uid != parent.stx_uid))
        return false;
    for (int standard = 0; standard <= 2; ++standard) {
        struct stat open;
        if (::fstat(standard, &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino)
            return false;
    }
    return true;
}

}  // namespace

int inspect(const std::string& path, Target& target)
{
    target = Target{};
    target.name = path;
    struct stat link;
    const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    // Names the system gives to what is already open (/dev/stdout, /proc/self/fd/3), and
    // names that end in a folder's slash, are opened as they are.
    const bool special = path.empty() || path.ends_with('/') || path.starts_with("/dev/") ||
                         path.starts_with("/proc/");
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        // A link to nothing yet: the system makes its target when the link is opened.
        target.replace = !isLink && !special;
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
            const ssize_t length = ::readlink(descriptorName(fd).c_str(), name, sizeof name);
            if (length > 0 && std::size_t(length) < sizeof name)
                target.name.assign(name, std::size_t(length));
            else
                target.replace = false;  // no /proc to name it by
        }
        target.replace =
            target.replace && !special && replaceable(fd, status, folderOf(target.name));
        if (target.replace) {
            // Read through a descriptor of its own: one opened by O_PATH reads no attributes.
            const int file = ::open(target.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY |
                                                            O_NOFOLLOW | O_CLOEXEC);
            target.extras = file >= 0 ? extrasOf(file) : "";
            target.replace = !target.extras.empty();
            if (file >= 0)
                ::close(file);
        }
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

int createBeside(Target& target, Handle& handle, std::string& temporary)
{
    temporary.clear();
    const int folder = openFolder(target.name);
    if (folder < 0)
        return errno;
    // Unnamed, no one else can open it. Where nothing stood, it is made as a plain create
    // makes a file (the umask, or the folder's default ACL, applied by the system); else
    // for its owner alone until it has the earlier file's owner and mode.
    const mode_t mode = target.earlierFile ? 0600 : 0666;
    int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // It is given a name through /proc when complete; without /proc, or without O_TMPFILE on
    // this file system, a named file stands in.
    if (fd >= 0 && ::access(descriptorName(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        fd = -1;
        errno = EOPNOTSUPP;
    }
    std::string name;
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        for (int attempt = 0; attempt < nameAttempts; ++attempt) {
            name = randomName();
            fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
    }
    int error = fd < 0 ? errno : 0;
    // It must be the earlier file in all but its data: owner, group, mode, and what else
    // it carries (a folder's default ACL or flags may give it more, a label less).
    if (error == 0 && target.earlierFile) {
        error = adopt(fd, target);
        if (error == 0 && extrasOf(fd) != target.extras)
            error = EPERM;
    }
    if (error != 0) {
        if (fd >= 0)
            ::close(fd);
        if (!name.empty())
            ::unlinkat(folder, name.c_str(), 0);
        ::close(folder);
        return error;
    }
    handle = fd;
    target.folder = folder;
    if (!name.empty())
        temporary = folderOf(target.name) + "/" + name;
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

int install(Target& target, Handle& handle, std::string& temporary)
{
    const int fd = int(std::exchange(handle, noHandle));
    const int folder = int(std::exchange(target.folder, noHandle));
    int error = 0;
    std::string name = temporary.empty() ? "" : fileOf(temporary);
    // An unnamed file gets a name of its own only now, complete, just before it takes the
    // target's.
    for (int attempt = 0; error == 0 && name.empty() && attempt < nameAttempts; ++attempt) {
        name = randomName();
        if (::linkat(AT_FDCWD, descriptorName(fd).c_str(), folder, name.c_str(),
                     AT_SYMLINK_FOLLOW) != 0) {
            error = errno == EEXIST ? 0 : errno;
            name.clear();
        }
    }
    if (const int closed = closeFile(fd); error == 0)
        error = closed;
    if (error == 0 && ::renameat(folder, name.c_str(), folder, fileOf(target.name).c_str()) != 0)
        error = errno;
    if (error != 0 && !name.empty())
        ::unlinkat(folder, name.c_str(), 0);
    temporary.clear();
    // The new name must survive a power cut as the data does.
    if (error == 0) {
        const int synced = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (synced >= 0) {
            ::fsync(synced);
            ::close(synced);
        }
    }
    ::close(folder);
    return error;
}

void release(Target& target)
{
    if (target.folder != noHandle)
        ::close(int(std::exchange(target.folder, noHandle)));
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
