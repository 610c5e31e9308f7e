#pragma once

// The floor the writer is measured against: the same number of bytes written raw.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

// Creates or truncates the file at `path` and writes `bytes` spaces to it in 1 MiB writes,
// unbuffered; false when a write fails.
inline bool writeRaw(const char* path, std::uintmax_t bytes)
{
    static const std::vector<char> spaces(std::size_t{1} << 20, ' ');
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    std::setvbuf(file, nullptr, _IONBF, 0);
    bool ok = true;
    for (std::uintmax_t left = bytes; left > 0 && ok;) {
        const auto size = std::size_t(std::min<std::uintmax_t>(left, spaces.size()));
        ok = std::fwrite(spaces.data(), 1, size, file) == size;
        left -= size;
    }
    return std::fclose(file) == 0 && ok;
}
