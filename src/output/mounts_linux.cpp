// Mount tables read from /proc/PID/mountinfo: a line a mount, its fields the mount's id, its
// parent's, the device (major:minor), the mount's root within its file system, and where it
// is mounted.
#include "mounts_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace mounts {

namespace {

struct Mount {
    std::string_view id;
    std::string_view device;
    std::string root;
    std::string point;
};

// The whole of a /proc file; empty where it cannot be read.
std::string readAll(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[16384];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0)
            text.append(buffer, std::size_t(n));
    ::close(fd);
    return text;
}

// The text of a mount table's field, its escapes (\040 for a space) undone.
std::string unescaped(std::string_view field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            text +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// The mounts of a table, which stays alive while they are used.
std::vector<Mount> parse(std::string_view table)
{
    std::vector<Mount> mounts;
    while (!table.empty()) {
        const std::string_view line = table.substr(0, table.find('\n'));
        table.remove_prefix(std::min(table.size(), line.size() + 1));
        std::string_view fields[5];
        std::string_view rest = line;
        for (std::string_view& field : fields) {
            field = rest.substr(0, rest.find(' '));
            rest.remove_prefix(std::min(rest.size(), field.size() + 1));
        }
        mounts.push_back({fields[0], fields[2], unescaped(fields[3]), unescaped(fields[4])});
    }
    return mounts;
}

std::string link(const std::string& path)
{
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return length > 0 && std::size_t(length) < sizeof target
               ? std::string(target, std::size_t(length))
               : std::string();
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the folder open at `folder` is, from this process's root: the working folder's name
// where it is that folder (its first look in /proc costs a process some 20 us), else as /proc
// names it; empty where neither can.
std::string folderPath(int folder)
{
    struct stat held, working;
    char name[4096];
    if (::fstat(folder, &held) == 0 && ::stat(".", &working) == 0 && sameFile(held, working) &&
        ::getcwd(name, sizeof name) != nullptr)
        return name;
    return link("/proc/self/fd/" + std::to_string(folder));
}

// `tail`, a path that is empty or starts with a slash, below the folder `head`.
std::string below(const std::string& head, std::string_view tail)
{
    return (head == "/" ? std::string() : head) + std::string(tail);
}

// Where the file named `base` in `folder` is in its own file system, as a mount's root is
// named: below `root`, the root of the folder's mount, as the folder is below `point`, where
// that mount is mounted. Empty where /proc cannot name the folder.
std::string pathInFileSystem(int folder, const std::string& base, std::string_view root,
                             std::string_view point)
{
    const std::string path = folderPath(folder);
    if (!path.starts_with(point) ||
        (point != "/" && path.size() > point.size() && path[point.size()] != '/'))
        return {};
    const std::string_view inMount = std::string_view(path).substr(point == "/" ? 0 : point.size());
    return below(below(std::string(root), inMount), "/" + base);
}

// The same by this process's table, which names the folder's mount by its id.
std::string pathInFileSystem(int folder, const std::string& base, const std::vector<Mount>& own)
{
    struct statx mount {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &mount) != 0 ||
        !(mount.stx_mask & STATX_MNT_ID))
        return {};
    const std::string id = std::to_string(mount.stx_mnt_id);
    const auto it =
        std::find_if(own.begin(), own.end(), [&](const Mount& m) { return m.id == id; });
    return it == own.end() ? std::string() : pathInFileSystem(folder, base, it->root, it->point);
}

// Whether a mount of `table`, as seen from `root` (a process's root through /proc, or empty
// for this process's), is `file`: by its device and root where the table names the device
// the file's status gives, else by the status of where it is mounted (Btrfs gives each
// subvolume a device of its own).
bool mountsFile(const std::vector<Mount>& table, const std::string& root, const std::string& path,
                const struct stat& file)
{
    const std::string device =
        std::to_string(major(file.st_dev)) + ":" + std::to_string(minor(file.st_dev));
    for (const Mount& m : table) {
        if (m.root == "/")
            continue;
        if (m.device == device) {
            if (m.root == path)
                return true;
            continue;
        }
        struct stat mounted;
        if (::fstatat(AT_FDCWD, (root + m.point).c_str(), &mounted,
                      AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0 &&
            sameFile(mounted, file))
            return true;
    }
    return false;
}

// Linux's calls to list mounts and ask of one without /proc (6.8 on; in another namespace,
// with the calls that walk the namespaces, 6.12 on), as its uapi headers (linux/nsfs.h,
// linux/mount.h, linux/stat.h) declare them; Debian 12's headers predate them.
struct NamespaceInfo {
    std::uint32_t size = sizeof(NamespaceInfo);
    std::uint32_t mounts = 0;
    std::uint64_t id = 0;
};
constexpr unsigned long nextNamespace = _IOR(0xb7, 11, NamespaceInfo);
constexpr unsigned long previousNamespace = _IOR(0xb7, 12, NamespaceInfo);
constexpr unsigned long pidfdMountNamespace = _IO(0xff, 3);  // PIDFD_GET_MNT_NAMESPACE, 6.11
struct MountRequest {
    std::uint32_t size = sizeof(MountRequest);
    std::uint32_t spare = 0;
    std::uint64_t mount = 0;
    std::uint64_t param = 0;
    std::uint64_t space = 0;  // 0: this process's namespace
};
constexpr long statmountCall = 457;
constexpr long listmountCall = 458;
constexpr unsigned uniqueMountId = 0x4000;                        // STATX_MNT_ID_UNIQUE
constexpr std::uint64_t rootMount = ~std::uint64_t{0};            // LSMT_ROOT
constexpr std::uint64_t superBlockBasics = 0x1, mountRoot = 0x8,  // STATMOUNT_*
    mountPoint = 0x10;
// struct statmount: what it holds at byte 8, its device at 16 and 20, the offsets of its
// root's and its point's texts at 104 and 108, its texts from 512 on.
constexpr std::size_t maskAt = 8, deviceAt = 16, rootAt = 104, pointAt = 108, textsAt = 512;
constexpr std::size_t textsRoom = 8192;

template <typename Word>
Word read(const std::vector<char>& buffer, std::size_t at)
{
    Word value;
    std::copy_n(buffer.data() + at, sizeof value, reinterpret_cast<char*>(&value));
    return value;
}

// What statmount tells of a mount: `what` of it into `status`; false where it cannot.
bool statMount(std::uint64_t mount, std::uint64_t space, std::uint64_t what,
               std::vector<char>& status)
{
    MountRequest one{.mount = mount, .param = what, .space = space};
    status.resize(textsAt + textsRoom);
    if (::syscall(statmountCall, &one, status.data(), status.size(), 0) != 0 ||
        (read<std::uint64_t>(status, maskAt) & what) != what)
        return false;
    status.back() = '\0';
    return true;
}

std::string_view text(const std::vector<char>& status, std::size_t offsetAt)
{
    return status.data() + textsAt +
           std::min<std::size_t>(read<std::uint32_t>(status, offsetAt), textsRoom - 1);
}

// A file system's device as mounts name it: a file's, or a superblock's (Btrfs gives each
// subvolume's files a device of their own).
struct Device {
    std::uint32_t major;
    std::uint32_t minor;
};

Device deviceOf(const std::vector<char>& status)
{
    return {read<std::uint32_t>(status, deviceAt), read<std::uint32_t>(status, deviceAt + 4)};
}

bool onDevice(const std::vector<char>& status, Device device)
{
    const Device mounted = deviceOf(status);
    return mounted.major == device.major && mounted.minor == device.minor;
}

// Asks `each` of every mount of the namespace `space` until one answers true; whether one
// did. Nothing where the kernel cannot list them.
template <typename Each>
std::optional<bool> anyMount(std::uint64_t space, Each each)
{
    std::vector<std::uint64_t> ids(256);
    for (MountRequest list{.mount = rootMount, .space = space};;) {
        const long count = ::syscall(listmountCall, &list, ids.data(), ids.size(), 0);
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return false;
        for (long i = 0; i < count; ++i)
            if (each(ids[std::size_t(i)]))
                return true;
        list.param = ids[std::size_t(count - 1)];
    }
}

// Whether a mount of the namespace `space` is of the file system on `device` and has `path`
// for its root: the device first, since a mount's root costs the kernel a path to make.
std::optional<bool> namespaceMounts(std::uint64_t space, const std::string& path, Device device)
{
    std::vector<char> status;
    return anyMount(space, [&](std::uint64_t mount) {
        return statMount(mount, space, superBlockBasics, status) && onDevice(status, device) &&
               statMount(mount, space, mountRoot, status) && text(status, rootAt) == path;
    });
}

// mountsFile for this process's namespace by the kernel's calls, which cost a fraction of
// making its table's text: where the file is, and the device of its file system, from its
// folder's mount; then each mount of that file system by its root. Nothing where the kernel
// has not the calls or /proc cannot name the folder.
std::optional<bool> ownNamespaceMounts(int folder, const std::string& base, std::string& path,
                                       Device& device)
{
    struct statx mount {};
    std::vector<char> status;
    if (::statx(folder, "", AT_EMPTY_PATH, uniqueMountId, &mount) != 0 ||
        !(mount.stx_mask & uniqueMountId) ||
        !statMount(mount.stx_mnt_id, 0, superBlockBasics | mountRoot | mountPoint, status))
        return std::nullopt;
    device = deviceOf(status);
    path = pathInFileSystem(folder, base, text(status, rootAt), text(status, pointAt));
    if (path.empty())
        return std::nullopt;
    return namespaceMounts(0, path, device);
}

// This process's mount namespace, open: asked of the process itself where the kernel can
// (6.11 on; no /proc, and cheaper than a first look in it), else through /proc; -1.
int ownNamespace()
{
    const int process = int(::syscall(SYS_pidfd_open, ::getpid(), 0));
    const int space = process < 0 ? -1 : ::ioctl(process, pidfdMountNamespace, 0);
    if (process >= 0)
        ::close(process);
    return space >= 0 ? space : ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
}

// Whether another mount namespace this process is privileged over (every one, for root; a
// user's own containers) mounts the file: walked by the kernel's own calls, Linux 6.12 on.
// Nothing where the kernel has not the calls.
std::optional<bool> otherNamespacesMount(const std::string& path, Device device)
{
    const int own = ownNamespace();
    if (own < 0)
        return false;
    std::optional<bool> found = false;
    for (const unsigned long step : {nextNamespace, previousNamespace}) {
        for (int at = own; found == false;) {
            NamespaceInfo info;
            const int next = ::ioctl(at, step, &info);
            if (at != own)
                ::close(at);
            if (next < 0) {
                if (errno == ENOTTY || errno == EINVAL)
                    found.reset();
                break;
            }
            at = next;
            if (namespaceMounts(info.id, path, device).value_or(false))
                found = true;
        }
        if (found != false)
            break;
    }
    ::close(own);
    return found;
}

// The same through /proc, each other namespace read once from a process in it, for kernels
// before 6.12: a readlink a process.
bool processesMount(const std::string& path, const struct stat& file)
{
    const std::string ownNamespace = link("/proc/self/ns/mnt");
    DIR* processes = ownNamespace.empty() ? nullptr : ::opendir("/proc");
    if (!processes)
        return false;
    std::vector<std::string> seen{ownNamespace};
    bool found = false;
    while (const dirent* entry = found ? nullptr : ::readdir(processes)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const std::string process = std::string("/proc/") + entry->d_name;
        const std::string space = link(process + "/ns/mnt");
        if (space.empty() || std::find(seen.begin(), seen.end(), space) != seen.end())
            continue;
        seen.push_back(space);
        const std::string text = readAll(process + "/mountinfo");
        found = mountsFile(parse(text), process + "/root", path, file);
    }
    ::closedir(processes);
    return found;
}

}  // namespace

bool mountedElsewhere(int folder, const std::string& base, const struct stat& file)
{
    std::string path;
    Device device{};
    if (const std::optional<bool> own = ownNamespaceMounts(folder, base, path, device)) {
        if (*own)
            return true;
        const std::optional<bool> elsewhere = otherNamespacesMount(path, device);
        return elsewhere ? *elsewhere : processesMount(path, file);
    }
    // Before Linux 6.8, from the text of this process's table.
    const std::string ownText = readAll("/proc/self/mountinfo");
    const std::vector<Mount> own = parse(ownText);
    path = pathInFileSystem(folder, base, own);
    if (mountsFile(own, "", path, file))
        return true;
    if (path.empty())
        return false;
    const std::optional<bool> elsewhere =
        otherNamespacesMount(path, {major(file.st_dev), minor(file.st_dev)});
    return elsewhere ? *elsewhere : processesMount(path, file);
}

}  // namespace mounts
