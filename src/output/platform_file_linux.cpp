// The output file's system calls on Linux: what stands at the name opened as fopen opens it,
// then worked through descriptors (the folder held by O_PATH); O_TMPFILE for a new file that
// has no name until it is complete; linkat, RENAME_EXCHANGE and a look at what came out, to
// put it in place without a check that another process could falsify; a lease and the mount
// tables to learn of other holders; fallocate and copy_file_range to copy complete data over
// a file that must stay itself.
#ifndef __linux__
#error "platform_file_linux.cpp needs Linux (O_PATH, O_TMPFILE, RENAME_EXCHANGE, leases, /proc)"
#endif
#include "platform_file.h"

#include "mounts_linux.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

// Bit i: descriptor i is a placeholder of ours for a closed standard stream.
unsigned placeholders = 0;

// Neither read nor written (EBADF, as when closed), and a directory, which no open for
// writing takes; needs no /dev.
int placeholder() { return ::open("/", O_PATH | O_CLOEXEC); }

// While alive, the placeholders are closed again, so that a name of a closed stream
// (/dev/stdout, /proc/self/fd/1) fails to open as fopen finds it: closed.
class StreamsLetGo {
public:
    StreamsLetGo()
    {
        for (int standard = 0; standard <= 2; ++standard)
            if (placeholders & (1u << standard))
                ::close(standard);
    }
    ~StreamsLetGo()
    {
        const int saved = errno;
        for (int standard = 0; standard <= 2; ++standard)
            if (placeholders & (1u << standard))
                placeholder();  // the lowest free descriptor: each in turn
        errno = saved;
    }
    StreamsLetGo(const StreamsLetGo&) = delete;
    StreamsLetGo& operator=(const StreamsLetGo&) = delete;
};

