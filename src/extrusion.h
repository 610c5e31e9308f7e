#pragma once

#include "torus.h"

#include <cstdint>
#include <functional>
#include <system_error>

inline constexpr char dataFileName[] = "torusdata.txt";

// Told after each block of lines: points written, points in all, bytes written.
using WriteProgress =
    std::function<void(std::int64_t done, std::int64_t total, std::uint64_t bytes)>;

// Writes the cross-section and spine lists for `params`, with CR LF line ends, to the file
// at `path`, which an OutputFile replaces only once it is complete, telling `progress` how
// far it is. Returns the first failure to make, write, sync or replace it; writing stops at
// the first failure.
std::error_code writeExtrusionData(const TorusParameters& params, const char* path = dataFileName,
                                   const WriteProgress& progress = {});

// The most bytes writeExtrusionData can write for `params`.
std::uint64_t extrusionDataBound(const TorusParameters& params);
