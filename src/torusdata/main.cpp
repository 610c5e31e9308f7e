// torusdata: asks the three questions at the console and writes torusdata.txt.
#include "console_io.h"
#include "dialogue.h"
#include "extrusion_file.h"
#include "message.h"
#include "output_file.h"
#include "progress.h"
#include "torus.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr char usageLine[] = "usage: torusdata [-h | --help | --version]\n";

// A format: each answer's advised least and default, the end-of-input key, then the script.
constexpr char help[] =
    "Asks three questions and writes torusdata.txt in the current folder: the crossSection\n"
    "and spine lists of a torus, to paste into a VRML97 Extrusion node.\n"
    "\n"
    "  tube points   how many points approximate the tube (%d or more; default %s)\n"
    "  ring points   how many points approximate the ring (%d or more; default %s)\n"
    "  ring radius   the radius of the ring's outer edge (%d or more; default %s)\n"
    "\n"
    "An answer that is not a number keeps its default. Enter alone waits for a number; to\n"
    "keep the default, press %s at the start of a line.\n"
    "The file is replaced only once it is complete. To answer from a script, give the\n"
    "answers on standard input:\n"
    "\n"
    "  %s\n"
    "\n"
    "  -h, --help  show this and exit\n"
    "  --version   show the version and exit\n";

// What the options ask for: a status to exit with, or nothing when the run goes ahead.
std::optional<int> readOptions(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    const std::string_view arg = argv[1];
    if (argc == 2 && (arg == "-h" || arg == "--help")) {
        std::fputs(usageLine, stdout);
        const TorusParameters defaults;
        std::printf(help, advisedPoints, shown(defaults.tubeSegments).c_str(), advisedPoints,
                    shown(defaults.ringSegments).c_str(), advisedRadius,
                    shown(defaults.ringRadius).c_str(), endKey,
                    scriptAnswering(shown(defaults.tubeSegments), shown(defaults.ringSegments),
                                    shown(defaults.ringRadius))
                        .c_str());
        return 0;
    }
    if (argc == 2 && arg == "--version") {
        std::puts("torusdata " TORUSDATA_VERSION);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view refused = argv[i];
        if (refused != "-h" && refused != "--help" && refused != "--version") {
            const char* what = refused.starts_with('-') ? "unknown option" : "unexpected argument";
            // Shown as a name is: an argument is in the ANSI code page on Windows.
            std::fprintf(stderr, "torusdata: %s '%s'\n%s", what, shownName(refused).c_str(),
                         usageLine);
            return 2;
        }
    }
    std::fprintf(stderr, "torusdata: one option at a time\n%s", usageLine);
    return 2;
}

// Writes the file; a person sees a meter while it takes long, and what was written.
int writeFile(const TorusParameters& params, bool person)
{
    std::optional<ProgressMeter> meter;
    if (person) {
        meter.emplace(stderr);
        setInterruptHook(endMeterLine);
    }
    std::uint64_t written = 0;
    const WriteProgress progress = [&](std::int64_t done, std::int64_t total, std::uint64_t bytes) {
        written = bytes;
        if (meter)
            meter->update(done, total, bytes);
    };
    std::string leftBehind;
    const std::error_code error = writeExtrusionData(params, dataFileName, progress, &leftBehind);
    if (meter)
        meter->finish();
    if (!leftBehind.empty())
        std::fprintf(stderr, "torusdata: %s is left beside %s (it could not be removed)\n",
                     shownName(leftBehind).c_str(), dataFileName);
    if (error) {
        std::fprintf(stderr, "torusdata: cannot write %s: %s\n", dataFileName,
                     error.message().c_str());
        return -1;
    }
    if (person)
        std::fprintf(stderr, "torusdata: wrote %s: %s x %s points, ring radius %s (%s bytes)\n",
                     dataFileName, shown(params.tubeSegments).c_str(),
                     shown(params.ringSegments).c_str(), shown(params.ringRadius).c_str(),
                     grouped(std::int64_t(written)).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    platform::holdStandardStreams();
    if (const auto status = readOptions(argc, argv))
        return *status;

    ConsoleIo console;
    Dialogue dialogue(console);
    const TorusParameters params = dialogue.ask();
    console.tell(dialogue.notices());
    return writeFile(params, console.person());
}
