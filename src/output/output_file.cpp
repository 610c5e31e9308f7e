#include "output_file.h"

#include "interrupts.h"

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
    Held() { interrupts::hold(); }
    ~Held() { interrupts::resume(); }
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
// a writable one).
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

// ... where its data is as it was, but the file is marked changed: its time could not be put
// back by a writer who does not own it.
const std::error_category& earlierDataKeptCategory()
{
    static const Told category("the earlier data is kept");
    return category;
}

}  // namespace

void setInterruptHook(void (*hook)()) { interruptHook.store(hook); }

OutputFile::OutputFile(const std::string& path)
{
    interrupts::sizeLimitFails();
    if (const int error = platform::inspect(path, target_)) {
        fail(error);
        return;
    }
    if (target_.found != platform::Found::Other && target_.placeHeld)
        way_ = target_.standsAlone ? Way::Replace : target_.canCopyIn ? Way::CopyIn : Way::Direct;
    if (way_ == Way::Replace)
        openScratch(false);
    if (way_ == Way::CopyIn)
        openScratch(true);
    if (way_ == Way::Direct) {
        fail(platform::openDirect(target_, path, handle_));
        overwrote_ = ok() && target_.earlierData;
    }
}

// Makes the new file beside the target: to take its place, or to hold the data until it is
// copied over the earlier file's; or finds that the target is to be written another way.
void OutputFile::openScratch(bool forCopy)
{
    int error = 0;
    bool unlike = false;  // made, but not the earlier file's equal
    {
        const Held held;
        error = platform::createScratch(target_, forCopy, handle_, temporary_);
        if (error == 0 && !forCopy) {
            unlike = platform::becomeEarlier(target_, handle_) != 0;
            if (unlike) {
                platform::closeFile(std::exchange(handle_, platform::noHandle));
                if (!temporary_.empty())
                    platform::removeFile(target_.folder, std::exchange(temporary_, {}).c_str());
            }
        }
        if (error == 0 && !temporary_.empty()) {
            pendingFolder.store(target_.folder);
            pendingFile.store(temporary_.c_str());
            interrupts::catchWith(interrupted);
        }
    }
    if (unlike) {
        way_ = Way::CopyIn;
        openScratch(true);
        return;
    }
    // A folder that refuses new files, or too few descriptors for one, leave the file to be
    // written as a plain open writes it, which needs neither; any other failure, a full disk
    // say, must not truncate the earlier file.
    if (refused(error) || shortOfDescriptors(error))
        way_ = Way::Direct;
    else
        fail(error);
}

void OutputFile::write(const char* data, std::size_t size)
{
    written_ += size;
    // A file written in one piece is over before an interrupt has anything to do.
    if (++writes_ == 2 && active_) {
        const Held held;
        interrupts::catchWith(interrupted);
    }
    while (ok() && size != 0) {
        std::size_t done = 0;
        fail(platform::writeSome(handle_, data, size, done));
        if (ok() && done == 0)
            fail(EIO);
        data += done;
        size -= done;
    }
}

// Under held interrupts: the complete new data copied over the earlier file's own.
void OutputFile::copyIn(bool& touched, bool& restored)
{
    platform::Copied copied;
    fail(platform::copyOver(target_, handle_, written_, copied));
    touched = copied.touched;
    restored = copied.restored;
    overwrote_ = touched && target_.earlierData;
}

std::error_code OutputFile::commit()
{
    if (way_ == Way::Direct && handle_ != platform::noHandle)
        fail(platform::closeFile(std::exchange(handle_, platform::noHandle)));
    if (way_ == Way::Replace && ok())
        fail(platform::syncFile(handle_));
    bool touched = false;  // the earlier file's data was written over
    bool restored = true;  // else all of it is as it was
    bool kept = false;     // the folder holds the earlier file still, the failure notwithstanding
    {
        // An interrupt comes before the new file takes the name, or its data the earlier
        // file's (the earlier one stays), or after (the new one is complete).
        const Held held;
        if (way_ == Way::Replace && ok()) {
            pendingFile.store(nullptr);
            // A holder or a name that came to the earlier file meanwhile sees the new data.
            const int error = platform::install(target_, handle_, temporary_);
            if (error == EOPNOTSUPP)
                way_ = Way::CopyIn;
            else
                fail(error);
        }
        if (way_ == Way::CopyIn && ok())
            copyIn(touched, restored);
        kept = way_ != Way::Direct && !touched && !ok() && platform::holdsEarlier(target_);
        finish();
    }
    return {error_, overwrote_         ? writtenInPlaceCategory()
                    : kept && restored ? earlierKeptCategory()
                    : kept             ? earlierDataKeptCategory()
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
    interrupts::release();
    interrupts::sizeLimitEnds();
}

void OutputFile::fail(int error)
{
    if (error_ == 0)
        error_ = error;
}
