// The output file's system calls on Linux: a name resolved once and then worked through
// descriptors, the folder held by O_PATH, O_TMPFILE for a new file that has no name until it
// is complete, statx and /proc/self/mountinfo for mounts, a lease to learn of other holders,
// fallocate and copy_file_range to copy complete data over a file that must stay itself.
#ifndef __linux__
#error "platform_file_linux.cpp needs Linux (O_PATH, O_TMPFILE, statx, leases, fallocate, /proc)"
#endif
#include "platform_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <iterator>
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

// The signals that end a process by default and come from outside it (real-time ones too).
constexpr int endingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGPROF, SIGXCPU, SIGVTALRM, SIGPIPE, SIGIO,   SIGPWR};
// Those left to their default when the file was opened, which are caught.
sigset_t caught;
struct sigaction caughtBefore[NSIG];
struct sigaction sizeLimitBefore;
sigset_t heldBefore;
void (*onInterrupt)() = nullptr;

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
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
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

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// 0 where the held folder holds, under the target's name, the file that `target` inspected;
// else EEXIST, or ENOENT where the name holds nothing (or the folder is gone).
int standing(const Target& target)
{
    struct stat named;
    if (target.folder == noHandle || ::fstatat(int(target.folder), fileOf(target.name).c_str(),
                                               &named, AT_SYMLINK_NOFOLLOW) != 0)
        return ENOENT;
    return named.st_dev == target.device && named.st_ino == target.inode ? 0 : EEXIST;
}

// Whether this process sees every attribute name: trusted.* names are listed only to a
// caller with CAP_SYS_ADMIN, the one caller whose read of such a name gets past the
// permission check (ENODATA) to the file system, which refuses an empty one.
bool seesTrustedNames(int fd)
{
    char none;
    return ::fgetxattr(fd, "trusted.", &none, 0) < 0 && errno != ENODATA;
}

// What a file carries besides its data, owner and mode: its extended attributes (ACLs and
// security labels among them), names and values in order, and its inode flags (chattr).
// Empty where they cannot all be read.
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
    if (size < 0)
        return errno == ENOTSUP ? extras : "";
    if (!seesTrustedNames(fd))
        return {};
    std::vector<std::string_view> sorted;
    for (std::string_view list(names.data(), std::size_t(size)); !list.empty();) {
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

// Gives a new file the earlier one's owner, group and mode. EPERM where it cannot be given
// them (another's file; an owner that a user namespace does not map).
int adopt(int fd, const Target& target)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return errno;
    if ((now.st_uid != target.owner || now.st_gid != target.group) &&
        ::fchown(fd, target.owner, target.group) != 0)
        return EPERM;
    return ::fchmod(fd, target.bits & 07777) == 0 ? 0 : EPERM;
}

// The text of a mountinfo field, its space, tab, newline and backslash unescaped (\040).
std::string unescaped(std::string_view field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            text +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// Whether the file is mounted somewhere (a bind mount's source): that mount would go on
// showing the earlier file. Where there is no /proc to tell, it is not.
bool mountedElsewhere(const struct stat& file)
{
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string mounts;
    char buffer[8192];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        mounts.append(buffer, std::size_t(n));
    ::close(fd);
    // A line: id, parent, device, the mount's root within its file system, where it is, ...
    for (std::string_view rest = mounts; !rest.empty();) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        std::string_view fields[5];
        std::string_view left = line;
        for (std::string_view& field : fields) {
            field = left.substr(0, left.find(' '));
            left.remove_prefix(std::min(left.size(), field.size() + 1));
        }
        struct stat mounted;
        if (fields[3] != "/" &&
            ::fstatat(AT_FDCWD, unescaped(fields[4]).c_str(), &mounted,
                      AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0 &&
            sameFile(mounted, file))
            return true;
    }
    return false;
}

// Whether another process has the file open (a reader, or a writer that goes on writing):
// a write lease is granted only to a sole opener. Where the system cannot say (a file
// system without leases), no one is taken to hold it.
bool openElsewhere(int fd)
{
    // An open in the moment the lease is held breaks it, which the system tells by SIGIO.
    struct sigaction ignore {
    }, before;
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &before);
    const bool granted = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    const bool held = !granted && errno == EAGAIN;
    if (granted)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::sigaction(SIGIO, &before, nullptr);
    return held;
}

