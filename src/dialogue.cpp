#include "dialogue.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::string_view whiteSpace = " \t\n\v\f\r";

// What a failed read stopped at, fit to show on a terminal: from the first byte it took
// after white space to the next white space, control bytes as '?', cut at 40 bytes (not
// within a UTF-8 character).
std::string refusedWord(const Input& input, std::uint64_t mark)
{
    constexpr std::size_t longest = 40;
    std::string word(withoutLeadingSpace(input.since(mark)));
    word += input.nextWord();
    std::string shown;
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (shown.size() >= longest && (byte & 0xC0) != 0x80)
            return shown + "...";
        shown += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return shown;
}

template <class Field, class Read>
std::optional<std::string> readWith(Input& input, Field& field, std::string_view name, Read read)
{
    const std::uint64_t mark = input.consumed();
    if (const auto answer = read(input)) {
        field = *answer;
        return std::nullopt;
    }
    const std::string word = refusedWord(input, mark);
    std::string notice = word.empty() ? "no answer" : "\"" + word + "\" is not a number";
    return notice.append("; ").append(name).append(": ").append(shown(field)).append(
        " (the default)");
}

}  // namespace

std::optional<std::string> readAnswer(Input& input, std::int32_t& field, std::string_view name)
{
    return readWith(input, field, name, readInt32);
}

std::optional<std::string> readAnswer(Input& input, double& field, std::string_view name)
{
    return readWith(input, field, name, readDouble);
}

std::string_view withoutLeadingSpace(std::string_view text)
{
    return text.substr(std::min(text.find_first_not_of(whiteSpace), text.size()));
}

std::string grouped(std::uint64_t n)
{
    const std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

std::string shown(std::int32_t n) { return std::to_string(n); }

std::string shown(double x)
{
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, x).ptr};
}
