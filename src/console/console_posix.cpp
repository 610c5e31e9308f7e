#include "console.h"

#include "message.h"
#include "texts.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

const char endKey[] = "Ctrl+D";

std::string shownName(std::string_view name) { return quotable(name, name.size()); }

std::string scriptAnswering(std::string_view tube, std::string_view ring, std::string_view radius)
{
    return "printf '" + std::string(tube) + "\\n" + std::string(ring) + "\\n" +
           std::string(radius) + "\\n' | torusdata";
}

void binaryStandardStreams() {}

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

int descriptorOf(std::FILE* stream) { return ::fileno(stream); }

void writeDescriptor(int descriptor, std::string_view text)
{
    // A cast to void does not silence glibc's warn_unused_result, which fortified builds turn on.
    [[maybe_unused]] const ssize_t written = ::write(descriptor, text.data(), text.size());
}

std::size_t readStandardInput(void*, unsigned char* buffer, std::size_t capacity)
{
    for (;;) {
        const ssize_t n = ::read(0, buffer, capacity);
        if (n >= 0)
            return std::size_t(n);
        if (errno != EINTR)
            return 0;
    }
}

namespace {

// The locale LC_CTYPE takes from the environment, as setlocale looks it up.
std::string_view localeName()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return "";
}

}  // namespace

Screen standardOutputScreen()
{
    if (!isTerminal(stdout))
        return Screen::File;
    // A locale the system lacks still says what the terminal expects in its name.
    if (std::setlocale(LC_CTYPE, ""))
        return terminalScreen(nl_langinfo(CODESET));
    return terminalScreen(codesetOfName(localeName()));
}

void writeText(std::string_view shiftJis, Screen screen)
{
    std::string converted(shiftJis);
    if (screen == Screen::Utf8) {
        if (const auto decoded = decodeShiftJis(shiftJis))
            converted = toUtf8(*decoded);
    } else if (screen == Screen::EucJp) {
        if (auto euc = toEucJp(shiftJis))
            converted = std::move(*euc);
    }
    std::fwrite(converted.data(), 1, converted.size(), stdout);
    // A person must see the question before the program waits for the answer.
    if (screen != Screen::File)
        std::fflush(stdout);
}

std::string typedText(std::string_view bytes) { return std::string(bytes); }

void writeMessage(std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stderr); }
