#pragma once

// The few platform calls of the console: one file per platform (console_posix.cpp,
// console_win32.cpp) behind this header.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// A file name as a message shows it: as quotable shows it, whole (on Windows, where names are
// in the ANSI code page, only its controls as '?').
std::string shownName(std::string_view name);

// The key that ends the input at the start of a line, in the platform's own words.
extern const char endKey[];

// A shell command that gives torusdata these answers on its standard input, as the
// platform's shell writes it.
std::string scriptAnswering(std::string_view tube, std::string_view ring, std::string_view radius);

// Makes standard input and output take and give bytes as they are (no CR LF made of line
// ends on Windows; nothing to do on POSIX).
void binaryStandardStreams();

// Whether `stream` is an interactive terminal (a console on Windows).
bool isTerminal(std::FILE* stream);

// The descriptor of `stream`, and a write of `text` to a descriptor that is safe in a signal
// handler (one call, its result ignored).
int descriptorOf(std::FILE* stream);
void writeDescriptor(int descriptor, std::string_view text);

// An Input source for standard input, as the bytes a pipe or a file hold, or a terminal
// sends. A Windows console is read as the characters typed, handed on as code page 932
// bytes (a character that page lacks as '?', never a look-alike: a full-width digit stays
// two bytes), CR LF as LF, and the line cut at a Ctrl+Z (at its start, an end of input).
// Returns 0 at end of input or when standard input is closed or cannot be read.
std::size_t readStandardInput(void* context, unsigned char* buffer, std::size_t capacity);

// What standard output is, and so how the Shift_JIS texts reach it.
enum class Screen {
    File,      // a pipe or a file: the bytes as they are, held back in the buffer
    ShiftJis,  // a terminal whose locale's character set is Shift_JIS: the bytes, at once
    EucJp,     // a terminal whose locale's character set is EUC-JP: EUC-JP, at once
    Utf8,      // any other terminal (C and POSIX locales too): UTF-8, shown at once
    Console,   // a Windows console: UTF-16 through WriteConsoleW, whatever its code page
};

// The screen a terminal is, for a locale's character set as nl_langinfo(CODESET) names it.
Screen terminalScreen(std::string_view codeset);

// The character set a locale name gives ("ja_JP.SJIS@x" gives "SJIS"); empty if none.
std::string_view codesetOfName(std::string_view locale);

// Tells what standard output is; on POSIX it takes LC_CTYPE from the environment to do so.
Screen standardOutputScreen();

// Writes a Shift_JIS text to standard output in the form `screen` shows.
void writeText(std::string_view shiftJis, Screen screen);

// The UTF-8 form of what standard input gave, for a message: the same bytes on POSIX; on
// Windows decoded from code page 932, as the console's characters were handed on.
std::string typedText(std::string_view bytes);

// Writes a UTF-8 message to standard error: as it is, or in a Windows console through its
// Unicode calls.
void writeMessage(std::string_view utf8);
