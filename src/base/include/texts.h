#pragma once

#include <optional>
#include <string>
#include <string_view>

// The questions, as Shift_JIS bytes: written so to a pipe or a file, and to a terminal that
// reads Shift_JIS; a console on code page 932 shows them as Japanese.
inline constexpr std::string_view tubePrompt =
    "\x8A\xC7\x82\xCC\x8B\xDF\x8E\x97\x81\x69\x82\x53\x88\xC8\x8F\xE3\x81\x6A\x81\x48 ";
inline constexpr std::string_view ringPrompt =
    "\x8A\xC2\x82\xCC\x8B\xDF\x8E\x97\x81\x69\x82\x53\x88\xC8\x8F\xE3\x81\x6A\x81\x48 ";
inline constexpr std::string_view radiusPrompt =
    "\x8A\xC2\x82\xCC\x94\xBC\x8C\x61\x81\x69\x82\x51\x88\xC8\x8F\xE3\x81\x6A\x81\x48 ";
// The least the prompts advise ("４以上", 4 or more), for the words that say it in English.
inline constexpr int advisedPoints = 4;
inline constexpr int advisedRadius = 2;

// The data file's list heads, each a Shift_JIS label ("crossSectionのデータ　　", "spineのデー
// タ") and the columns' names, with its CR LF.
inline constexpr std::string_view crossSectionHead =
    "crossSection\x82\xCC\x83\x66\x81\x5B\x83\x5E\x81\x40\x81\x40"
    "x       z\r\n";
inline constexpr std::string_view spineHead = "spine\x82\xCC\x83\x66\x81\x5B\x83\x5E           "
                                              "x       y       z\r\n";

// The code points of a Shift_JIS text made of ASCII and the double-byte characters of the
// prompts; empty when it holds any other byte or character (the list heads' among them).
std::optional<std::u32string> decodeShiftJis(std::string_view text);

// The EUC-JP bytes of such a text; empty when decodeShiftJis refuses it.
std::optional<std::string> toEucJp(std::string_view shiftJis);

// The UTF-8 and UTF-16 forms of a text of code points (all valid, none a surrogate).
std::string toUtf8(std::u32string_view text);
std::u16string toUtf16(std::u32string_view text);
