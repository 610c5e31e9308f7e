#pragma once

// What OutputFile needs of a system, one implementation a platform: platform_file_linux.cpp
// and platform_file_win32.cpp (a build without files, the web page's module, has no
// OutputFile). Calls that can fail return 0 or an errno value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// A descriptor, or a Windows HANDLE.
using Handle = std::intptr_t;
inline constexpr Handle noHandle = -1;

// What a path leads to, as the system resolves it (its links followed, its rules applied).
struct Target {
    // Whether a new file may take the place of what stands there; else the data is copied in,
    // or the path is written directly, as a plain open for writing would.
    bool replace = true;
    // Whether, where no new file may take its place, the data may be made complete in a new
    // file beside it and then copied over its own: a regular file, its folder held and its name
    // there that very file, and not one of the process's standard streams.
    bool copyIn = false;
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
    // Which file the earlier one is (device and inode; volume and file index), so that its
    // name is renamed over only while it still holds that file.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // What else it carries that a new file must match, in the platform's own form (POSIX:
    // its extended attributes and inode flags).
    std::string extras;
    // What stands at the path, opened for writing as a plain open opens it: the file written
    // directly or copied into, held until a new file is made to replace it.
    Handle file = noHandle;
    // The folder the new file is made in, held from inspect to release, so that the file is
    // put where it was made whatever becomes of the folder's name.
    Handle folder = noHandle;
};

// Resolves `path` into `target`, once: what stands there is opened for writing, neither
// created nor truncated, and fails as a plain open for writing fails (a loop of links, a
// read-only or running file); nothing at `path` is no failure.
int inspect(const std::string& path, Target& target);

// Creates the file that is to replace `target.name`, in the held folder, with the earlier
// file's owner, group, mode and extras: unnamed where the system can (`temporary` left
// empty), else named `temporary` (in the folder on POSIX, in full on Windows), readable by
// no one else until it has its mode; then lets go of the earlier file. EACCES or EPERM where
// the folder refuses a new file or the new one cannot be made the earlier one's equal: then
// the path is written directly.
int createBeside(Target& target, Handle& handle, std::string& temporary);

// Creates a file in the held folder, readable and writable by its owner alone, that holds the
// new data until it is copied over the earlier file's: unnamed where the system can, else
// named and its name removed at once (the caller holds interrupts). EACCES or EPERM where the
// folder refuses a new file: then the path is written directly.
int createScratch(Target& target, Handle& handle);

// Writes the first `size` bytes of `scratch` over the earlier file's data, through
// `target.file`, and cuts it to that size. First checks that the name still holds the file
// (else EEXIST, or ENOENT where it holds none) and reserves room in it where the file system
// can, so that a full disk or a quota is met while it is as it was; a reservation that fails
// is given back. `touched` tells whether any of the earlier data was written over.
int copyOver(const Target& target, Handle scratch, std::uint64_t size, bool& touched);

// Writes the path directly, as a plain open for writing would: through `target.file`,
// truncated, where something stood, else opened by name, created or truncated. Lets go of
// the folder.
int openDirect(Target& target, const std::string& path, Handle& handle);

// Writes some of `data`; `done` tells how much.
int writeSome(Handle handle, const char* data, std::size_t size, std::size_t& done);

// Flushes the file's data to the disk.
int syncFile(Handle handle);

int closeFile(Handle handle);

// Puts the synced new file in place of `target.name` in one step, provided the name still
// holds the earlier file (else EEXIST, or ENOENT where it holds none), and closes `handle`;
// on a failure removes the new file. Either way `temporary` is empty after.
int install(Target& target, Handle& handle, std::string& temporary);

// Whether the held folder still holds the earlier file under its name.
bool holdsEarlier(const Target& target);

// Lets go of what inspect and createBeside held.
void release(Target& target);

// Removes `name`, a new file that createBeside named, from `folder`; may be called from an
// interrupt.
void removeFile(Handle folder, const char* name);

// Until releaseInterrupts(), makes the interrupts that end a process (Ctrl+C and its kin)
// call `interrupted` and then end the process as they would have; a file-size limit fails a
// write rather than ending the process.
void catchInterrupts(void (*interrupted)());
void releaseInterrupts();

// Hold back the caught interrupts and let them come again, so that the steps between are
// done whole or not at all. Called in pairs, from the only thread at those steps.
void holdInterrupts();
void resumeInterrupts();

// 64 bits from the system's random source, or from the clock where it has none.
std::uint64_t randomBits();

// A random name is taken at the first try but for a clash once in 2^64; a few more settle one.
inline constexpr int nameAttempts = 100;

// A name for a new file that no run is likely to have chosen: short, so that it fits
// wherever the target's name does.
inline std::string randomName()
{
    char name[32];
    std::snprintf(name, sizeof name, ".torusdata-%016llx.tmp",
                  static_cast<unsigned long long>(randomBits()));
    return name;
}

}  // namespace platform