// `fd`, moved above the standard streams where it took a free one.
int lifted(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int above = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return above;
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

bool isTarget(const Target& target, const struct stat& status)
{
    return status.st_dev == target.device && status.st_ino == target.inode;
}

// 0 where the held folder holds, under the target's name, the file that `target` inspected;
// else EEXIST, or ENOENT where the name holds nothing (or the folder is gone).
int standing(const Target& target)
{
    struct stat named;
    if (target.folder == noHandle || ::fstatat(int(target.folder), fileOf(target.name).c_str(),
                                               &named, AT_SYMLINK_NOFOLLOW) != 0)
        return ENOENT;
    return isTarget(target, named) ? 0 : EEXIST;
}

// Whether this process sees every attribute name: trusted.* names are listed only to a
// caller with CAP_SYS_ADMIN, the one caller whose read of such a name gets past the
// permission check (ENODATA) to the file system, which refuses an empty one.
bool seesTrustedNames(int fd)
{
    char none;
    return ::fgetxattr(fd, "trusted.", &none, 0) < 0 && errno != ENODATA;
}

// A call the file system does not have, rather than one that failed.
bool unsupported(int error) { return error == ENOTTY || error == EOPNOTSUPP || error == EINVAL; }

// What a file carries besides its data, owner and mode: its inode flags (chattr), XFS's
// flags, extent size hints and project (lsattr -p), and its extended attributes (ACLs and
// security labels among them), names and values in order. Empty where they cannot all be
// read.
std::string extrasOf(int fd)
{
    std::string extras = "flags ";
    unsigned flags = 0;  // the ioctl's argument is an int, whatever its name says
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
        extras += std::to_string(flags);
    else if (!unsupported(errno))
        return {};
    fsxattr x{};
    if (::ioctl(fd, FS_IOC_FSGETXATTR, &x) == 0)
        extras += " x " + std::to_string(x.fsx_xflags) + " " + std::to_string(x.fsx_extsize) + " " +
                  std::to_string(x.fsx_projid) + " " + std::to_string(x.fsx_cowextsize);
    else if (!unsupported(errno))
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

// Whether another process has the file open (a reader, or a writer that goes on writing):
// a write lease is granted only to a sole opener. Where the system cannot say (a file
// system without leases, another's file), no one is taken to hold it.
bool openElsewhere(int fd)
{
    // An open in the moment the lease is held breaks it, which the system tells by a SIGIO
    // of its own (SI_KERNEL); one sent from outside meanwhile is raised again after.
    sigset_t io, before;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    ::pthread_sigmask(SIG_BLOCK, &io, &before);
    const bool granted = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    bool held = !granted && errno == EAGAIN;
    if (granted)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    bool fromOutside = false;
    siginfo_t info{};
    const timespec now{};
    while (::sigtimedwait(&io, &info, &now) == SIGIO) {
        if (info.si_code == SI_KERNEL)
            held = true;
        else
            fromOutside = true;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fromOutside)
        ::raise(SIGIO);
    return held;
}

// Whether the file is one the process holds open as standard input, output or error
// (/dev/stdout, or its own name): what is written there goes straight to it.
bool standardStream(const struct stat& file)
{
    for (int standard = 0; standard <= 2; ++standard) {
        struct stat open;
        if (!(placeholders & (1u << standard)) && ::fstat(standard, &open) == 0 &&
            sameFile(open, file))
            return true;
    }
    return false;
}

// Whether a new file in the held folder could take the place of the regular file open at
// `fd` in everything but its data: one name (none is an open file deleted); the folder's
// mount (a file mounted on its own cannot be renamed over) and no other mount of it; not one
// another process holds open; a folder that allows renaming over it (not append-only); not
// another's file in a sticky folder, nor another's set-id file (root may write it in place,
// keeping the bits, as for any write).
bool replaceable(int fd, const struct stat& file, int folder, const std::string& base)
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
    return !openElsewhere(fd) && !mounts::mountedElsewhere(folder, base, file);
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
int unnamedFile(int folder, mode_t mode)
{
    const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0 && (errno == EISDIR || errno == EINVAL))
        errno = EOPNOTSUPP;
    return fd;
}

// A new file in `folder` under a random name, told in `name`; -1 with errno.
int namedFile(int folder, mode_t mode, std::string& name)
{
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < nameAttempts; ++attempt) {
        name = randomName();
        fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        name.clear();  // not ours to remove
    return fd;
}

// How an unnamed file is given a name when complete: by its descriptor (Linux 6.10 on, or
// with CAP_DAC_READ_SEARCH), else through /proc; asked without making one, as linkat finds
// the file (or refuses the descriptor: ENOENT) before it finds "." taken (EEXIST).
bool linksByDescriptor(int fd, int folder)
{
    return ::linkat(fd, "", folder, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST;
}
bool linksThroughProc(int fd) { return ::access(descriptorName(fd).c_str(), F_OK) == 0; }

// Links the unnamed file open at `fd` as `name` in `folder`, the way `target` found, and
// through /proc where the descriptor is refused after all (ENOENT); errno.
int linkUnnamed(const Target& target, int fd, int folder, const char* name)
{
    if (target.linksByDescriptor) {
        if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT)
            return errno;
    }
    return ::linkat(AT_FDCWD, descriptorName(fd).c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

// Gives the unnamed file open at `fd` a random name in `folder`, told in `name`; errno.
int nameUnnamed(const Target& target, int fd, int folder, std::string& name)
{
    int error = 0;
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        name = randomName();
        error = linkUnnamed(target, fd, folder, name.c_str());
        if (error != EEXIST)
            break;
    }
    if (error != 0)
        name.clear();
    return error;
}

// Whether a name made in `folder` could not be removed again (an append-only folder).
bool keepsNames(int folder)
{
    struct statx status {};
    return ::statx(folder, "", AT_EMPTY_PATH, 0, &status) == 0 &&
           (status.stx_attributes & STATX_ATTR_APPEND);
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

// The new names of a folder survive a power cut as the data does.
void syncFolder(int folder)
{
    const int synced = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (synced >= 0) {
        ::fsync(synced);
        ::close(synced);
    }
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

// A file's state before a copy over its data: its size, room and time, and XFS's flags.
struct Before {
    struct stat status;
    fsxattr x{};
    bool hasX = false;
};

// Gives back the room reserved past the file's end (cut to the length it has, which ext4
// does and a hole punched there does not), its time and its flags; whether all of them are
// as they were.
bool giveBack(int fd, const Before& before)
{
    bool back = ::ftruncate(fd, before.status.st_size) == 0;
    const struct timespec times[2] = {{0, UTIME_OMIT}, before.status.st_mtim};
    back = ::futimens(fd, times) == 0 && back;
    fsxattr now{};
    return back && (!before.hasX || (::ioctl(fd, FS_IOC_FSGETXATTR, &now) == 0 &&
                                     now.fsx_xflags == before.x.fsx_xflags));
}

}  // namespace

void holdStandardStreams()
{
    // One call tells which are closed.
    pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (::poll(streams, 3, 0) < 0)
        return;
    for (int standard = 0; standard <= 2; ++standard)
        if ((streams[standard].revents & POLLNVAL) && placeholder() == standard)
            placeholders |= 1u << standard;
}

int inspect(const std::string& path, Target& target)
{
    target = Target{};
    target.name = path;
    target.canCopyIn = true;
    // Names the system gives to what is already open (/dev/stdout, /proc/self/fd/3), and
    // names that end in a folder's slash, are opened as they are.
    const bool special = path.empty() || path.ends_with('/') || path.starts_with("/dev/") ||
                         path.starts_with("/proc/");
    struct stat link;
    int fd = -1;
    {
        const StreamsLetGo letGo;
        if (::lstat(path.c_str(), &link) != 0 && errno == ENOENT) {
            // Nothing there: the new file is put there only where nothing has come meanwhile.
            if (special)
                return 0;
            target.folder =
                lifted(::open(folderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            // Short of descriptors, a new file is made as a plain open makes it.
            if (target.folder < 0 && errno != EMFILE && errno != ENFILE)
                return errno;
            target.placeHeld = target.standsAlone = target.folder >= 0;
            return 0;
        }
        // As fopen opens it, less truncating: what it refuses (a read-only file, a running
        // program, another's file or FIFO in a sticky folder under fs.protected_regular or
        // fs.protected_fifos, a read-only mount) is refused for its reason, another process's
        // lease is broken as its open breaks it, and a link to nothing gets its file.
        fd = lifted(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
    }
    if (fd < 0)
        return errno;
    target.file = fd;
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode)) {
        target.found = Found::Other;
        return 0;
    }
    target.found = Found::File;
    target.earlierData = status.st_size > 0;
    target.owner = status.st_uid;
    target.group = status.st_gid;
    target.bits = status.st_mode;
    target.device = status.st_dev;
    target.inode = status.st_ino;
    target.placeHeld =
        !special && !standardStream(status) && holdFolder(fd, S_ISLNK(link.st_mode), target);
    target.standsAlone =
        target.placeHeld && replaceable(fd, status, int(target.folder), fileOf(target.name));
    if (target.standsAlone) {
        target.extras = extrasOf(fd);
        target.standsAlone = !target.extras.empty();
    }
    return 0;
}

int createScratch(Target& target, bool forCopy, Handle& handle, std::string& temporary)
{
    temporary.clear();
    const int folder = int(target.folder);
    // Unnamed, no one else can open it. Where nothing stood, it is made as a plain create
    // makes a file (the umask, or the folder's default ACL, applied by the system); else
    // for its owner alone until it has the earlier file's owner and mode.
    const mode_t mode = target.found == Found::Nothing && !forCopy ? 0666 : 0600;
    int fd = unnamedFile(folder, mode);
    // A new file to take a name is given one when complete; where it could not be (no /proc,
    // and a kernel that links no descriptor: before 6.10, without CAP_DAC_READ_SEARCH), or
    // without O_TMPFILE on this file system, a named file stands in.
    target.linksByDescriptor = false;
    if (fd >= 0 && !forCopy) {
        target.linksByDescriptor = linksByDescriptor(fd, folder);
        if (!target.linksByDescriptor && !linksThroughProc(fd)) {
            ::close(fd);
            fd = -1;
            errno = EOPNOTSUPP;
        }
    }
    std::string name;
    if (fd < 0 && errno == EOPNOTSUPP) {
        if (forCopy && keepsNames(folder))
            return EPERM;
        fd = namedFile(folder, mode, name);
        if (fd >= 0 && forCopy && ::unlinkat(folder, name.c_str(), 0) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
    }
    if (fd < 0)
        return errno;
    handle = fd;
    temporary = forCopy ? "" : name;
    return 0;
}

int becomeEarlier(const Target& target, Handle handle)
{
    if (target.found != Found::File)
        return 0;
    // It must be the earlier file in all but its data: owner, group, mode, and what else
    // it carries (a folder's default ACL or flags may give it more, a label less).
    const int fd = int(handle);
    if (const int error = adopt(fd, target))
        return error;
    return extrasOf(fd) == target.extras ? 0 : EPERM;
}

int install(Target& target, Handle& handle, std::string& temporary)
{
    const int fd = int(handle);
    const int folder = int(target.folder);
    const std::string base = fileOf(target.name);
    std::string name = std::exchange(temporary, {});
    if (target.found == Found::Nothing) {
        // A link is made only where the name holds nothing: a file that came meanwhile stays.
        int error = 0;
        if (name.empty()) {
            error = linkUnnamed(target, fd, folder, base.c_str());
        } else if (::renameat2(folder, name.c_str(), folder, base.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            if (error == EINVAL)
                error = ::linkat(folder, name.c_str(), folder, base.c_str(), 0) == 0 ? 0 : errno;
            ::unlinkat(folder, name.c_str(), 0);
        }
        if (error == 0)
            syncFolder(folder);
        return error;
    }
    // Refused both ways (no /proc, and a descriptor the kernel took when asked), the data is
    // copied in where the earlier file still stands.
    if (name.empty())
        if (const int error = nameUnnamed(target, fd, folder, name))
            return error == ENOENT && standing(target) == 0 ? EOPNOTSUPP : error;
    // The two names change places in one step; what came out must be the earlier file, or it
    // goes back.
    if (::renameat2(folder, name.c_str(), folder, base.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        ::unlinkat(folder, name.c_str(), 0);
        return error == EINVAL ? EOPNOTSUPP : error;
    }
    // A holder or a name that came to the earlier file before this moment is seen now, and
    // is then to see the new data: the names go back, and the data is copied in.
    struct stat out;
    const bool earlier =
        ::fstatat(folder, name.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && isTarget(target, out);
    const bool alone = earlier && out.st_nlink == 1 && !openElsewhere(int(target.file));
    if (alone) {
        if (::unlinkat(folder, name.c_str(), 0) != 0)
            target.leftBehind = name;
        syncFolder(folder);
        return 0;
    }
    if (::renameat2(folder, name.c_str(), folder, base.c_str(), RENAME_EXCHANGE) != 0) {
        // The new file keeps the name; what stood there keeps the one it was given.
        target.leftBehind = name;
        return earlier ? 0 : EEXIST;
    }
    ::unlinkat(folder, name.c_str(), 0);
    return earlier ? EOPNOTSUPP : EEXIST;
}

int copyOver(const Target& target, Handle scratch, std::uint64_t size, Copied& copied)
{
    copied = {};
    if (const int error = standing(target))
        return error;
    const int from = int(scratch);
    const int to = int(target.file);
    Before before;
    if (::fstat(to, &before.status) != 0)
        return errno;
    before.hasX = ::ioctl(to, FS_IOC_FSGETXATTR, &before.x) == 0;
    // Room is reserved only where the file has less than the data needs: a reservation marks
    // a file on XFS as preallocated for good. Where the file system cannot reserve (ZFS, some
    // network ones), the copy meets the disk.
    int reserved = 0;
    const bool roomy = std::uint64_t(before.status.st_blocks) * 512 >= size;
    while (!roomy && (reserved = ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, off_t(size))) != 0 &&
           errno == EINTR) {
    }
    if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
        const int error = errno;
        copied.restored = giveBack(to, before);
        return error;
    }
    std::vector<char> buffer;  // where the system does not copy between the two files itself
    for (std::uint64_t done = 0; done < size;) {
        // The system copies at most about 2 GiB a call, and says how much.
        const std::size_t part = std::size_t(std::min<std::uint64_t>(size - done, SSIZE_MAX));
        ssize_t count;
        if (buffer.empty()) {
            loff_t in = loff_t(done), out = loff_t(done);
            count = ::copy_file_range(from, &in, to, &out, part, 0);
            // Some file systems copy nothing and say so by a count of 0 (FUSE, CIFS).
            if ((count < 0 && copyRefused(errno)) || count == 0) {
                buffer.resize(copyBlock);
                continue;
            }
        } else {
            count = copyThrough(from, to, done, part, buffer);
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;  // 0: shorter than what was written to it
            if (!copied.touched)
                copied.restored = giveBack(to, before);
            return error;
        }
        copied.touched = true;
        done += std::uint64_t(count);
    }
    copied.touched = true;
    if (::ftruncate(to, off_t(size)) != 0)
        return errno;
    return ::fsync(to) == 0 ? 0 : errno;
}

int openDirect(Target& target, const std::string& path, Handle& handle)
{
    if (target.folder != noHandle)
        ::close(int(std::exchange(target.folder, noHandle)));
    if (target.file != noHandle) {
        const int fd = int(std::exchange(target.file, noHandle));
        if (target.found == Found::File && ::ftruncate(fd, 0) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        handle = fd;
        return 0;
    }
    const StreamsLetGo letGo;
    const int fd =
        lifted(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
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

bool holdsEarlier(const Target& target)
{
    return target.found == Found::File && standing(target) == 0;
}

void release(Target& target)
{
    for (Handle* held : {&target.file, &target.folder})
        if (*held != noHandle)
            ::close(int(std::exchange(*held, noHandle)));
}

void removeFile(Handle folder, const char* name) { ::unlinkat(int(folder), name, 0); }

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
