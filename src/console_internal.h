#pragma once

// What the tests reach of the console's platform files besides its header.
#include <string>
#include <string_view>

#ifdef _WIN32
// What a console line typed as `typed` is handed on as (readStandardInput's conversion).
std::string consoleBytes(std::u16string_view typed);
#endif