// Whether the file is one the process holds open as standard input, output or error
// (/dev/stdout, or its own name): what is written there goes straight to it.
bool standardStream(const struct stat& file)
{
    for (int standard = 0; standard <= 2; ++standard) {
        struct stat open;
        if (::fstat(standard, &open) == 0 && sameFile(open, file))
            return true;
    }
    return false;
}

// Whether a new file in the held folder could take the place of the regular file open at
// `fd` in everything but its data: one name (none is an open file deleted); the folder's
// mount (a file mounted on its own cannot be renamed over) and no other mount of it; not one
// another process holds open; a folder that allows renaming over it (not append-only); not
// another's file in a sticky folder, which the system may keep even root from opening
// (fs.protected_regular), nor another's set-id file (root may write it in place, keeping
// the bits, as for any write).
bool replaceable(int fd, const struct stat& file, int folder)
{
    struct statx mounted {
    }, parent{};
    if (file.st_nlink != 1 || ::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &mounted) != 0 ||
        ::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID | STATX_BASIC_STATS, &parent) != 0)
        return false;
    const bool ownMount = (mounted.stx_mask & parent.stx_mask & STATX_MNT_ID)
                              ? mounted.stx_mnt_id != parent.stx_mnt_id
                              : mounted.stx_dev_major != parent.stx_dev_major ||
                                    mounted.stx_dev_minor != parent.stx_dev_minor;
    const bool another = file.st_uid != ::geteuid();
    if (ownMount || (parent.stx_attributes & STATX_ATTR_APPEND) ||
        ((parent.stx_mode & S_ISVTX) && another && file.st_uid != parent.stx_uid) ||
        ((file.st_mode & (S_ISUID | S_ISGID)) && another))
        return false;
    return !mountedElsewhere(file) && !openElsewhere(fd);
}

