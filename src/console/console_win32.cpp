#include "console.h"

#include "console_internal.h"
#include "texts.h"
#include "win32_text.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// Files are opened as handles, which a closed stream's number never stands for.
const char endKey[] = "Ctrl+Z, then Enter,";

// A name in the ANSI code page: its controls (which no file name holds) as '?'.
std::string shownName(std::string_view name)
{
    std::string shown(name);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return shown;
}

std::string scriptAnswering(std::string_view tube, std::string_view ring, std::string_view radius)
{
    return "(echo " + std::string(tube) + "& echo " + std::string(ring) + "& echo " +
           std::string(radius) + ") | torusdata";
}

void binaryStandardStreams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

int descriptorOf(std::FILE* stream) { return _fileno(stream); }

void writeDescriptor(int descriptor, std::string_view text)
{
    (void)_write(descriptor, text.data(), unsigned(text.size()));
}

namespace {

bool isConsole(DWORD standardHandle)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

}  // namespace

std::string consoleBytes(std::u16string_view typed)
{
    // As the C runtime's text mode reads a console: Ctrl+Z ends the read, CR LF is LF.
    typed = typed.substr(0, typed.find(u'\x1A'));
    std::wstring text;
    for (std::size_t i = 0; i < typed.size(); ++i)
        if (typed[i] != u'\r' || i + 1 == typed.size() || typed[i + 1] != u'\n')
            text += wchar_t(typed[i]);
    if (text.empty())
        return {};
    // No best fit: a character code page 932 lacks is '?', not a look-alike digit.
    std::string bytes(2 * text.size(), '\0');
    const int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, text.data(), int(text.size()),
                                      bytes.data(), int(bytes.size()), nullptr, nullptr);
    if (n > 0) {
        bytes.resize(std::size_t(n));
        return bytes;
    }
    // A system without code page 932 still keeps ASCII as it is.
    bytes.clear();
    for (const wchar_t c : text)
        bytes += c < 0x80 ? char(c) : '?';
    return bytes;
}

std::size_t readStandardInput(void*, unsigned char* buffer, std::size_t capacity)
{
    if (!isConsole(STD_INPUT_HANDLE)) {
        // The C runtime's text mode turns CR LF into LF and Ctrl+Z at a line start into an end.
        const int n = _read(0, buffer, unsigned(capacity > INT_MAX ? INT_MAX : capacity));
        return n > 0 ? std::size_t(n) : 0;
    }
    // Each character becomes at most two bytes.
    std::u16string typed(std::min<std::size_t>(capacity / 2, 1 << 14), u'\0');
    for (;;) {
        DWORD n = 0;
        SetLastError(ERROR_SUCCESS);
        const BOOL read = ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), typed.data(),
                                       DWORD(typed.size()), &n, nullptr);
        // Ctrl+C stops a read; the process ends, or goes on if Ctrl+C is ignored.
        if ((!read || n == 0) && GetLastError() == ERROR_OPERATION_ABORTED)
            continue;
        if (!read || n == 0)
            return 0;
        const std::string bytes = consoleBytes(std::u16string_view(typed.data(), n));
        std::copy(bytes.begin(), bytes.end(), buffer);
        return bytes.size();
    }
}

Screen standardOutputScreen()
{
    if (isConsole(STD_OUTPUT_HANDLE))
        return Screen::Console;
    return isTerminal(stdout) ? Screen::ShiftJis : Screen::File;
}

void writeText(std::string_view shiftJis, Screen screen)
{
    if (screen == Screen::Console) {
        if (const auto decoded = decodeShiftJis(shiftJis)) {
            std::fflush(stdout);
            const std::u16string text = toUtf16(*decoded);
            DWORD written = 0;
            WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), DWORD(text.size()),
                          &written, nullptr);
            return;
        }
    }
    std::fwrite(shiftJis.data(), 1, shiftJis.size(), stdout);
    // A person must see the question before the program waits for the answer.
    if (screen != Screen::File)
        std::fflush(stdout);
}

std::string typedText(std::string_view bytes) { return win32::utf8(win32::wide(bytes, 932)); }

void writeMessage(std::string_view text)
{
    if (!isConsole(STD_ERROR_HANDLE)) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        return;
    }
    std::fflush(stderr);
    const std::wstring shown = win32::wide(text, CP_UTF8);
    DWORD written = 0;
    WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), shown.data(), DWORD(shown.size()), &written,
                  nullptr);
}
