#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

// A file that is written whole or not at all. Where `path` names a regular file or nothing,
// the data goes to a new file beside it (beside the file a symbolic link at `path` points
// to, so that the link stays), which takes its place only once complete and synced: a
// failure or an interrupt leaves the earlier file untouched. A pipe, a device or a folder at
// `path` is opened and written directly, and so is `path` where its folder refuses a new file.
// One at a time per process.
class OutputFile {
public:
    // Opens the file; a failure is kept, and commit() returns it. Until commit() or the end
    // of the object, SIGINT, SIGTERM and SIGHUP (Ctrl+C, Ctrl+Break and the console closing,
    // on Windows) remove the new file, call the interrupt hook and end the process as they
    // would have; SIGXFSZ is ignored, so that a file-size limit fails a write.
    explicit OutputFile(std::string path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the new file if it was not committed.
    ~OutputFile();

    bool ok() const { return error_ == 0; }
    std::uint64_t written() const { return written_; }

    // Writes all of `data`; after the first failure, nothing more. Counts the bytes even then.
    void write(const char* data, std::size_t size);

    // Syncs the new file to the disk and puts it in place of `path`; on a failure removes it.
    // Returns the first failure of the whole life of the file.
    std::error_code commit();

private:
    void fail(int error);  // keeps the first failure; 0 is none
    void finish();

    std::string temporary_;      // the new file's name; empty when writing `path` directly
    std::string target_;         // what the new file replaces
    std::intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE; -1 while none is open
    std::uint64_t written_ = 0;
    int error_ = 0;
    bool active_ = true;
};

// Called by an interrupt after it removed the new file, just before the process ends, from
// a signal handler: it may make async-signal-safe calls only.
void setInterruptHook(void (*hook)());
