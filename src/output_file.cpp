#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <utility>

namespace {

// What an interrupt removes and then calls; a name is published only under held interrupts,
// together with the file's creation, so that an interrupt removes exactly the file this run
// made.
std::atomic<const char*> pendingFile{nullptr};
std::atomic<platform::Handle> pendingFolder{platform::noHandle};
std::atomic<void (*)()> interruptHook{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read by a signal handler");
static_assert(std::atomic<platform::Handle>::is_always_lock_free, "read by a signal handler");
static_assert(std::atomic<void (*)()>::is_always_lock_free, "read by a signal handler");

void interrupted()
{
    if (const char* name = pendingFile.exchange(nullptr))
        platform::removeFile(pendingFolder.load(), name);
    if (const auto hook = interruptHook.load())
        hook();
}

// The steps that create or replace a file and publish or retract its name, done whole
// before or after any interrupt.
class Held {
public:
    Held() { platform::holdInterrupts(); }
    ~Held() { platform::resumeInterrupts(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// The system's errors, with a word on what became of the earlier file.
class Told : public std::error_category {
public:
    explicit Told(const char* what) : what_(what) {}
    const char* name() const noexcept override { return what_; }
    std::string message(int error) const override
    {
        return std::generic_category().message(error) + " (" + what_ + ")";
    }
    std::error_condition default_error_condition(int error) const noexcept override
    {
        return {error, std::generic_category()};
    }

private:
    const char* what_;
};

// A folder that refuses new files (a read-only one, where the file is mounted on its own from
// a writable one), or a new file that cannot be the earlier one's equal.
bool refused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

bool shortOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// The errors of a file written directly over earlier data, and of one whose replacement
// failed.
const std::error_category& writtenInPlaceCategory()
{
    static const Told category("written in place: the earlier data is lost");
    return category;
}

const std::error_category& earlierKeptCategory()
{
    static const Told category("the earlier file is kept");
    return category;
}

}  // namespace

void setInterruptHook(void (*hook)()) { interruptHook.store(hook); }

OutputFile::OutputFile(const std::string& path)
{
    platform::catchInterrupts(interrupted);
    if (const int error = platform::inspect(path, target_)) {
        fail(error);
        return;
    }
    if (target_.replace) {
        int error = 0;
        {
            const Held held;
            error = platform::createBeside(target_, handle_, temporary_);
            if (error == 0 && !temporary_.empty()) {
                pendingFolder.store(target_.folder);
                pendingFile.store(temporary_.c_str());
            }
        }
        // Too few descriptors still let a file be made where there is nothing to keep; any
        // other failure, a full disk say, must not truncate the earlier file.
        replacing_ = !refused(error) && !(shortOfDescriptors(error) && !target_.earlierFile);
        if (replacing_) {
            fail(error);
            return;
        }
    }
    // The data is complete beside the earlier file before any of it is copied over the
    // earlier data; a folder that refuses new files, or too few descriptors, leave the file
    // to be written directly.
    if (target_.copyIn) {
        int error = 0;
        {
            const Held held;
            error = platform::createScratch(target_, handle_);
        }
        copying_ = !refused(error) && !shortOfDescriptors(error);
        if (copying_) {
            fail(error);
            return;
        }
    }
    fail(platform::openDirect(target_, path, handle_));
    overwrote_ = ok() && target_.earlierData;
}

void OutputFile::write(const char* data, std::size_t size)
{
    written_ += size;
    while (ok() && size != 0) {
        std::size_t done = 0;
        fail(platform::writeSome(handle_, data, size, done));
        if (ok() && done == 0)
            fail(EIO);
        data += done;
        size -= done;
    }
}

std::error_code OutputFile::commit()
{
    if (replacing_ && ok())
        fail(platform::syncFile(handle_));
    else if (!replacing_ && !copying_ && handle_ != platform::noHandle)
        fail(platform::closeFile(std::exchange(handle_, platform::noHandle)));
    bool touched = false;  // the earlier file's data was written over
    if (copying_ && ok()) {
        {
            // An interrupt comes before the copy (the earlier data stays) or after it and its
            // sync (the new data is all there, on the disk).
            const Held held;
            fail(platform::copyOver(target_, handle_, written_, touched));
            if (ok())
                fail(platform::syncFile(target_.file));
        }
        overwrote_ = touched && target_.earlierData;
    }
    bool kept = false;  // the folder still holds the earlier file, the failure notwithstanding
    {
        // An interrupt comes before the new file takes the name (the earlier one stays) or
        // after (the new one is complete).
        const Held held;
        if (replacing_ && ok()) {
            pendingFile.store(nullptr);
            fail(platform::install(target_, handle_, temporary_));
        }
        kept = (replacing_ || copying_) && !touched && !ok() && target_.earlierFile &&
               platform::holdsEarlier(target_);
        finish();
    }
    return {error_, overwrote_ ? writtenInPlaceCategory()
                    : kept     ? earlierKeptCategory()
                               : std::generic_category()};
}

OutputFile::~OutputFile()
{
    if (active_) {
        const Held held;
        finish();
    }
}

// Under held interrupts: closes and removes what was not committed, and lets go of them.
void OutputFile::finish()
{
    if (!active_)
        return;
    active_ = false;
    if (handle_ != platform::noHandle)
        platform::closeFile(std::exchange(handle_, platform::noHandle));
    pendingFile.store(nullptr);
    if (!temporary_.empty())
        platform::removeFile(target_.folder, temporary_.c_str());
    platform::release(target_);
    platform::releaseInterrupts();
}

void OutputFile::fail(int error)
{
    if (error_ == 0)
        error_ = error;
}
