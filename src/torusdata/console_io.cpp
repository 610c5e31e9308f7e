#include "console_io.h"

#include <cstdio>

ConsoleIo::ConsoleIo()
    : screen_(standardOutputScreen()), keyboard_(isTerminal(stdin)), person_(isTerminal(stderr))
{
    keys_.tell = keyboard_ && person_;
}

std::size_t ConsoleIo::fromKeyboard(void* context, unsigned char* buffer, std::size_t capacity)
{
    auto& keyboard = *static_cast<Keyboard*>(context);
    const std::size_t n = readStandardInput(nullptr, buffer, capacity);
    // A line of white space ended while a question waits; not the end of a line that
    // answered, which may come in a read of its own (keys sent one by one, Ctrl+D mid-line).
    std::string_view rest(reinterpret_cast<const char*>(buffer), n);
    for (std::size_t end; (end = rest.find('\n')) != rest.npos; rest.remove_prefix(end + 1)) {
        if (keyboard.tell && !keyboard.told && !keyboard.lineHasText &&
            withoutLeadingSpace(rest.substr(0, end)).empty()) {
            keyboard.told = true;
            std::fprintf(stderr, "torusdata: type a number, or %s to keep %s\n", endKey,
                         keyboard.keep.c_str());
        }
        keyboard.lineHasText = false;
    }
    keyboard.lineHasText = keyboard.lineHasText || !withoutLeadingSpace(rest).empty();
    return n;
}

void ConsoleIo::ask(std::string_view prompt, std::string_view kept)
{
    writeText(prompt, screen_);
    keys_.told = false;
    keys_.keep = kept;
    // An end-of-input key at a terminal ends only the read it was typed in.
    if (keyboard_)
        input_.resume();
    fills_ = input_.fills();
}

// Where the terminal echoed no line of the person's (answers typed ahead, or given from a
// file), shows what was taken, so that each question has its own line.
std::string_view ConsoleIo::took(std::uint64_t mark, bool answered)
{
    const std::string_view taken = input_.since(mark);
    if (screen_ != Screen::File && !(keyboard_ && input_.fills() != fills_)) {
        const std::string line = (answered ? std::string(withoutLeadingSpace(taken)) : "") + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    // The text read since `mark`, where it is all still buffered.
    return taken.size() == input_.consumed() - mark ? taken : std::string_view{};
}

void ConsoleIo::tell(const std::vector<std::string>& notices) const
{
    if (!person_)
        return;
    std::string text;
    for (const std::string& notice : notices)
        text += "torusdata: " + notice + "\n";
    writeMessage(text);
}
