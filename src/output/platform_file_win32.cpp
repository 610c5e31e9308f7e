// The output file's system calls on Windows: the target opened once, its final path and file
// id from that handle, its folder held so that it cannot be renamed meanwhile, a named new
// file beside it, ReplaceFileW (MoveFileExW where none stood) to put it in place. The calls
// that make, replace and delete files take names, not a folder's handle: the name is checked
// to hold the file inspected just before ReplaceFileW, not watched after. A path comes as the
// program was given it (the ANSI code page); the names made here are UTF-8, turned to UTF-16
// for each call.
#include "platform_file.h"
#include "win32_text.h"

#include <cerrno>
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

std::string inFolderOf(const std::string& name, const std::string& file)
{
    const std::size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? file : name.substr(0, slash + 1) + file;
}

// The folder a name is in: a drive's root keeps its separator ("C:\\"), no other folder does.
std::string folderOf(const std::string& name)
{
    const std::size_t slash = name.find_last_of("\\/");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 || name[slash - 1] == ':' ? name.substr(0, slash + 1) : name.substr(0, slash);
}

// Which file an open handle is: its volume's serial number and its index there.
bool identify(HANDLE file, std::uint64_t& volume, std::uint64_t& index)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information))
        return false;
    volume = information.dwVolumeSerialNumber;
    index = std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
    return true;
}

// What the target's name holds now: 0 for the earlier file, EEXIST for another, ENOENT for
// none.
int standing(const Target& target)
{
    const HANDLE file = CreateFileW(
        win32::wide(target.name).c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ENOENT;
    std::uint64_t volume = 0, index = 0;
    const bool same =
        identify(file, volume, index) && volume == target.device && index == target.inode;
    CloseHandle(file);
    return same ? 0 : EEXIST;
}

// Holds the folder of `name` open, shared but for deleting: no one may rename or remove it
// until it is let go.
Handle holdFolder(const std::string& name)
{
    const HANDLE folder = CreateFileW(win32::wide(folderOf(name)).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return folder == INVALID_HANDLE_VALUE ? noHandle : reinterpret_cast<Handle>(folder);
}

void closeHeld(Handle& held)
{
    if (held != noHandle)
        CloseHandle(handleOf(std::exchange(held, noHandle)));
}

}  // namespace

void holdStandardStreams() {}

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
    // As fopen opens it, less creating and truncating: what it refuses (a read-only file,
    // one its ACL denies, one in use without leave to write) is refused for its reason.
    const HANDLE file = CreateFileW(given.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return errnoOf(error);
        // A link to nothing yet: the system makes its target when the link is opened.
        if (isLink || special)
            return 0;
        if ((target.folder = holdFolder(target.name)) == noHandle)
            return lastError();
        target.placeHeld = target.standsAlone = true;
        return 0;
    }
    target.file = reinterpret_cast<Handle>(file);
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)) {
        target.found = Found::Other;
        return 0;
    }
    // Read-only is refused as fopen refuses it, whoever asks (Wine lets root open it).
    if (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        return EACCES;
    target.found = Found::File;
    target.earlierData = information.nFileSizeHigh != 0 || information.nFileSizeLow != 0;
    target.bits = information.dwFileAttributes;
    target.device = information.dwVolumeSerialNumber;
    target.inode = std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
    const std::string name = finalName(file);
    if (!name.empty())
        target.name = name;
    // A file open elsewhere without leave to delete it cannot be renamed over.
    const HANDLE deletable =
        CreateFileW(given.c_str(), DELETE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool renamable = deletable != INVALID_HANDLE_VALUE;
    if (renamable)
        CloseHandle(deletable);
    // The name in the held folder must hold the very file opened.
    if (!special && (!name.empty() || !isLink) && information.nNumberOfLinks == 1 && renamable) {
        target.folder = holdFolder(target.name);
        target.placeHeld = target.standsAlone = target.folder != noHandle && standing(target) == 0;
    }
    return 0;
}

int createScratch(Target& target, bool forCopy, Handle& handle, std::string& temporary)
{
    // No data is copied in here (inspect never allows it): a file that cannot be replaced is
    // written directly.
    if (forCopy)
        return EPERM;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < nameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
        temporary = inFolderOf(target.name, randomName());
        const HANDLE file = CreateFileW(win32::wide(temporary).c_str(), GENERIC_WRITE, shareAll,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle = reinterpret_cast<Handle>(file);
            // No longer open here while the new file is written, as if never opened.
            closeHeld(target.file);
            return 0;
        }
        error = GetLastError();
    }
    temporary.clear();
    return errnoOf(error);
}

// ReplaceFileW gives the new file what the earlier one carries besides its data.
int becomeEarlier(const Target&, Handle) { return 0; }

int copyOver(const Target&, Handle, std::uint64_t, Copied&) { return EPERM; }

int openDirect(Target& target, const std::string& path, Handle& handle)
{
    closeHeld(target.folder);
    if (target.file != noHandle) {
        const HANDLE file = handleOf(std::exchange(target.file, noHandle));
        if (target.found == Found::File && !SetEndOfFile(file)) {
            const int error = lastError();
            CloseHandle(file);
            return error;
        }
        handle = reinterpret_cast<Handle>(file);
        return 0;
    }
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
    const bool earlier = target.found == Found::File;
    int error = closeFile(std::exchange(handle, noHandle));
    // A name that came to hold another file meanwhile is not replaced; there is no call to
    // swap two names, so the check comes just before ReplaceFileW, not after it.
    if (error == 0 && earlier)
        error = standing(target);
    const std::wstring from = win32::wide(temporary), to = win32::wide(target.name);
    // ReplaceFileW carries over what the earlier file has besides its data (its ACL, owner,
    // encryption, compression, streams); where nothing stood, a rename does.
    if (error == 0 && !(earlier ? ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                : MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)))
        error = lastError();
    if (error != 0)
        DeleteFileW(from.c_str());
    temporary.clear();
    if (error == 0 && earlier)
        SetFileAttributesW(to.c_str(), (target.bits & keptAttributes) ? target.bits & keptAttributes
                                                                      : FILE_ATTRIBUTE_NORMAL);
    return error;
}

bool holdsEarlier(const Target& target)
{
    return target.found == Found::File && standing(target) == 0;
}

void release(Target& target)
{
    closeHeld(target.file);
    closeHeld(target.folder);
}

// The new file's name is whole: the folder's handle serves no call that deletes.
void removeFile(Handle, const char* name) { DeleteFileW(win32::wide(name).c_str()); }

std::uint64_t randomBits()
{
    std::uint64_t value = 0;
    if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0)
        return value;
    return GetTickCount64() * 0x9E3779B97F4A7C15u ^ GetCurrentProcessId();
}

}  // namespace platform
