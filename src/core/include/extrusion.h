#pragma once

#include "fixed.h"
#include "torus.h"

#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr char dataFileName[] = "torusdata.txt";

// The longest line of the file, its line end included: a spine point whose x and y are
// writeFixed's longest texts, two gaps of two, z's six characters and ",  \r\n".
inline constexpr std::size_t longestDataLine = 2 * (maxFixedLength + 2) + 6 + 5;

// Told as each chunk of the file (about 1 MiB of lines) is made: points done, points in all,
// bytes written so far.
using WriteProgress =
    std::function<void(std::int64_t done, std::int64_t total, std::uint64_t bytes)>;

// Takes the file's bytes a piece at a time, in order; returns 0, or an errno value that stops
// the write (ENOMEM when it cannot hold them, say).
using OutputSink = int (*)(void* context, const char* data, std::size_t size);

// Hands the cross-section and spine lists for `params`, with CR LF line ends, to `sink`
// (none: the bytes are only counted), telling `progress` how far it is. Returns 0 or the
// sink's failure, after which it was handed nothing more.
int writeExtrusionData(const TorusParameters& params, OutputSink sink, void* context,
                       const WriteProgress& progress = {});

// The most bytes writeExtrusionData can write for `params`.
std::uint64_t extrusionDataBound(const TorusParameters& params);
