#pragma once

#include <cstddef>

// Where the OutputFile of a build without files (the web page's module) sends its bytes:
// each write, in order, to `sink`, which returns 0 or an errno value that fails the file
// (ENOMEM when it cannot hold them, say). Such an OutputFile ignores its path. No sink: the
// bytes are only counted.
using OutputSink = int (*)(void* context, const char* data, std::size_t size);
void setOutputSink(OutputSink sink, void* context);
