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

// `text` as a string literal that is both JSON and JavaScript, with nothing in it that could
// end a script element or start a comment there: '"' and '\\' escaped, a line end as \\n,
// other controls, DEL, '<', '>' and '&' as \\u escapes; other bytes (UTF-8) as they are.
// Handed to `put` a piece at a time (runs of plain bytes whole), so that a long text streams.
template <class Put>
void putScriptString(std::string_view text, Put put)
{
    put(std::string_view("\""));
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool quote = byte == '"' || byte == '\\' || byte == '\n';
        if (!quote && byte >= 0x20 && byte != 0x7F && byte != '<' && byte != '>' && byte != '&')
            continue;
        put(text.substr(plain, i - plain));
        constexpr char hex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 15]};
        const char simple[] = {'\\', byte == '\n' ? 'n' : char(byte)};
        put(quote ? std::string_view(simple, 2) : std::string_view(escape, 6));
        plain = i + 1;
    }
    put(text.substr(plain));
    put(std::string_view("\""));
}

std::string scriptString(std::string_view text);

// `n` with its digits in groups of three: 2,228; -2,147,483,648.
std::string grouped(std::int64_t n);
