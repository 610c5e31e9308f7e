#pragma once

// Text between the program's bytes and the UTF-16 of the Windows calls (Windows sources only).
#include <string>
#include <string_view>

#include <windows.h>

namespace win32 {

// `text`, in code page `codePage`, as UTF-16; a byte the page does not map becomes U+FFFD.
inline std::wstring wide(std::string_view text, UINT codePage = CP_UTF8)
{
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring converted(std::size_t(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), converted.data(), length);
    return converted;
}

// `text` as UTF-8.
inline std::string utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string converted(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), converted.data(), length,
                        nullptr, nullptr);
    return converted;
}

}  // namespace win32
