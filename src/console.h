#pragma once

#include <cstddef>
#include <cstdio>

// Whether `stream` is an interactive terminal (a console on Windows).
bool isTerminal(std::FILE* stream);

// An Input source for standard input, which it reads in text mode. Returns 0 at end of
// input or when standard input is closed or cannot be read.
std::size_t readStandardInput(void* context, unsigned char* buffer, std::size_t capacity);
