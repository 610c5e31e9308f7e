// torus2wrl [INPUT [OUTPUT]]: a VRML97 scene (default torus.wrl) of the torus in a data file
// (default torusdata.txt), '-' standing for standard input or output; -h/--help and
// --version. The scene replaces OUTPUT only when complete, so a fault leaves an earlier scene
// as it was.
#include "output_file.h"
#include "scene.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <sstream>
#include <streambuf>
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
    "usage: torus2wrl [INPUT [OUTPUT]]\n"
    "Writes a VRML97 scene of the torus in a torusdata file: an Extrusion of its crossSection\n"
    "and spine lists, and a viewpoint that shows it whole.\n"
    "  INPUT      the data file (default torusdata.txt; - for standard input)\n"
    "  OUTPUT     the scene (default torus.wrl; - for standard output), replaced only\n"
    "             when complete\n"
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

// Hands what a stream writes to an OutputFile, a buffer at a time.
class OutputBuffer : public std::streambuf {
public:
    explicit OutputBuffer(OutputFile& file) : file_(file)
    {
        setp(buffer_, buffer_ + sizeof buffer_);
    }

protected:
    int_type overflow(int_type c) override
    {
        if (sync() != 0)
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        file_.write(pbase(), std::size_t(pptr() - pbase()));
        setp(buffer_, buffer_ + sizeof buffer_);
        return file_.ok() ? 0 : -1;
    }

private:
    OutputFile& file_;
    char buffer_[1 << 16];
};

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
            return failUsage("unknown option " + std::string(arg));
        operands.emplace_back(arg);
    }
    if (operands.size() > 2)
        return failUsage("too many files");
    const std::string input = operands.size() > 0 ? operands[0] : "torusdata.txt";
    const std::string output = operands.size() > 1 ? operands[1] : "torus.wrl";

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
    std::ifstream file;
    if (!fromStandardInput) {
        file.open(input, std::ios::binary);
        if (!file)
            return fail("cannot read " + input + ": " + std::strerror(errno));
    }
    std::istream& in = fromStandardInput ? std::cin : file;

    if (toStandardOutput) {
        // Whole or not at all here too: a pipe cannot take back half a scene.
        std::ostringstream whole;
        if (const auto fault = writeScene(in, whole))
            return fail(inputName + ":" + std::to_string(fault->line) + ": " + fault->message);
        if (!(std::cout << whole.view()).flush())
            return fail("cannot write standard output");
        return 0;
    }
    OutputFile scene(output);
    if (!scene.ok())
        return fail("cannot write " + output + ": " + scene.commit().message());
    OutputBuffer buffer(scene);
    std::ostream out(&buffer);
    // The earlier scene stays when the input has a fault: the new one is dropped unused.
    if (const auto fault = writeScene(in, out))
        return fail(inputName + ":" + std::to_string(fault->line) + ": " + fault->message);
    out.flush();
    if (const std::error_code failure = scene.commit())
        return fail("cannot write " + output + ": " + failure.message());
    return 0;
}
