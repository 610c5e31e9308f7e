#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// What an interrupt removes and then calls; published before the file is made, so that no
// moment leaves a file behind.
std::atomic<const char*> pendingFile{nullptr};
std::atomic<void (*)()> interruptHook{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read by a signal handler");
static_assert(std::atomic<void (*)()>::is_always_lock_free, "read by a signal handler");

// The process id in the name makes a clash rare; a few more tries settle one.
constexpr int nameAttempts = 100;

// What stands at the target: nothing or a regular file is replaced; a folder, a pipe or a
// device is opened directly (a device as it is: it cannot be truncated).
struct Standing {
    bool replaced;
    bool exists;
    bool device;    // a device or a pipe
    unsigned mode;  // the permission bits of an existing file
};

// The platform's calls; each that can fail returns 0 or an errno value.
#ifdef _WIN32

// The C runtime's words for the system's errors, so that messages read as on POSIX.
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}

int lastError() { return errnoOf(GetLastError()); }

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

void removePending()
{
    // The file is open with FILE_SHARE_DELETE: it goes when the process closes it.
    if (const char* path = pendingFile.exchange(nullptr))
        DeleteFileA(path);
}

BOOL WINAPI interrupted(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        removePending();
        if (const auto hook = interruptHook.load())
            hook();
    }
    return FALSE;  // the system's own handler ends the process, with STATUS_CONTROL_C_EXIT
}

void catchInterrupts() { SetConsoleCtrlHandler(interrupted, TRUE); }
void releaseInterrupts() { SetConsoleCtrlHandler(interrupted, FALSE); }

unsigned long processId() { return GetCurrentProcessId(); }

std::string followLinks(std::string path) { return path; }

Standing standingAt(const std::string& path)
{
    // Opened for no access at all, as anything can be, folders too; a link to a device
    // shows no attributes but opens as the device.
    const HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const bool exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        return {true, exists, false, 0};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool device = GetFileType(handle) != FILE_TYPE_DISK;
    const bool folder = GetFileInformationByHandle(handle, &information) &&
                        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(handle);
    return {!device && !folder, true, device, 0};
}

int openFile(const std::string& path, DWORD disposition, std::intptr_t& handle)
{
    const HANDLE opened = CreateFileA(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return lastError();
    handle = reinterpret_cast<std::intptr_t>(opened);
    return 0;
}

int createNew(const std::string& path, std::intptr_t& handle)
{
    return openFile(path, CREATE_NEW, handle);
}

int openDirect(const std::string& path, const Standing& standing, std::intptr_t& handle)
{
    return openFile(path, standing.device ? OPEN_EXISTING : CREATE_ALWAYS, handle);
}

void copyMode(std::intptr_t, unsigned) {}

int writeSome(std::intptr_t handle, const char* data, std::size_t size, std::size_t& done)
{
    const DWORD part = size < (DWORD{1} << 30) ? DWORD(size) : DWORD{1} << 30;
    DWORD wrote = 0;
    const bool ok = WriteFile(handleOf(handle), data, part, &wrote, nullptr);
    done = wrote;
    return ok ? 0 : lastError();
}

int syncFile(std::intptr_t handle) { return FlushFileBuffers(handleOf(handle)) ? 0 : lastError(); }
int closeFile(std::intptr_t handle) { return CloseHandle(handleOf(handle)) ? 0 : lastError(); }
int replaceFile(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : lastError();
}

#else

constexpr int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction caughtBefore[std::size(caughtSignals)];
struct sigaction sizeLimitBefore;

void removePending()
{
    if (const char* path = pendingFile.exchange(nullptr))
        ::unlink(path);
}

extern "C" void interrupted(int signal)
{
    removePending();
    if (const auto hook = interruptHook.load())
        hook();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs, it is delivered as the handler returns: the process
    // then ends as the signal's default has it, and its parent sees which signal it was.
    ::raise(signal);
}

void catchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = interrupted;
    sigemptyset(&action.sa_mask);
    for (const int signal : caughtSignals)
        sigaddset(&action.sa_mask, signal);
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

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

// Where the symbolic links from `path` lead: the file meant, which need not exist yet.
std::string followLinks(std::string path)
{
    // As many as the system follows before it reports a loop.
    constexpr int maxLinks = 40;
    for (int hop = 0; hop < maxLinks; ++hop) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        char link[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
        if (length <= 0 || std::size_t(length) == sizeof link)
            return path;
        const std::string_view target(link, std::size_t(length));
        path = target.front() == '/' ? std::string(target)
                                     : path.substr(0, path.rfind('/') + 1).append(target);
    }
    return path;
}

Standing standingAt(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return {true, false, false, 0};
    const bool regular = S_ISREG(status.st_mode), folder = S_ISDIR(status.st_mode);
    return {regular, true, !regular && !folder, unsigned(status.st_mode & 07777)};
}

int openFile(const std::string& path, int flags, std::intptr_t& handle)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0666);
    if (fd < 0)
        return errno;
    handle = fd;
    return 0;
}

