// torus2wrl [INPUT [OUTPUT]]: a VRML97 scene (default torus.wrl) of the torus in a data file
// (default torusdata.txt). The scene goes to a file beside OUTPUT first and takes its name
// only when complete, so a fault leaves no output behind.
#include "scene.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

int fail(const std::string& what)
{
    std::fprintf(stderr, "torus2wrl: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 3)
        return fail("usage: torus2wrl [INPUT [OUTPUT]]");
    const std::string input = argc > 1 ? argv[1] : "torusdata.txt";
    const std::string output = argc > 2 ? argv[2] : "torus.wrl";
    const std::string partial = output + ".partial";

    std::ifstream in(input, std::ios::binary);
    if (!in)
        return fail("cannot read " + input + ": " + std::strerror(errno));
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out)
        return fail("cannot write " + partial + ": " + std::strerror(errno));

    const auto fault = writeScene(in, out);
    out.close();
    std::error_code error;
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
