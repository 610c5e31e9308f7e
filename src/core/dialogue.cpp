#include "dialogue.h"

#include "message.h"
#include "texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace {

// The bytes a failed read stopped at: from the first it took after white space since `mark`
// to the next white space, at most enough to fill a quote in any encoding.
std::string refusedBytes(const Input& input, std::uint64_t mark)
{
    std::string word(withoutLeadingSpace(input.since(mark)));
    word += input.nextWord();
    word.resize(std::min(word.size(), 4 * quotedBytes));
    return word;
}

// What a person is told of a refused answer: "\"８\" is not a number; tube points: 24 (the
// default)", or "no answer; ..." where `word` (quotable already) is empty.
std::string refusal(std::string_view word, std::string_view name, std::string_view kept)
{
    std::string told = word.empty() ? "no answer" : "\"";
    if (!word.empty())
        told.append(word).append("\" is not a number");
    return told.append("; ").append(name).append(": ").append(kept).append(" (the default)");
}

// "\"4294967300\" is past 32 bits and wraps around; tube points: 4"
std::string outOfRangeNotice(std::string_view taken, std::string_view what, std::string_view name,
                             std::string_view value)
{
    std::string told = "\"";
    told.append(quotable(withoutLeadingSpace(taken))).append("\" ").append(what);
    return told.append("; ").append(name).append(": ").append(value);
}

// What a person is told of an answer read as another value than it says: a count past 32
// bits, which wraps around, a radius too large for a double, which is infinite. `taken` is
// the text the read took (its leading white space no matter); nothing when the value is what
// it says, or for a count, when `taken` holds no digits (a read whose text is no longer at
// hand).
std::optional<std::string> outOfRange(std::string_view taken, std::int32_t value,
                                      std::string_view name)
{
    // The digits as typed, without sign and leading zeros, against the value's own.
    std::string_view digits = withoutLeadingSpace(taken);
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+'))
        digits.remove_prefix(1);
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.find_first_of("0123456789") == std::string_view::npos)
        return std::nullopt;
    const std::uint32_t magnitude = value < 0 ? 0u - std::uint32_t(value) : std::uint32_t(value);
    const std::string said = std::to_string(magnitude);
    if (digits == (said == "0" ? "" : said) && (value == 0 || negative == (value < 0)))
        return std::nullopt;
    return outOfRangeNotice(taken, "is past 32 bits and wraps around", name, shown(value));
}

std::optional<std::string> outOfRange(std::string_view taken, double value, std::string_view name)
{
    if (!std::isinf(value))
        return std::nullopt;
    return outOfRangeNotice(taken, "is too large and reads as infinity", name, shown(value));
}

// What a person is told of answers that make no torus: "2 tube points make no tube (a torus
// needs 3 or more)", and of a radius below 2.
std::vector<std::string> noTorus(const TorusParameters& params)
{
    std::vector<std::string> told;
    // Fewer than 3 points make no polygon of a circle.
    for (const auto& [points, of] :
         {std::pair{params.tubeSegments, "tube"}, std::pair{params.ringSegments, "ring"}})
        if (points < 3)
            told.push_back(shown(points) + " " + of +
                           (points == 1 ? " point makes no " : " points make no ") + of +
                           " (a torus needs 3 or more)");
    // Below 2 the spine's circle is smaller than the tube's, which overlaps itself.
    if (params.ringRadius < 2.0)
        told.push_back("ring radius " + shown(params.ringRadius) +
                       " makes no torus (below 2 the tube overlaps itself)");
    return told;
}

}  // namespace

TorusParameters Dialogue::ask()
{
    TorusParameters params;
    notices_.clear();
    question(questions[0], readInt32, params.tubeSegments);
    question(questions[1], readInt32, params.ringSegments);
    question(questions[2], readDouble, params.ringRadius);
    for (std::string& told : noTorus(params))
        notices_.push_back(std::move(told));
    return params;
}

template <typename T>
void Dialogue::question(const Question& asked, std::optional<T> (*read)(Input&), T& field)
{
    io_.ask(asked.prompt, shown(field));
    Input& input = io_.input();
    const std::uint64_t mark = input.consumed();
    const std::optional<T> answer = read(input);
    if (answer)
        field = *answer;
    const std::string_view taken = io_.took(mark, answer.has_value());
    if (!answer)
        notices_.push_back(
            refusal(quotable(io_.typed(refusedBytes(input, mark))), asked.name, shown(field)));
    else if (auto told = outOfRange(taken, field, asked.name))
        notices_.push_back(std::move(*told));
}

std::string_view withoutLeadingSpace(std::string_view text)
{
    return text.substr(std::min(text.find_first_not_of(answerSpace), text.size()));
}

std::string shown(std::int32_t n) { return grouped(n); }

std::string shown(double x)
{
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, x).ptr};
}
