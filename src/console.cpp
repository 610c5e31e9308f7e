/*
 * Puts the program's Shift_JIS texts on standard output in a form its terminal shows.
 * standardOutputScreen tells what the stream is, and writeText takes that Screen from its caller
 * without checking the stream again. Standard input is read by descriptor, past stdio's buffer.
 */
#include "console.h"

#include "texts.h"

#include <cerrno>
#include <climits>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>
#endif

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

std::size_t readStandardInput(void*, unsigned char* buffer, std::size_t capacity)
{
    for (;;) {
#ifdef _WIN32
        // The C runtime's text mode turns CR LF into LF and Ctrl+Z at a line start into an end.
        const int n = _read(0, buffer, unsigned(capacity > INT_MAX ? INT_MAX : capacity));
#else
        const ssize_t n = read(0, buffer, capacity);
#endif
        if (n >= 0)
            return std::size_t(n);
        // A signal can interrupt the read before any byte came, which is no end of input, so it is
        // tried again.
        if (errno != EINTR)
            return 0;
    }
}

Screen standardOutputScreen()
{
#ifdef _WIN32
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
        return Screen::Console;
    return isTerminal(stdout) ? Screen::ShiftJisScreen : Screen::File;
#else
    if (!isTerminal(stdout))
        return Screen::File;
    // nl_langinfo answers for the current locale, which is "C" until setlocale runs, so this comes
    // first.
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? Screen::Utf8Screen
                                                           : Screen::ShiftJisScreen;
#endif
}

void writeText(std::string_view shiftJis, Screen screen)
{
    // Bytes that do not decode leave this empty and go out unchanged below.
    const auto decoded = screen == Screen::Utf8Screen || screen == Screen::Console
                             ? decodeShiftJis(shiftJis)
                             : std::nullopt;
#ifdef _WIN32
    if (decoded && screen == Screen::Console) {
        // WriteConsoleW bypasses stdio, so text still in stdout's buffer must go first to keep its
        // order.
        std::fflush(stdout);
        const std::u16string wide = toUtf16(*decoded);
        DWORD written = 0;
        WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), wide.data(), DWORD(wide.size()), &written,
                      nullptr);
        return;
    }
#endif
    const std::string utf8 = decoded ? toUtf8(*decoded) : std::string(shiftJis);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    // A person must see the question before the program waits for the answer.
    if (screen != Screen::File)
        std::fflush(stdout);
}