int createNew(const std::string& path, std::intptr_t& handle)
{
    return openFile(path, O_CREAT | O_EXCL, handle);
}

int openDirect(const std::string& path, const Standing&, std::intptr_t& handle)
{
    return openFile(path, O_CREAT | O_TRUNC, handle);
}

void copyMode(std::intptr_t handle, unsigned mode) { ::fchmod(int(handle), mode_t(mode)); }

int writeSome(std::intptr_t handle, const char* data, std::size_t size, std::size_t& done)
{
    ssize_t wrote;
    do
        wrote = ::write(int(handle), data, size);
    while (wrote < 0 && errno == EINTR);
    done = wrote > 0 ? std::size_t(wrote) : 0;
    return wrote < 0 ? errno : 0;
}

int syncFile(std::intptr_t handle) { return ::fsync(int(handle)) == 0 ? 0 : errno; }
int closeFile(std::intptr_t handle) { return ::close(int(handle)) == 0 ? 0 : errno; }
int replaceFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

#endif

}  // namespace

void setInterruptHook(void (*hook)()) { interruptHook.store(hook); }

OutputFile::OutputFile(std::string path) : target_(followLinks(std::move(path)))
{
    catchInterrupts();
    const Standing standing = standingAt(target_);
    if (standing.replaced) {
        int error = EEXIST;
        for (int attempt = 0; attempt < nameAttempts && error == EEXIST; ++attempt) {
            pendingFile.store(nullptr);
            temporary_ = target_ + "." + std::to_string(processId()) + "-" +
                         std::to_string(attempt) + ".tmp";
            pendingFile.store(temporary_.c_str());
            error = createNew(temporary_, handle_);
        }
        if (error == 0) {
            if (standing.exists)
                copyMode(handle_, standing.mode);
            return;
        }
        pendingFile.store(nullptr);
        temporary_.clear();
        // A folder that refuses new files may still let its file be written; any other
        // failure, a full disk say, must not truncate the earlier file.
        if (error != EACCES && error != EPERM) {
            fail(error);
            return;
        }
    }
    fail(openDirect(target_, standing, handle_));
}

OutputFile::~OutputFile() { finish(); }

void OutputFile::write(const char* data, std::size_t size)
{
    written_ += size;
    while (ok() && size != 0) {
        std::size_t done = 0;
        fail(writeSome(handle_, data, size, done));
        if (ok() && done == 0)
            fail(EIO);
        data += done;
        size -= done;
    }
}

std::error_code OutputFile::commit()
{
    const bool replacing = !temporary_.empty();
    if (replacing && ok())
        fail(syncFile(handle_));
    if (handle_ != -1)
        fail(closeFile(std::exchange(handle_, -1)));
    if (replacing && ok())
        fail(replaceFile(temporary_, target_));
    if (replacing && ok())
        temporary_.clear();  // it has taken the target's name: nothing is left to remove
    finish();
    return {error_, std::generic_category()};
}

void OutputFile::finish()
{
    if (!active_)
        return;
    active_ = false;
    if (handle_ != -1)
        closeFile(std::exchange(handle_, -1));
    if (temporary_.empty())
        pendingFile.store(nullptr);
    else
        removePending();
    releaseInterrupts();
}

void OutputFile::fail(int error)
{
    if (error_ == 0)
        error_ = error;
}
