#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

// Whether `stream` is an interactive terminal (a console on Windows).
bool isTerminal(std::FILE* stream);

// An Input source for standard input, which it reads in text mode. Returns 0 at end of
// input or when standard input is closed or cannot be read.
std::size_t readStandardInput(void* context, unsigned char* buffer, std::size_t capacity);

// What standard output is, and so how the Shift_JIS texts reach it.
enum class Screen {
    File,            // a pipe or a file: the bytes as they are, held back in the buffer
    ShiftJisScreen,  // a terminal of some other encoding: the bytes as they are, shown at once
    Utf8Screen,      // a terminal whose locale's code set is UTF-8: UTF-8, shown at once
    Console,         // a Windows console: UTF-16 through WriteConsoleW, whatever its code page
};

// Tells what standard output is; on POSIX it takes LC_CTYPE from the environment to do so.
Screen standardOutputScreen();

// Writes a Shift_JIS text to standard output in the form `screen` shows.
void writeText(std::string_view shiftJis, Screen screen);