// Opens the folder of the file open at `fd`, named `target.name` (through its links where
// `isLink`), and checks that the name there is that very file; from then on the folder is
// worked in by short names. False where it cannot be held or the name holds another file.
bool holdFolder(int fd, bool isLink, Target& target)
{
    if (isLink) {
        char name[4096];
        const ssize_t length = ::readlink(descriptorName(fd).c_str(), name, sizeof name);
        if (length <= 0 || std::size_t(length) >= sizeof name)
            return false;  // no /proc to name it by
        target.name.assign(name, std::size_t(length));
    }
    target.folder = ::open(folderOf(target.name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return target.folder >= 0 && standing(target) == 0;
}

// A new file in `folder` that has no name, or -1 with errno: EOPNOTSUPP where the file system
// or the kernel has none (before O_TMPFILE, its flags read as a folder's).
int unnamedFile(int folder, int flags, mode_t mode)
{
    const int fd = ::openat(folder, ".", O_TMPFILE | flags | O_CLOEXEC, mode);
    if (fd < 0 && (errno == EISDIR || errno == EINVAL))
        errno = EOPNOTSUPP;
    return fd;
}

// A new file in `folder` under a random name, told in `name`; -1 with errno.
int namedFile(int folder, int flags, mode_t mode, std::string& name)
{
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < nameAttempts; ++attempt) {
        name = randomName();
        fd = ::openat(folder, name.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        name.clear();  // not ours to remove
    return fd;
}

// Whether a name made in `folder` could not be removed again (an append-only folder).
bool keepsNames(int folder)
{
    struct statx status {};
    return ::statx(folder, "", AT_EMPTY_PATH, 0, &status) == 0 &&
           (status.stx_attributes & STATX_ATTR_APPEND);
}

// A copy_file_range refused between these two files, not failed: another file system, a
// kernel or a sandbox without the call. The data then goes through this process.
bool copyRefused(int error)
{
    return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS ||
           error == EPERM;
}

// The largest read and write of a copy through this process.
constexpr std::size_t copyBlock = std::size_t{1} << 20;

// Copies up to `size` bytes at `offset` of `from` to the same offset of `to` through `buffer`;
// how many, or -1 with errno.
ssize_t copyThrough(int from, int to, std::uint64_t offset, std::size_t size,
                    std::vector<char>& buffer)
{
    const ssize_t got = ::pread(from, buffer.data(), std::min(size, buffer.size()), off_t(offset));
    return got <= 0 ? got : ::pwrite(to, buffer.data(), std::size_t(got), off_t(offset));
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
    // As fopen opens it, less creating and truncating: what it refuses (a read-only file, a
    // running program, an immutable file, a read-only mount) is refused for its reason, and
    // another process's lease is broken as its open breaks it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            return errno;
        // A link to nothing yet: the system makes its target when the link is opened.
        target.replace = !isLink && !special;
        if (target.replace) {
            target.folder = ::open(folderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            // Short of descriptors, a new file is made as a plain open makes it.
            if (target.folder < 0 && errno != EMFILE && errno != ENFILE)
                return errno;
            target.replace = target.folder >= 0;
        }
        return 0;
    }
    target.file = fd;
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode)) {
        target.replace = false;
        return 0;
    }
    target.earlierFile = true;
    target.earlierData = status.st_size > 0;
    target.owner = status.st_uid;
    target.group = status.st_gid;
    target.bits = status.st_mode;
    target.device = status.st_dev;
    target.inode = status.st_ino;
    target.copyIn = !special && !standardStream(status) && holdFolder(fd, isLink, target);
    target.replace = target.copyIn && replaceable(fd, status, int(target.folder));
    if (target.replace) {
        target.extras = extrasOf(fd);
        target.replace = !target.extras.empty();
    }
    return 0;
}

int createBeside(Target& target, Handle& handle, std::string& temporary)
{
    temporary.clear();
    const int folder = int(target.folder);
    // Unnamed, no one else can open it. Where nothing stood, it is made as a plain create
    // makes a file (the umask, or the folder's default ACL, applied by the system); else
    // for its owner alone until it has the earlier file's owner and mode.
    const mode_t mode = target.earlierFile ? 0600 : 0666;
    int fd = unnamedFile(folder, O_WRONLY, mode);
    // It is given a name through /proc when complete; without /proc, or without O_TMPFILE on
    // this file system, a named file stands in.
    if (fd >= 0 && ::access(descriptorName(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        fd = -1;
        errno = EOPNOTSUPP;
    }
    std::string name;
    if (fd < 0 && errno == EOPNOTSUPP)
        fd = namedFile(folder, O_WRONLY, mode, name);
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
        return error;
    }
    handle = fd;
    temporary = name;
    // No longer open here while the new file is written, as if never opened.
    if (target.file != noHandle)
        ::close(int(std::exchange(target.file, noHandle)));
    return 0;
}

int createScratch(Target& target, Handle& handle)
{
    const int folder = int(target.folder);
    // Read back once complete, and never named for long: /proc is not needed.
    int fd = unnamedFile(folder, O_RDWR, 0600);
    if (fd < 0 && errno == EOPNOTSUPP) {
        if (keepsNames(folder))
            return EPERM;
        std::string name;
        fd = namedFile(folder, O_RDWR, 0600, name);
        if (fd >= 0 && ::unlinkat(folder, name.c_str(), 0) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
    }
    if (fd < 0)
        return errno;
    handle = fd;
    return 0;
}

int copyOver(const Target& target, Handle scratch, std::uint64_t size, bool& touched)
{
    touched = false;
    if (const int error = standing(target))
        return error;
    const int from = int(scratch);
    const int to = int(target.file);
    struct stat before;
    if (::fstat(to, &before) != 0)
        return errno;
    // Where the file system cannot reserve (ZFS, some network ones), the copy meets the disk.
    int reserved = 0;
    while (size != 0 && (reserved = ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, off_t(size))) != 0 &&
           errno == EINTR) {
    }
    if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
        const int error = errno;
        // What was reserved before the disk filled stays past the end, and the reservation
        // marks the file changed: both given back, so that the file is as it was.
        if (std::uint64_t(before.st_size) < size)
            ::fallocate(to, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, before.st_size,
                        off_t(size - std::uint64_t(before.st_size)));
        const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        ::futimens(to, times);
        return error;
    }
    std::vector<char> buffer;  // where the system does not copy between the two files itself
    for (std::uint64_t done = 0; done < size;) {
        // The system copies at most about 2 GiB a call, and says how much.
        const std::size_t part = std::size_t(std::min<std::uint64_t>(size - done, SSIZE_MAX));
        ssize_t copied;
        if (buffer.empty()) {
            loff_t in = loff_t(done), out = loff_t(done);
            copied = ::copy_file_range(from, &in, to, &out, part, 0);
            // Some file systems copy nothing and say so by a count of 0 (FUSE, CIFS).
            if ((copied < 0 && copyRefused(errno)) || copied == 0) {
                buffer.resize(copyBlock);
                continue;
            }
        } else {
            copied = copyThrough(from, to, done, part, buffer);
        }
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0)
            return errno;
        if (copied == 0)
            return EIO;  // the new file is shorter than what was written to it
        touched = true;
        done += std::uint64_t(copied);
    }
    touched = true;
    return ::ftruncate(to, off_t(size)) == 0 ? 0 : errno;
}

