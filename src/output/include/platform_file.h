#pragma once

// What OutputFile needs of a system's files, one implementation a platform:
// platform_file_linux.cpp and platform_file_win32.cpp (a build without files, the web page's
// module, has no OutputFile). The platform tells what stands at a path; OutputFile decides
// from that how to write it. Calls that can fail return 0 or an errno value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// A descriptor, or a Windows HANDLE.
using Handle = std::intptr_t;
inline constexpr Handle noHandle = -1;

// Gives each of standard input, output and error that is closed a placeholder through which
// reads and writes fail as on a closed one, so that no file the program opens is taken for
// one of them; a name of a closed one still fails to open as it would. Called first thing.
void holdStandardStreams();

enum class Found {
    Nothing,  // nothing stands there (or a link to nothing yet)
    File,     // a regular file stood there
    Other,    // a pipe, a device, a terminal
};

// What a path leads to, as the system's own open for writing resolves it.
struct Target {
    Found found = Found::Nothing;
    // Whether the file holds data that writing it directly would overwrite.
    bool earlierData = false;
    // Whether its folder is held and holds it under `name`, so that a new file can be made
    // beside it: to take its place, or to hold the data until it is copied over its own.
    bool placeHeld = false;
    // Whether a new file made there can stand in for it in all but its data: one name, no
    // other holder or mount, the same owner, mode and attributes, a folder that allows it.
    bool standsAlone = false;
    // Whether the platform can copy complete data over the file's own.
    bool canCopyIn = false;
    // The real name of the file (its links followed), or the new one's.
    std::string name;
    // The file the new one stands in for: owner, group, mode bits (POSIX) or attributes
    // (Windows), which file it is (device and inode; volume and index), and what else it
    // carries in the platform's own form (POSIX: its extended attributes and inode flags).
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t bits = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string extras;
    // What stands at the path, open for writing as a plain open opens it, and the folder the
    // new file is made in, held until release.
    Handle file = noHandle;
    Handle folder = noHandle;
    // Linux: the unnamed new file is to be linked by its descriptor (else through /proc).
    bool linksByDescriptor = false;
    // A name the platform made and could not remove, with what it holds; empty if none.
    std::string leftBehind;
};

// Opens what stands at `path` for writing as a plain open for writing opens it (it fails as
// that open fails, for its reasons), but never truncates it; where nothing stands, holds the
// folder the file is to be made in. Fills `target` with what it found.
int inspect(const std::string& path, Target& target);

// Creates a file in the held folder that no one else can open, for the new data: unnamed
// where the system can (`temporary` left empty), else named `temporary` (in the folder on
// POSIX, in full on Windows). Where it is to hold the data until it is copied over the
// earlier file's (`forCopy`), a name is removed at once (the caller holds interrupts).
// EACCES, EPERM or EROFS where the folder refuses a new file: then the path is written
// directly.
int createScratch(Target& target, bool forCopy, Handle& handle, std::string& temporary);

// Gives the new file the earlier one's owner, group, mode and extras; EPERM where it cannot
// be made the earlier one's equal: then the data is copied over instead.
int becomeEarlier(const Target& target, Handle handle);

// Puts the synced new file in place of `target.name` in one step, provided the name still
// holds the earlier file, or nothing where nothing stood (else EEXIST, or ENOENT where it
// holds none, the name left as it was), and removes the earlier file. EOPNOTSUPP where the
// new file cannot stand in for the earlier one after all (a holder or a name has come to it
// meanwhile), the system cannot replace a file in one step here, or the new file cannot be
// given a name after all (Linux: no /proc, its descriptor refused): the names are then as
// they were, and the new file unnamed, for its data to be copied over. `handle` may be closed
// (then noHandle); `temporary` is empty after.
int install(Target& target, Handle& handle, std::string& temporary);

// What became of the earlier file in a copy over its data.
struct Copied {
    bool touched = false;  // some of its data was written over
    bool restored = true;  // where not, it is as it was (a reservation and its time given back)
};

// Writes the first `size` bytes of `scratch` over the earlier file's data, through
// `target.file`, cuts it to that size and syncs it. First checks that the name still holds
// the file (else EEXIST, or ENOENT where it holds none) and, where it has less room than the
// data needs, reserves the rest where the file system can, so that a full disk or a quota is
// met while it is as it was.
int copyOver(const Target& target, Handle scratch, std::uint64_t size, Copied& copied);

// Writes the path directly, as a plain open for writing would: through `target.file`,
// truncated, where something stood, else opened by name, created or truncated. Lets go of
// the folder.
int openDirect(Target& target, const std::string& path, Handle& handle);

// Writes some of `data`; `done` tells how much.
int writeSome(Handle handle, const char* data, std::size_t size, std::size_t& done);

// Flushes the file's data to the disk.
int syncFile(Handle handle);

int closeFile(Handle handle);

// Whether the held folder still holds the earlier file under its name.
bool holdsEarlier(const Target& target);

// Lets go of what inspect held.
void release(Target& target);

// Removes `name`, a new file that createScratch named, from `folder`; may be called from an
// interrupt.
void removeFile(Handle folder, const char* name);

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
