#include "console.h"

#include <algorithm>
#include <string>

namespace {

// A character set's name as upper case letters and digits alone: "Shift_JIS" and "sjis"
// come out as SHIFTJIS and SJIS, "eucJP" and "EUC-JP" both as EUCJP.
std::string normalized(std::string_view name)
{
    std::string letters;
    for (const char c : name) {
        if (c >= 'a' && c <= 'z')
            letters += char(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            letters += c;
    }
    return letters;
}

}  // namespace

Screen terminalScreen(std::string_view codeset)
{
    // Each holds the characters of the texts at the same codes as its base set.
    constexpr std::string_view shiftJis[] = {"SJIS",  "SHIFTJIS",   "SHIFTJISX0213",
                                             "CP932", "WINDOWS31J", "MSKANJI"};
    constexpr std::string_view eucJp[] = {"EUCJP", "UJIS", "EUCJPMS", "EUCJISX0213"};
    const std::string name = normalized(codeset);
    if (std::find(std::begin(shiftJis), std::end(shiftJis), name) != std::end(shiftJis))
        return Screen::ShiftJis;
    if (std::find(std::begin(eucJp), std::end(eucJp), name) != std::end(eucJp))
        return Screen::EucJp;
    return Screen::Utf8;
}

std::string_view codesetOfName(std::string_view locale)
{
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos)
        return {};
    const std::string_view codeset = locale.substr(dot + 1);
    return codeset.substr(0, codeset.find('@'));
}
