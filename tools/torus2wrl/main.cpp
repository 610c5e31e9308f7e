// torus2wrl [--html] [INPUT [OUTPUT]]: a VRML97 scene (default torus.wrl), or a web page that
// shows it (default torus.html), of the torus in a data file (default torusdata.txt), '-'
// standing for standard input or output; -h/--help and --version. The output replaces OUTPUT
// only when complete, so a fault leaves an earlier one as it was.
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
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr char usage[] =
    "usage: torus2wrl [--html] [INPUT [OUTPUT]]\n"
    "Writes a VRML97 scene of the torus in a torusdata file: an Extrusion of its crossSection\n"
    "and spine lists, and a viewpoint that shows it whole.\n"
    "  INPUT      the data file (default torusdata.txt; - for standard input)\n"
    "  OUTPUT     the scene (default torus.wrl, or torus.html; - for standard output),\n"
    "             replaced only when complete\n"
    "  --html     write a web page that shows the scene instead, in one file that any\n"
    "             current browser opens from disk; drag turns the torus\n"
    "  -h, --help show this and exit\n"
    "  --version  show the version and exit\n";

int fail(const std::string& what)
{
    std::fprintf(stderr, "torus2wrl: %s\n", what.c_str());
    return 1;
}

int failUsage(const std::string& what)
{
    std::fprintf(stderr, "torus2wrl: %s\n%s", what.c_str(), usage);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> operands;
    bool html = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--html") {
            html = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("torus2wrl %s\n", TORUSDATA_VERSION);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-')
            return failUsage("unknown option " + std::string(arg));
        operands.emplace_back(arg);
    }
    if (operands.size() > 2)
        return failUsage("too many files");
    const std::string input = operands.size() > 0 ? operands[0] : "torusdata.txt";
    const std::string output = operands.size() > 1 ? operands[1]
                               : html              ? "torus.html"
                                                   : "torus.wrl";
    // The scene would take the data file's place: refused, as cp refuses to copy a file onto
    // itself.
    std::error_code unknown;
    if (input != "-" && output != "-" &&
        std::filesystem::equivalent(input, output, unknown)) {
        std::fputs("torus2wrl: INPUT and OUTPUT are the same file\n", stderr);
        return 2;
    }
    if (html && !viewer::available)
        return fail("cannot write a web page: this torus2wrl was built without its viewer "
                    "(npm and Node.js were missing)");

#ifdef _WIN32
    // The scene's bytes as they are: no CR LF made of its line ends, none taken from the input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const bool fromStandardInput = input == "-", toStandardOutput = output == "-";
    const std::string inputName = fromStandardInput ? "standard input" : input;

    // A folder opens for reading on some systems and fails only when read.
    std::error_code error;
    if (!fromStandardInput && std::filesystem::is_directory(input, error))
        return fail("cannot read " + input + ": " +
                    std::make_error_code(std::errc::is_a_directory).message());
    std::ifstream inputFile;
    if (!fromStandardInput) {
        inputFile.open(input, std::ios::binary);
        if (!inputFile)
            return fail("cannot read " + input + ": " + std::strerror(errno));
    }
    std::istream& in = fromStandardInput ? std::cin : inputFile;

    // The scene whole first: nothing is written of an input with a fault.
    std::ostringstream scene;
    SceneSize size;
    if (const auto fault = writeScene(in, scene, &size))
        return fail(inputName + ":" + std::to_string(fault->line) + ": " + fault->message);
    std::ostringstream page;
    if (html) {
        const std::string warning = sizeWarning(size);
        if (!warning.empty())
            std::fprintf(stderr, "torus2wrl: warning: %s\n", warning.c_str());
        writePage(page, scene.view(), size, warning);
    }
    const std::string_view text = html ? page.view() : scene.view();

    if (toStandardOutput) {
        if (!std::cout.write(text.data(), std::streamsize(text.size())).flush())
            return fail("cannot write standard output");
        return 0;
    }
    OutputFile file(output);
    file.write(text.data(), text.size());
    if (const std::error_code failure = file.commit())
        return fail("cannot write " + output + ": " + failure.message());
    return 0;
}
