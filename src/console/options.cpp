/*
 * Answers the options that stand alone and words the refusals of other command lines. loneOption
 * prints to standard output and gives status 0, or gives nothing, which leaves the command line to
 * its caller. The two refusals print to standard error and give 2.
 */
#include "options.h"

#include "console.h"

#include <cstdio>

namespace {

constexpr int refused = 2;

void print(std::FILE* stream, std::string_view text)
{
    // A string_view need not end in a NUL, so its size bounds the write.
    std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

bool isLoneOption(std::string_view arg)
{
    return arg == "-h" || arg == "--help" || arg == "--version";
}

std::optional<int> loneOption(int argc, char** argv, std::string_view program,
                              std::string_view usageLine, void (*help)(), const char* version)
{
    // Any count but one argument gives an empty text, which matches no option: "--help x" comes
    // out as nullopt.
    const std::string_view first = argc == 2 ? argv[1] : "";
    if (first == "-h" || first == "--help") {
        print(stdout, usageLine);
        help();
        return 0;
    }
    if (first == "--version") {
        print(stdout, program);
        std::printf(" %s\n", version);
        return 0;
    }
    return std::nullopt;
}

int refuseArgument(std::string_view program, std::string_view arg, bool option,
                   std::string_view usageLine)
{
    print(stderr, program);
    // Shown as a name is: an argument is in the ANSI code page on Windows.
    std::fprintf(stderr, ": %s '%s'\n", option ? "unknown option" : "unexpected argument",
                 shownName(arg).c_str());
    print(stderr, usageLine);
    return refused;
}

int refuseLoneOptionBesideOthers(std::string_view program, std::string_view usageLine)
{
    print(stderr, program);
    std::fputs(": one option at a time\n", stderr);
    print(stderr, usageLine);
    return refused;
}
