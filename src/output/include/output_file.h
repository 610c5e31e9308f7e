#pragma once

#include "platform_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

// A file that is written whole or not at all, where the system allows. Where `path` leads to
// nothing, or to a regular file that a new file can stand in for in everything but its data
// (one name, no mount of its own or elsewhere, open in no other process, the same owner,
// group, mode, extended attributes and flags as a new file there can be given), the data goes
// to a new file in the same folder, which takes the name only once complete and synced, and
// only where the name still holds what it held. Where a regular file must stay itself (several
// names, another's file, an ACL, a holder), the complete data is copied over its own, room for
// it reserved first. Either way a failure or an interrupt before that last step leaves the
// earlier file as it was. Anything else (a pipe, a device, standard output, a folder that
// refuses new files) is written directly, as a plain open for writing would. What such an
// open refuses (a file the user may not write, a running program, another's file in a sticky
// folder where the system protects it) is refused. One at a time per process.
class OutputFile {
public:
    // Opens the file; a failure is kept, and commit() returns it. A file-size limit fails a
    // write. From when a new file has a name of its own, or the data has taken more than one
    // write, until commit() or the end of the object, the signals that end a process by
    // default (Ctrl+C, Ctrl+Break and the console closing, on Windows) remove the new file,
    // call the interrupt hook and end the process as they would have.
    explicit OutputFile(const std::string& path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the new file if it was not committed.
    ~OutputFile();

    bool ok() const { return error_ == 0; }
    // 0, or the errno value of the first failure.
    int error() const { return error_; }
    std::uint64_t written() const { return written_; }

    // Writes all of `data`; after the first failure, nothing more. Counts the bytes even then.
    void write(const char* data, std::size_t size);

    // Syncs the new file to the disk and puts it in place of `path`, or copies it over the
    // earlier file's data and syncs that; on a failure removes it. Returns the first failure
    // of the whole life of the file; where there was an earlier file, its message says
    // whether it was kept (still in its place, as it was), its data kept, or its data lost
    // (truncated, or written over in part).
    std::error_code commit();

    // A name the file's steps made and could not remove (a commit that succeeded may leave
    // the earlier file under it), for a message; empty if none.
    const std::string& leftBehind() const { return target_.leftBehind; }

private:
    enum class Way { Replace, CopyIn, Direct };

    void openScratch(bool forCopy);
    void copyIn(bool& touched, bool& restored);
    void fail(int error);  // keeps the first failure; 0 is none
    void finish();

    platform::Target target_;
    Way way_ = Way::Direct;
    std::string temporary_;  // the new file's name while it has one of its own
    platform::Handle handle_ = platform::noHandle;
    bool overwrote_ = false;  // an earlier file's data was truncated or written over
    std::uint64_t written_ = 0;
    int writes_ = 0;
    int error_ = 0;
    bool active_ = true;
};

// Called by an interrupt after it removed the new file, just before the process ends, from
// a signal handler: it may make async-signal-safe calls only.
void setInterruptHook(void (*hook)());