int openDirect(Target& target, const std::string& path, Handle& handle)
{
    if (target.folder != noHandle)
        ::close(int(std::exchange(target.folder, noHandle)));
    if (target.file != noHandle) {
        const int fd = int(std::exchange(target.file, noHandle));
        if (target.earlierFile && ::ftruncate(fd, 0) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        handle = fd;
        return 0;
    }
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
    const int folder = int(target.folder);
    const std::string base = fileOf(target.name);
    int error = 0;
    std::string name = std::exchange(temporary, {});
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
    // A name that came to hold another file meanwhile is not renamed over.
    if (error == 0 && target.earlierFile)
        error = standing(target);
    if (error == 0 && ::renameat(folder, name.c_str(), folder, base.c_str()) != 0)
        error = errno;
    if (error != 0 && !name.empty())
        ::unlinkat(folder, name.c_str(), 0);
    // The new name must survive a power cut as the data does.
    if (error == 0) {
        const int synced = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (synced >= 0) {
            ::fsync(synced);
            ::close(synced);
        }
    }
    return error;
}

bool holdsEarlier(const Target& target) { return standing(target) == 0; }

void release(Target& target)
{
    for (Handle* held : {&target.file, &target.folder})
        if (*held != noHandle)
            ::close(int(std::exchange(*held, noHandle)));
}

void removeFile(Handle folder, const char* name) { ::unlinkat(int(folder), name, 0); }

void catchInterrupts(void (*interrupted)())
{
    onInterrupt = interrupted;
    sigemptyset(&caught);
    std::vector<int> signals(std::begin(endingSignals), std::end(endingSignals));
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        signals.push_back(signal);
    // A signal ignored from the start (nohup, a background job), or handled by someone
    // else, stays as it was.
    for (const int signal : signals) {
        ::sigaction(signal, nullptr, &caughtBefore[signal]);
        if (caughtBefore[signal].sa_handler == SIG_DFL)
            sigaddset(&caught, signal);
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_mask = caught;
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&caught, signal) == 1)
            ::sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &sizeLimitBefore);
}

void releaseInterrupts()
{
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&caught, signal) == 1)
            ::sigaction(signal, &caughtBefore[signal], nullptr);
    ::sigaction(SIGXFSZ, &sizeLimitBefore, nullptr);
}

void holdInterrupts() { ::pthread_sigmask(SIG_BLOCK, &caught, &heldBefore); }

void resumeInterrupts() { ::pthread_sigmask(SIG_SETMASK, &heldBefore, nullptr); }

std::uint64_t randomBits()
{
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == sizeof value)
        return value;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15u ^ std::uint64_t(::getpid());
}

}  // namespace platform
