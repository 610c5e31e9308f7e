#pragma once

// The command line both programs share: -h and --help, --version, each alone; anything else
// a program does not take is refused with its usage line, on standard error.
#include <optional>
#include <string_view>

// Whether `arg` is one of the options taken alone.
bool isLoneOption(std::string_view arg);

// What a command line of one option asks: for -h or --help, the usage line and `help()`; for
// --version, the program's name and `version`; the status to exit with. Nothing where the
// command line is not one of these alone.
std::optional<int> loneOption(int argc, char** argv, std::string_view program,
                              std::string_view usageLine, void (*help)(), const char* version);

// Refuses `arg`, an unknown option or an argument too many; one of the lone options beside
// others. Each returns the status to exit with, 2.
int refuseArgument(std::string_view program, std::string_view arg, bool option,
                   std::string_view usageLine);
int refuseLoneOptionBesideOthers(std::string_view program, std::string_view usageLine);
