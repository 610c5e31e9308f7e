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

std::string temporaryName(const std::string& target, unsigned long process, int attempt)
{
    return target + "." + std::to_string(process) + "-" + std::to_string(attempt) + ".tmp";
}

void removePending();

}  // namespace

void setInterruptHook(void (*hook)()) { interruptHook.store(hook); }

#ifdef _WIN32

namespace {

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

// What stands at a path: a device or a pipe is written as it is, and cannot be truncated.
enum class Kind { Nothing, DiskFile, Folder, Device };

Kind kindOf(const std::string& path)
{
    // Opened for no access at all, as anything can be, folders too; a link to a device
    // shows no attributes but opens as the device.
    const HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::Nothing
                                                                              : Kind::DiskFile;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const DWORD type = GetFileType(handle);
    const bool folder = GetFileInformationByHandle(handle, &information) &&
                        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(handle);
    if (type != FILE_TYPE_DISK)
        return Kind::Device;
    return folder ? Kind::Folder : Kind::DiskFile;
}

HANDLE create(const std::string& path, DWORD disposition)
{
    return CreateFileA(path.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

OutputFile::OutputFile(std::string path) : target_(std::move(path))
{
    SetConsoleCtrlHandler(interrupted, TRUE);
    HANDLE handle = INVALID_HANDLE_VALUE;
    const Kind kind = kindOf(target_);
    if (kind == Kind::Nothing || kind == Kind::DiskFile) {
        DWORD error = ERROR_FILE_EXISTS;
        for (int attempt = 0; attempt < nameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
            pendingFile.store(nullptr);
            temporary_ = temporaryName(target_, GetCurrentProcessId(), attempt);
            pendingFile.store(temporary_.c_str());
            handle = create(temporary_, CREATE_NEW);
            error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        }
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = handle;
            return;
        }
        pendingFile.store(nullptr);
        temporary_.clear();
        if (error != ERROR_ACCESS_DENIED) {
            fail(errnoOf(error));
            return;
        }
    }
    handle = create(target_, kind == Kind::Device ? OPEN_EXISTING : CREATE_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE)
        fail(errnoOf(GetLastError()));
    else
        handle_ = handle;
}

void OutputFile::write(const char* data, std::size_t size)
{
    written_ += size;
    while (ok() && size != 0) {
        const DWORD part = size < (DWORD{1} << 30) ? DWORD(size) : DWORD{1} << 30;
        DWORD done = 0;
        if (!WriteFile(handle_, data, part, &done, nullptr) || done == 0) {
            fail(done == 0 ? errnoOf(GetLastError()) : EIO);
            break;
        }
        data += done;
        size -= done;
    }
}

int OutputFile::sync() { return FlushFileBuffers(handle_) ? 0 : errnoOf(GetLastError()); }

int OutputFile::close()
{
    if (!handle_)
        return 0;
    return CloseHandle(std::exchange(handle_, nullptr)) ? 0 : errnoOf(GetLastError());
}

int OutputFile::replace()
{
    const bool moved = MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
    return moved ? 0 : errnoOf(GetLastError());
}

void OutputFile::releaseInterrupts() { SetConsoleCtrlHandler(interrupted, FALSE); }

#else

namespace {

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

}  // namespace

OutputFile::OutputFile(std::string path) : target_(followLinks(std::move(path)))
{
    catchInterrupts();
    struct stat status;
    const bool exists = ::stat(target_.c_str(), &status) == 0;
    if (!exists || S_ISREG(status.st_mode)) {
        int error = EEXIST;
        for (int attempt = 0; attempt < nameAttempts && error == EEXIST; ++attempt) {
            pendingFile.store(nullptr);
            temporary_ = temporaryName(target_, static_cast<unsigned long>(::getpid()), attempt);
            pendingFile.store(temporary_.c_str());
            fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            error = fd_ < 0 ? errno : 0;
        }
        if (fd_ >= 0) {
            if (exists)
                ::fchmod(fd_, status.st_mode & 07777);
            return;
        }
        pendingFile.store(nullptr);
        temporary_.clear();
        if (error != EACCES && error != EPERM) {
            fail(error);
            return;
        }
    }
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        fail(errno);
}

void OutputFile::write(const char* data, std::size_t size)
{
    written_ += size;
    while (ok() && size != 0) {
        const ssize_t done = ::write(fd_, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            fail(done < 0 ? errno : EIO);
            break;
        }
        data += done;
        size -= std::size_t(done);
    }
}

int OutputFile::sync() { return ::fsync(fd_) == 0 ? 0 : errno; }

int OutputFile::close()
{
    if (fd_ < 0)
        return 0;
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

int OutputFile::replace() { return ::rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno; }

void OutputFile::releaseInterrupts()
{
    for (std::size_t i = 0; i < std::size(caughtSignals); ++i)
        ::sigaction(caughtSignals[i], &caughtBefore[i], nullptr);
    ::sigaction(SIGXFSZ, &sizeLimitBefore, nullptr);
}

#endif

OutputFile::~OutputFile() { finish(); }

std::error_code OutputFile::commit()
{
    const bool replacing = !temporary_.empty();
    if (replacing && ok())
        fail(sync());
    fail(close());
    if (replacing && ok())
        fail(replace());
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
    close();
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
