// torus2wrl [INPUT [OUTPUT]]: a VRML97 scene (default torus.wrl) of the torus in a data file
// (default torusdata.txt); -h/--help and --version. The scene goes to a file beside OUTPUT
// first and takes its name only when complete, so a fault leaves no output behind.
#include "scene.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr char usage[] =
    "usage: torus2wrl [INPUT [OUTPUT]]\n"
    "Writes a VRML97 scene of the torus in a torusdata file: an Extrusion of its crossSection\n"
    "and spine lists, and a viewpoint that shows it whole.\n"
    "  INPUT      the data file (default torusdata.txt)\n"
    "  OUTPUT     the scene (default torus.wrl), replaced only when complete\n"
    "  -h, --help show this and exit\n"
    "  --version  show the version and exit\n";

int fail(const std::string& what)
{
    std::fprintf(stderr, "torus2wrl: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("torus2wrl %s\n", TORUSDATA_VERSION);
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-')
            return fail("unknown option " + std::string(arg) + "\n" + usage);
        operands.emplace_back(arg);
    }
    if (operands.size() > 2)
        return fail(std::string("too many files\n") + usage);
    const std::string input = operands.size() > 0 ? operands[0] : "torusdata.txt";
    const std::string output = operands.size() > 1 ? operands[1] : "torus.wrl";
    const std::string partial = output + ".partial";

    // A folder opens for reading on some systems and fails only when read.
    std::error_code error;
    if (std::filesystem::is_directory(input, error))
        return fail("cannot read " + input + ": " +
                    std::make_error_code(std::errc::is_a_directory).message());
    std::ifstream in(input, std::ios::binary);
    if (!in)
        return fail("cannot read " + input + ": " + std::strerror(errno));
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out)
        return fail("cannot write " + partial + ": " + std::strerror(errno));

    const auto fault = writeScene(in, out);
    out.close();
    if (fault) {
        std::filesystem::remove(partial, error);
        return fail(input + ":" + std::to_string(fault->line) + ": " + fault->message);
    }
    if (!out) {
        std::filesystem::remove(partial, error);
        return fail("cannot write " + partial);
    }
    std::filesystem::rename(partial, output, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return fail("cannot rename " + partial + " to " + output + ": " + error.message());
    }
    return 0;
}
