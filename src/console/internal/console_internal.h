#pragma once

// What the tests reach of the console's platform files besides its header.
#include <string>
#include <string_view>

// What a Windows console line typed as `typed` is handed on as (readStandardInput's
// conversion); defined only there.
std::string consoleBytes(std::u16string_view typed);
