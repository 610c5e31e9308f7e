// torus2wrl [--html] [INPUT [OUTPUT]]: a VRML97 scene (default torus.wrl), or a web page that
// shows it (default torus.html), of the torus in a data file (default torusdata.txt), '-'
// standing for standard input or output; -h/--help and --version. The output replaces OUTPUT
// only when complete, so a fault leaves an earlier one as it was.
#include "console.h"
#include "message.h"
#include "options.h"
#include "output_file.h"
#include "page.h"
#include "scene.h"
#include "viewer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr char usageLine[] = "usage: torus2wrl [--html] [INPUT [OUTPUT]]\n";

constexpr char help[] =
    "Writes a VRML97 scene of the torus in a torusdata file: an Extrusion of its crossSection\n"
    "and spine lists, and a viewpoint that shows it whole.\n"
    "  INPUT      the data file (default torusdata.txt; - for standard input)\n"
    "  OUTPUT     the scene (default torus.wrl, or torus.html; - for standard output),\n"
    "             replaced only when complete\n"
    "  --html     write a web page that shows the scene instead, in one file that any\n"
    "             current browser opens from disk; drag turns the torus\n"
    "  -h, --help show this and exit\n"
    "  --version  show the version and exit\n";

struct Options {
    bool html = false;
    std::string input = "torusdata.txt";
    std::string output;  // torus.wrl, or torus.html for a page, when not given
};

// What the arguments ask for: a status to exit with, or nothing when the run goes ahead with
// `options`.
std::optional<int> readOptions(int argc, char** argv, Options& options)
{
    if (const auto status = loneOption(
            argc, argv, "torus2wrl", usageLine, [] { std::fputs(help, stdout); },
            TORUSDATA_VERSION))
        return status;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // "-" is standard input or output; after "--", a name that starts with '-'.
        const bool option = !optionsEnded && arg.size() > 1 && arg.starts_with('-');
        if (option && arg == "--") {
            optionsEnded = true;
        } else if (option && arg == "--html") {
            options.html = true;
        } else if (option && isLoneOption(arg)) {
            return refuseLoneOptionBesideOthers("torus2wrl", usageLine);
        } else if (option || operands.size() == 2) {
            return refuseArgument("torus2wrl", arg, option, usageLine);
        } else {
            operands.emplace_back(arg);
        }
    }
    if (operands.size() > 0)
        options.input = operands[0];
    options.output = operands.size() > 1 ? operands[1] : options.html ? "torus.html" : "torus.wrl";
    return std::nullopt;
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "torus2wrl: %s\n", what.c_str());
    return 1;
}

// The scene, or the page that shows it, of the data file `options` name into `text`; what
// keeps it from being made, if anything.
std::optional<std::string> makeText(const Options& options, std::string& text)
{
    const std::string& input = options.input;
    const bool fromStandardInput = input == "-";
    // A folder opens for reading on some systems and fails only when read.
    std::error_code error;
    if (!fromStandardInput && std::filesystem::is_directory(input, error))
        return "cannot read " + shownName(input) + ": " +
               std::make_error_code(std::errc::is_a_directory).message();
    std::ifstream inputFile;
    if (!fromStandardInput) {
        inputFile.open(input, std::ios::binary);
        if (!inputFile)
            return "cannot read " + shownName(input) + ": " + std::strerror(errno);
    }
    std::istream& in = fromStandardInput ? std::cin : inputFile;

    // The scene whole first: nothing is written of an input with a fault.
    std::ostringstream scene;
    SceneSize size;
    if (const auto fault = writeScene(in, scene, &size))
        return faultMessage(fromStandardInput ? "standard input" : shownName(input), *fault);
    if (!options.html) {
        text = std::move(scene).str();
        return std::nullopt;
    }
    const std::string warning = sizeWarning(size);
    if (!warning.empty())
        std::fprintf(stderr, "torus2wrl: warning: %s\n", warning.c_str());
    std::ostringstream page;
    writePage(page, scene.view(), size, warning);
    text = std::move(page).str();
    return std::nullopt;
}

// Writes `text` to `output`, replaced only when complete, or to standard output for "-".
std::optional<std::string> writeOutput(std::string_view text, const std::string& output)
{
    if (output == "-") {
        if (!std::cout.write(text.data(), std::streamsize(text.size())).flush())
            return "cannot write standard output";
        return std::nullopt;
    }
    OutputFile file(output);
    file.write(text.data(), text.size());
    const std::error_code failure = file.commit();
    if (!file.leftBehind().empty())
        std::fprintf(stderr, "torus2wrl: %s is left beside %s (it could not be removed)\n",
                     shownName(file.leftBehind()).c_str(), shownName(output).c_str());
    if (failure)
        return "cannot write " + shownName(output) + ": " + failure.message();
    // A person at a terminal is told, as torusdata tells.
    if (isTerminal(stderr))
        std::fprintf(stderr, "torus2wrl: wrote %s (%s bytes)\n", shownName(output).c_str(),
                     grouped(std::int64_t(text.size())).c_str());
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    platform::holdStandardStreams();
    Options options;
    if (const auto status = readOptions(argc, argv, options))
        return *status;
    // The scene would take the data file's place: refused, as cp refuses to copy a file onto
    // itself.
    std::error_code unknown;
    if (options.input != "-" && options.output != "-" &&
        std::filesystem::equivalent(options.input, options.output, unknown)) {
        std::fputs("torus2wrl: INPUT and OUTPUT are the same file\n", stderr);
        return 2;
    }
    if (options.html && !viewer::available)
        return fail("cannot write a web page: this torus2wrl was built without its viewer "
                    "(npm and Node.js were missing)");
    // The scene's bytes as they are: no CR LF made of its line ends, none taken from the input.
    binaryStandardStreams();
    std::string text;
    if (const auto failure = makeText(options, text))
        return fail(*failure);
    if (const auto failure = writeOutput(text, options.output))
        return fail(*failure);
    return 0;
}
