// The output file's system calls on Windows: the final path from an open handle, a named new
// file beside the target, ReplaceFileW (MoveFileExW where none stood) to put it in place. A
// path comes as the program was given it (the ANSI code page); the names made here are UTF-8,
// turned to UTF-16 for each call.
#include "platform_file.h"
#include "win32_text.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include <windows.h>

#include <bcrypt.h>

namespace platform {

namespace {

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What a replacing file takes of the earlier one's attributes (read-only files are refused).
constexpr DWORD keptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A random name is taken at the first try but for a clash once in 2^64; a few more settle one.
constexpr int nameAttempts = 100;

SRWLOCK held = SRWLOCK_INIT;
void (*onInterrupt)() = nullptr;
// The handler stays registered once made, and is told whether to act: removing it while an
// interrupt waits in it for `held` could wait on the system's own lock of its handlers.
bool registered = false;
bool catching = false;  // read and written under `held`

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
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_PATHNAME:
        return EINVAL;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    default:
        return EIO;
    }
}

int lastError() { return errnoOf(GetLastError()); }

HANDLE handleOf(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// The real name of an open file, or empty where the system cannot tell it.
std::string finalName(HANDLE file)
{
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    const DWORD length = GetFinalPathNameByHandleW(file, nullptr, 0, flags);
    if (length == 0)
        return {};
    std::wstring name(length, L'\0');
    const DWORD got = GetFinalPathNameByHandleW(file, name.data(), length, flags);
    if (got == 0 || got >= length)
        return {};
    name.resize(got);
    return win32::utf8(name);
}

std::string inFolderOf(const std::string& name, const char* file)
{
    const std::size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? file : name.substr(0, slash + 1) + file;
}

// A name beside `name` that no run is likely to have chosen: short, so that it fits wherever
// the target's name does.
std::string randomName(const std::string& name)
{
    unsigned long long value = 0;
    if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        value = GetTickCount64() * 0x9E3779B97F4A7C15u ^ GetCurrentProcessId();
    char file[40];
    std::snprintf(file, sizeof file, ".torusdata-%016llx.tmp", value);
    return inFolderOf(name, file);
}

BOOL WINAPI onControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // Waits out a replacement under way; the process ends holding it.
    AcquireSRWLockExclusive(&held);
    if (!catching) {
        ReleaseSRWLockExclusive(&held);
        return FALSE;  // the system's own handler ends the process
    }
    onInterrupt();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

int inspect(const std::string& path, Target& target)
{
    target = Target{};
    const std::wstring given = win32::wide(path, CP_ACP);
    target.name = win32::utf8(given);
    const DWORD attributes = GetFileAttributesW(given.c_str());  // of a link itself
    const bool isLink =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // A stream of a file (name:stream), and a name that ends in a folder's separator, are
    // opened as they are.
    const std::size_t colon = path.find(':', path.size() > 1 && path[1] == ':' ? 2 : 0);
    const bool special =
        path.empty() || path.ends_with('\\') || path.ends_with('/') || colon != std::string::npos;
    const HANDLE file = CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return errnoOf(error);
        // A link to nothing yet: the system makes its target when the link is opened.
        target.replace = !isLink && !special;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                         GetFileInformationByHandle(file, &information) &&
                         !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (regular) {
        target.earlierFile = true;
        target.earlierData = information.nFileSizeHigh != 0 || information.nFileSizeLow != 0;
        target.bits = information.dwFileAttributes;
        if (const std::string name = finalName(file); !name.empty())
            target.name = name;
        else if (isLink)
            target.replace = false;
    }
    CloseHandle(file);
    if (!regular) {
        target.replace = false;
        return 0;
    }
    // Refused as an open for writing would refuse it: read-only, or denied by its ACL.
    if (target.bits & FILE_ATTRIBUTE_READONLY)
        return EACCES;
    const HANDLE writable = CreateFileW(given.c_str(), GENERIC_WRITE, shareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writable == INVALID_HANDLE_VALUE)
        return lastError();
    CloseHandle(writable);
    // A file open elsewhere without leave to delete it cannot be renamed over.
    const HANDLE deletable =
        CreateFileW(given.c_str(), DELETE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (deletable == INVALID_HANDLE_VALUE)
        target.replace = false;
    else
        CloseHandle(deletable);
    target.replace = target.replace && !special && information.nNumberOfLinks == 1;
    return 0;
}

int createBeside(Target& target, Handle& handle, std::string& temporary)
{
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < nameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
        temporary = randomName(target.name);
        const HANDLE file = CreateFileW(win32::wide(temporary).c_str(), GENERIC_WRITE, shareAll,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle = reinterpret_cast<Handle>(file);
            return 0;
        }
        error = GetLastError();
    }
    temporary.clear();
    return errnoOf(error);
}

int openDirect(const std::string& path, Handle& handle)
{
    // Truncated once open, not by CREATE_ALWAYS, which refuses a hidden file.
    const HANDLE file = CreateFileW(win32::wide(path, CP_ACP).c_str(), GENERIC_WRITE, shareAll,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastError();
    if (GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file)) {
        const int error = lastError();
        CloseHandle(file);
        return error;
    }
    handle = reinterpret_cast<Handle>(file);
    return 0;
}

int writeSome(Handle handle, const char* data, std::size_t size, std::size_t& done)
{
    const DWORD part = size < (DWORD{1} << 30) ? DWORD(size) : DWORD{1} << 30;
    DWORD wrote = 0;
    const bool ok = WriteFile(handleOf(handle), data, part, &wrote, nullptr);
    done = wrote;
    return ok ? 0 : lastError();
}

int syncFile(Handle handle) { return FlushFileBuffers(handleOf(handle)) ? 0 : lastError(); }
int closeFile(Handle handle) { return CloseHandle(handleOf(handle)) ? 0 : lastError(); }

int install(Target& target, Handle& handle, std::string& temporary)
{
    int error = closeFile(std::exchange(handle, noHandle));
    const std::wstring from = win32::wide(temporary), to = win32::wide(target.name);
    // ReplaceFileW carries over what the earlier file has besides its data (its ACL, owner,
    // encryption, compression, streams); where nothing stood, a rename does.
    const bool put = target.earlierFile
                         ? ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                         : MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    if (error == 0 && !put)
        error = lastError();
    if (error != 0)
        DeleteFileW(from.c_str());
    temporary.clear();
    if (error == 0 && target.earlierFile)
        SetFileAttributesW(to.c_str(), (target.bits & keptAttributes) ? target.bits & keptAttributes
                                                                      : FILE_ATTRIBUTE_NORMAL);
    return error;
}

// The names are used as they are: no folder is held.
void release(Target&) {}

void removeFile(const char* name) { DeleteFileW(win32::wide(name).c_str()); }

void catchInterrupts(void (*interrupted)())
{
    onInterrupt = interrupted;
    AcquireSRWLockExclusive(&held);
    catching = true;
    ReleaseSRWLockExclusive(&held);
    if (!registered)
        registered = SetConsoleCtrlHandler(onControl, TRUE);
}

// Called under held interrupts.
void releaseInterrupts() { catching = false; }

void holdInterrupts() { AcquireSRWLockExclusive(&held); }
void resumeInterrupts() { ReleaseSRWLockExclusive(&held); }

}  // namespace platform
