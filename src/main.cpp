#include "answer.h"
#include "console.h"
#include "dialogue.h"
#include "extrusion.h"
#include "output_file.h"
#include "progress.h"
#include "texts.h"
#include "torus.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr char usageLine[] = "usage: torusdata [-h | --help | --version]\n";

constexpr char help[] =
    "Asks three questions and writes torusdata.txt in the current folder: the crossSection\n"
    "and spine lists of a torus, to paste into a VRML97 Extrusion node.\n"
    "\n"
    "  tube points   how many points approximate the tube (4 or more; default 24)\n"
    "  ring points   how many points approximate the ring (4 or more; default 24)\n"
    "  ring radius   the radius of the ring's outer edge (2 or more; default 5)\n"
    "\n"
    "An answer that is not a number keeps its default. The file is replaced only once it is\n"
    "complete. To answer from a script, give the answers on standard input:\n"
    "\n"
    "  printf '24\\n24\\n5\\n' | torusdata\n"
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
        std::fputs(help, stdout);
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
            std::fprintf(stderr, "torusdata: %s '%s'\n%s", what, argv[i], usageLine);
            return 2;
        }
    }
    std::fprintf(stderr, "torusdata: one option at a time\n%s", usageLine);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto status = readOptions(argc, argv))
        return *status;

    const Screen screen = standardOutputScreen();
    const bool keyboard = isTerminal(stdin);
    // Only a person at a terminal is told more; scripts and logs see nothing new.
    const bool person = isTerminal(stderr);
    Input input(readStandardInput, nullptr);
    std::string notices;

    // Asks, reads into `field`, or notes what was refused and what stays.
    auto ask = [&](std::string_view prompt, const char* name, auto& field) {
        writeText(prompt, screen);
        // An end-of-input key at a terminal ends only the read it was typed in.
        if (keyboard)
            input.resume();
        const std::uint64_t mark = input.consumed(), fills = input.fills();
        const std::optional<std::string> notice = readAnswer(input, field, name);
        // Where the terminal echoed no line of the person's (answers typed ahead, or given
        // from a file), show what was taken, so that each question has its own line.
        if (screen != Screen::File && !(keyboard && input.fills() != fills)) {
            const std::string_view taken = withoutLeadingSpace(input.since(mark));
            if (!notice)
                std::fwrite(taken.data(), 1, taken.size(), stdout);
            std::fputs("\n", stdout);
            std::fflush(stdout);
        }
        if (notice)
            notices.append("torusdata: ").append(*notice).append("\n");
    };

    TorusParameters params;
    ask(tubePrompt, "tube points", params.tubeSegments);
    ask(ringPrompt, "ring points", params.ringSegments);
    ask(radiusPrompt, "ring radius", params.ringRadius);
    params.spineRadius = params.ringRadius - 1.0;
    if (person)
        std::fputs(notices.c_str(), stderr);

    // The meter is for a person too.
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
    const std::error_code error = writeExtrusionData(params, dataFileName, progress);
    if (meter)
        meter->finish();
    if (error) {
        std::fprintf(stderr, "torusdata: cannot write %s: %s\n", dataFileName,
                     error.message().c_str());
        return -1;
    }
    if (person)
        std::fprintf(stderr, "torusdata: wrote %s: %d x %d points, ring radius %s (%s bytes)\n",
                     dataFileName, params.tubeSegments, params.ringSegments,
                     shown(params.ringRadius).c_str(), grouped(written).c_str());
    return 0;
}
