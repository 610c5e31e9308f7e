#pragma once

#include "extrusion.h"

#include <string>
#include <system_error>

// Writes the cross-section and spine lists for `params` to the file at `path`, which an
// OutputFile replaces only once it is complete, telling `progress` how far it is. Returns the
// first failure to make, write, sync or replace it; writing stops at the first failure. A
// name the replace made and could not remove goes to `leftBehind`.
std::error_code writeExtrusionData(const TorusParameters& params, const char* path = dataFileName,
                                   const WriteProgress& progress = {},
                                   std::string* leftBehind = nullptr);
