#pragma once

// The console's side of the dialogue: the questions on standard output, the answers from
// standard input, and for a person at a terminal (standard error a terminal), notices on
// standard error.
#include "answer.h"
#include "console.h"
#include "dialogue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ConsoleIo : public DialogueIo {
public:
    ConsoleIo();

    // Whether a person reads standard error.
    bool person() const { return person_; }

    Input& input() override { return input_; }
    void ask(std::string_view prompt, std::string_view kept) override;
    std::string_view took(std::uint64_t mark, bool answered) override;
    std::string typed(std::string_view bytes) const override { return typedText(bytes); }

    // Tells a person `notices`, each as "torusdata: NOTICE".
    void tell(const std::vector<std::string>& notices) const;

private:
    // Standard input at a terminal, which tells a person once per question who pressed Enter
    // alone that the read still waits, and how to keep the default.
    struct Keyboard {
        bool tell = false;
        bool told = false;
        bool lineHasText = false;  // the line being typed, which a read may bring in pieces
        std::string keep;          // the default of the question asked
    };
    static std::size_t fromKeyboard(void* keyboard, unsigned char* buffer, std::size_t capacity);

    Screen screen_;
    bool keyboard_;  // standard input is a terminal
    bool person_;    // standard error is a terminal: a person reads it
    Keyboard keys_;
    Input input_{fromKeyboard, &keys_};
    std::uint64_t fills_ = 0;  // how often the input was filled before the question's read
};
