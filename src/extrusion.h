#pragma once

#include "torus.h"

#include <system_error>

inline constexpr char dataFileName[] = "torusdata.txt";

// Writes the cross-section and spine lists for `params` to the file at `path`, created or
// truncated, with CR LF line ends. Returns the first failure to open, write or close it;
// writing stops at the first failure.
std::error_code writeExtrusionData(const TorusParameters& params, const char* path = dataFileName);
