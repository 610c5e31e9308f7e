// The OutputFile of a build without files: its bytes go to the sink, there is nothing to
// replace or remove, and no signal to catch.
#include "output_file.h"
#include "output_memory.h"

#include <utility>

namespace {

OutputSink currentSink = nullptr;
void* sinkContext = nullptr;

}  // namespace

void setOutputSink(OutputSink sink, void* context)
{
    currentSink = sink;
    sinkContext = context;
}

void setInterruptHook(void (*)()) {}

OutputFile::OutputFile(std::string path) : target_(std::move(path)) {}

OutputFile::~OutputFile() = default;

void OutputFile::write(const char* data, std::size_t size)
{
    written_ += size;
    if (ok() && currentSink)
        fail(currentSink(sinkContext, data, size));
}

std::error_code OutputFile::commit() { return {error_, std::generic_category()}; }

void OutputFile::fail(int error)
{
    if (error_ == 0)
        error_ = error;
}
