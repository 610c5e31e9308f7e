#pragma once

// What OutputFile needs of a system, one implementation a platform: platform_file_posix.cpp
// (Linux's calls) and platform_file_win32.cpp. Calls that can fail return 0 or an errno value.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A descriptor, or a Windows HANDLE.
using Handle = std::intptr_t;
inline constexpr Handle noHandle = -1;

// What a path leads to, as the system resolves it (its links followed, its rules applied).
struct Target {
    // Whether a new file may take the place of what stands there; else the path is written
    // directly, as a plain open for writing would.
    bool replace = true;
    // Whether a regular file with data stands there: writing it directly overwrites that data.
    bool earlierData = false;
    // The real name of the file replaced, or of the new one where nothing stands yet.
    std::string name;
    // What the new file takes of the earlier one: whether there is one, its owner and group,
    // and its mode bits (POSIX) or attributes (Windows).
    bool earlierFile = false;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t bits = 0;
    // What else it carries that a new file must match, in the platform's own form (POSIX:
    // its extended attributes and inode flags).
    std::string extras;
    // The folder the new file is made in, held from createBeside to install or release, so
    // that the file is put where it was made whatever becomes of the folder's name (POSIX).
    Handle folder = noHandle;
};

// Resolves `path` into `target`. Fails as opening it for writing would (a loop of links, a
// refused link, a file the user may not write); nothing at `path` is no failure.
int inspect(const std::string& path, Target& target);

// Creates the file that is to replace `target.name`, in the same folder, with the earlier
// file's owner, group, mode and extras: unnamed where the system can (`temporary` left empty),
// else named `temporary`, readable by no one else until it has its mode. EACCES or EPERM
// where the folder refuses a new file or the new one cannot be made the earlier one's equal:
// then the path is written directly.
int createBeside(Target& target, Handle& handle, std::string& temporary);

// Opens `path` for writing directly, creating or truncating it.
int openDirect(const std::string& path, Handle& handle);

// Writes some of `data`; `done` tells how much.
int writeSome(Handle handle, const char* data, std::size_t size, std::size_t& done);

// Flushes the file's data to the disk.
int syncFile(Handle handle);

int closeFile(Handle handle);

// Puts the synced new file in place of `target.name` in one step and closes `handle`; on a
// failure removes the new file. Either way `temporary` is empty after, and the folder let go.
int install(Target& target, Handle& handle, std::string& temporary);

// Lets go of what createBeside held where install did not come.
void release(Target& target);

// Removes a file by name; may be called from an interrupt.
void removeFile(const char* name);

// Until releaseInterrupts(), makes the interrupts that end a process (Ctrl+C and its kin)
// call `interrupted` and then end the process as they would have; a file-size limit fails a
// write rather than ending the process.
void catchInterrupts(void (*interrupted)());
void releaseInterrupts();

// Hold back the caught interrupts and let them come again, so that the steps between are
// done whole or not at all. Called in pairs, from the only thread at those steps.
void holdInterrupts();
void resumeInterrupts();

}  // namespace platform
