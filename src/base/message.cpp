#include "message.h"

namespace {

// The length of the valid UTF-8 character that `text` starts with, and the character in
// `c`; 0 when it starts with no valid one (a stray or overlong byte, a surrogate, a cut end).
std::size_t characterAt(std::string_view text, char32_t& c)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || text.size() < length)
        return 0;
    c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (byte(i) & 0x3F);
    }
    // The shortest form only, and no surrogate or value past U+10FFFF.
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    return length;
}

// Controls (C0, DEL, C1), and the invisible characters that reorder or break a terminal's
// line: the bidirectional marks, embeddings, overrides and isolates, the line and paragraph
// separators, zero-width characters and the byte-order mark.
bool hidesOrMoves(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

}  // namespace

std::string quotable(std::string_view text, std::size_t longest)
{
    std::string shown;
    std::size_t at = 0;
    while (at < text.size()) {
        if (at >= longest)
            return shown + "...";
        char32_t c = 0;
        const std::size_t length = characterAt(text.substr(at), c);
        if (length == 0 || hidesOrMoves(c))
            shown += '?';
        else
            shown += text.substr(at, length);
        at += length == 0 ? 1 : length;
    }
    return shown;
}

std::string grouped(std::int64_t n)
{
    // The magnitude in unsigned arithmetic: -2^63 has none as a signed number.
    const std::uint64_t magnitude = n < 0 ? 0 - std::uint64_t(n) : std::uint64_t(n);
    const std::string digits = std::to_string(magnitude);
    std::string text = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

std::string scriptString(std::string_view text)
{
    std::string literal;
    putScriptString(text, [&](std::string_view piece) { literal += piece; });
    return literal;
}
