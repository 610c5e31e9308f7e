#include "console.h"

#include <cerrno>
#include <climits>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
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
        if (errno != EINTR)
            return 0;
    }
}
