#include "answer.h"
#include "console.h"
#include "extrusion.h"
#include "output_file.h"
#include "progress.h"
#include "torus.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace {

// Shift_JIS, written as they are: a console on code page 932 shows them as Japanese.
constexpr std::string_view tubePrompt =
    "\x8A\xC7\x82\xCC\x8B\xDF\x8E\x97\x81\x69\x82\x53\x88\xC8\x8F\xE3\x81\x6A\x81\x48 ";
constexpr std::string_view ringPrompt =
    "\x8A\xC2\x82\xCC\x8B\xDF\x8E\x97\x81\x69\x82\x53\x88\xC8\x8F\xE3\x81\x6A\x81\x48 ";
constexpr std::string_view radiusPrompt =
    "\x8A\xC2\x82\xCC\x94\xBC\x8C\x61\x81\x69\x82\x51\x88\xC8\x8F\xE3\x81\x6A\x81\x48 ";

}  // namespace

int main()
{
    const bool screen = isTerminal(stdout);
    const bool keyboard = isTerminal(stdin);
    Input input(readStandardInput, nullptr);

    auto ask = [&](std::string_view prompt) {
        std::fwrite(prompt.data(), 1, prompt.size(), stdout);
        if (screen)
            std::fflush(stdout);
        // An end-of-input key at a terminal ends only the read it was typed in.
        if (keyboard)
            input.resume();
    };

    TorusParameters params;
    ask(tubePrompt);
    if (const auto answer = readInt32(input))
        params.tubeSegments = *answer;
    ask(ringPrompt);
    if (const auto answer = readInt32(input))
        params.ringSegments = *answer;
    ask(radiusPrompt);
    if (const auto answer = readDouble(input))
        params.ringRadius = *answer;
    params.spineRadius = params.ringRadius - 1.0;

    // Only a person at a terminal wants a meter; scripts and logs get nothing new.
    std::optional<ProgressMeter> meter;
    WriteProgress progress;
    if (isTerminal(stderr)) {
        meter.emplace(stderr);
        setInterruptHook(endMeterLine);
        progress = [&meter](std::int64_t done, std::int64_t total, std::uint64_t bytes) {
            meter->update(done, total, bytes);
        };
    }
    const std::error_code error = writeExtrusionData(params, dataFileName, progress);
    if (meter)
        meter->finish();
    if (error) {
        std::fprintf(stderr, "torusdata: cannot write %s: %s\n", dataFileName,
                     error.message().c_str());
        return -1;
    }
    return 0;
}
