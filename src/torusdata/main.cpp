// torusdata: asks the three questions at the console and writes torusdata.txt.
#include "console_io.h"
#include "dialogue.h"
#include "extrusion_file.h"
#include "message.h"
#include "options.h"
#include "output_file.h"
#include "progress.h"
#include "torus.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr char usageLine[] = "usage: torusdata [-h | --help | --version]\n";

// What each question asks, by its name.
constexpr const char* questionWords[] = {"how many points approximate the tube",
                                         "how many points approximate the ring",
                                         "the radius of the ring's outer edge"};
static_assert(std::size(questionWords) == std::size(questions));

void printHelp()
{
    std::puts("Asks three questions and writes torusdata.txt in the current folder: the "
              "crossSection\nand spine lists of a torus, to paste into a VRML97 Extrusion "
              "node.\n");
    const TorusParameters defaults;
    const std::string shownDefaults[] = {shown(defaults.tubeSegments), shown(defaults.ringSegments),
                                         shown(defaults.ringRadius)};
    const int advised[] = {advisedPoints, advisedPoints, advisedRadius};
    for (std::size_t i = 0; i < std::size(questions); ++i)
        std::printf("  %-13.*s %s (%d or more; default %s)\n", int(questions[i].name.size()),
                    questions[i].name.data(), questionWords[i], advised[i],
                    shownDefaults[i].c_str());
    std::printf("\n"
                "An answer that is not a number keeps its default. Enter alone waits for a "
                "number; to\n"
                "keep the default, press %s at the start of a line.\n"
                "The file is replaced only once it is complete. To answer from a script, give "
                "the\n"
                "answers on standard input:\n"
                "\n"
                "  %s\n"
                "\n"
                "  -h, --help  show this and exit\n"
                "  --version   show the version and exit\n",
                endKey,
                scriptAnswering(shownDefaults[0], shownDefaults[1], shownDefaults[2]).c_str());
}

// What the options ask for: a status to exit with, or nothing when the run goes ahead.
std::optional<int> readOptions(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    if (const auto status =
            loneOption(argc, argv, "torusdata", usageLine, printHelp, TORUSDATA_VERSION))
        return status;
    for (int i = 1; i < argc; ++i)
        if (!isLoneOption(argv[i]))
            return refuseArgument("torusdata", argv[i], std::string_view(argv[i]).starts_with('-'),
                                  usageLine);
    return refuseLoneOptionBesideOthers("torusdata", usageLine);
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
