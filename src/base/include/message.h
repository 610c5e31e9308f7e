#pragma once

// Words for messages to a person: text from the input made safe to show, numbers grouped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How much of an input's text a message quotes, in bytes.
inline constexpr std::size_t quotedBytes = 40;

// `text` (UTF-8) fit to show on a terminal: each control character (C0, DEL, C1), each
// invisible character that reorders or breaks a line (bidirectional controls, U+2028,
// zero-width characters) and each byte that is not part of valid UTF-8 as '?'; after
// `longest` bytes of it (not within a character) the rest as "...". No byte of it can move
// the cursor or talk to the terminal.
std::string quotable(std::string_view text, std::size_t longest = quotedBytes);

// `n` with its digits in groups of three: 2,228; -2,147,483,648.
std::string grouped(std::int64_t n);
