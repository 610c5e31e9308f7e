#include "texts.h"

#include <algorithm>
#include <iterator>

namespace {

struct Character {
    unsigned short shiftJis;
    char32_t unicode;
};

// The double-byte characters of the prompts, in order of their Shift_JIS codes. A table of
// its own: a static build cannot load iconv's converters, and Windows' code page
// 932 would give the two builds two conversions to trust.
constexpr Character characters[] = {
    {0x8148, U'\uFF1F'},  // ？
    {0x8169, U'\uFF08'},  // （
    {0x816A, U'\uFF09'},  // ）
    {0x8251, U'\uFF12'},  // ２
    {0x8253, U'\uFF14'},  // ４
    {0x82CC, U'\u306E'},  // の
    {0x88C8, U'\u4EE5'},  // 以
    {0x8AC2, U'\u74B0'},  // 環
    {0x8AC7, U'\u7BA1'},  // 管
    {0x8BDF, U'\u8FD1'},  // 近
    {0x8C61, U'\u5F84'},  // 径
    {0x8E97, U'\u4F3C'},  // 似
    {0x8FE3, U'\u4E0A'},  // 上
    {0x94BC, U'\u534A'},  // 半
};
static_assert(std::is_sorted(std::begin(characters), std::end(characters),
                             [](Character a, Character b) { return a.shiftJis < b.shiftJis; }));

}  // namespace

std::optional<std::u32string> decodeShiftJis(std::string_view text)
{
    std::u32string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            decoded += char32_t{lead};
            continue;
        }
        if (i + 1 == text.size())
            return std::nullopt;
        const auto code =
            static_cast<unsigned short>(lead << 8 | static_cast<unsigned char>(text[++i]));
        const auto found =
            std::lower_bound(std::begin(characters), std::end(characters), code,
                             [](Character c, unsigned short key) { return c.shiftJis < key; });
        if (found == std::end(characters) || found->shiftJis != code)
            return std::nullopt;
        decoded += found->unicode;
    }
    return decoded;
}

std::optional<std::string> toEucJp(std::string_view shiftJis)
{
    if (!decodeShiftJis(shiftJis))
        return std::nullopt;
    std::string euc;
    for (std::size_t i = 0; i < shiftJis.size(); ++i) {
        unsigned lead = static_cast<unsigned char>(shiftJis[i]);
        if (lead < 0x80) {
            euc += char(lead);
            continue;
        }
        // Shift_JIS packs two JIS X 0208 rows into each lead byte: the trail byte tells which
        // (from 0x9F the even one) and the cell; EUC-JP sets the high bit of row and cell.
        const unsigned trail = static_cast<unsigned char>(shiftJis[++i]);
        if (lead >= 0xE0)
            lead -= 0x40;
        unsigned row = (lead - 0x81) * 2 + 0x21;
        unsigned cell = 0;
        if (trail >= 0x9F) {
            ++row;
            cell = trail - 0x7E;
        } else {
            cell = trail - (trail >= 0x80 ? 0x20 : 0x1F);
        }
        euc += char(row | 0x80);
        euc += char(cell | 0x80);
    }
    return euc;
}

std::string toUtf8(std::u32string_view text)
{
    std::string encoded;
    for (const char32_t c : text) {
        if (c < 0x80) {
            encoded += char(c);
            continue;
        }
        // A lead byte of 110, 1110 or 11110 and the rest, then 10 and six bits a byte.
        const int more = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        encoded += char((0xFF00 >> (more + 1) & 0xFF) | c >> (6 * more));
        for (int shift = 6 * (more - 1); shift >= 0; shift -= 6)
            encoded += char(0x80 | (c >> shift & 0x3F));
    }
    return encoded;
}

std::u16string toUtf16(std::u32string_view text)
{
    std::u16string encoded;
    for (const char32_t c : text) {
        if (c < 0x10000) {
            encoded += char16_t(c);
        } else {
            encoded += char16_t(0xD800 + ((c - 0x10000) >> 10));
            encoded += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return encoded;
}
