#pragma once

// The dialogue of the three questions, for the console and for the web page, each through a
// DialogueIo of its own; and the words a person reads of the answers.
#include "answer.h"
#include "texts.h"
#include "torus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The three questions in the order asked: the prompt, and the answer's name in the notices.
struct Question {
    std::string_view prompt;
    std::string_view name;
};
inline constexpr Question questions[] = {
    {tubePrompt, "tube points"},
    {ringPrompt, "ring points"},
    {radiusPrompt, "ring radius"},
};

// Where a dialogue runs: what shows each question, and the input its answers come from.
class DialogueIo {
public:
    // The input the answers are read from.
    virtual Input& input() = 0;
    // Shows `prompt` (Shift_JIS), the question whose answer is read next; a refused answer
    // keeps `kept`.
    virtual void ask(std::string_view prompt, std::string_view kept) = 0;
    // Told after each read: the input took its bytes from `mark` on, an answer among them
    // if `answered`. Returns the answer's text where it is still at hand whole, else nothing.
    virtual std::string_view took(std::uint64_t mark, bool answered) = 0;
    // The UTF-8 form of bytes the input gave, for a notice that quotes them.
    virtual std::string typed(std::string_view bytes) const { return std::string(bytes); }

protected:
    ~DialogueIo() = default;
};

// Asks the three questions in turn through an Io, and keeps what a person is told of the
// answers.
class Dialogue {
public:
    explicit Dialogue(DialogueIo& io) : io_(io) {}

    // The answers; one that cannot be read keeps its question's default.
    TorusParameters ask();

    // What a person is told of them, without the program's name: each refused answer and
    // each read as another value than it says, then those that make no torus (the file is
    // written as asked all the same).
    const std::vector<std::string>& notices() const { return notices_; }

private:
    // Asks `asked`; `field` takes what `read` reads, or keeps its value.
    template <typename T>
    void question(const Question& asked, std::optional<T> (*read)(Input&), T& field);

    DialogueIo& io_;
    std::vector<std::string> notices_;
};

// `text` without its leading ASCII white space.
std::string_view withoutLeadingSpace(std::string_view text);

// An answer as a person reads it: a count grouped ("2,228"), a radius as short as it is
// exact ("5", "0.5", "1e+15").
std::string shown(std::int32_t n);
std::string shown(double x);
