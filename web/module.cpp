// The page's module: the program's reader, writer and torus2wrl's scene, called from the
// page's script. The page hands over the answers in memory; the bytes come back through
// page_write, which the page imports, and how far a long piece of work is through
// page_progress.
#include "dialogue.h"
#include "session.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#define EXPORT(name) extern "C" __attribute__((export_name(#name)))
#define IMPORT(name) extern "C" __attribute__((import_module("page"), import_name(#name)))

IMPORT(write) int pageWrite(const char* data, std::size_t size);
IMPORT(progress) void pageProgress(double done, double total);

namespace {

std::string answers;  // the three fields, each ended by a line end
Reading reading;
std::string result;

int toPage(void*, const char* data, std::size_t size) { return pageWrite(data, size); }
void progress(std::int64_t done, std::int64_t total) { pageProgress(double(done), double(total)); }

// A JSON string of UTF-8 text.
std::string json(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            quoted += "?";
        else
            quoted += c;
    }
    return quoted + '"';
}

}  // namespace

// Room for the answers' text, `size` bytes: the three fields, each ended by '\n'.
EXPORT(answers) char* answersBuffer(std::size_t size)
{
    answers.assign(size, '\0');
    return answers.data();
}

// Reads the answers; returns a JSON text of what was read, alive until the next call.
EXPORT(read) const char* read()
{
    std::string_view fields[3];
    std::string_view rest = answers;
    for (std::string_view& field : fields) {
        const std::size_t end = rest.find('\n');
        field = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    reading = readFields(fields[0], fields[1], fields[2]);
    const TorusParameters& p = reading.params;
    result = "{\"tube\":" + std::to_string(p.tubeSegments) +
             ",\"ring\":" + std::to_string(p.ringSegments) +
             ",\"radius\":" + json(shown(p.ringRadius)) +
             ",\"bound\":" + std::to_string(reading.bound) + ",\"notices\":[";
    for (std::size_t i = 0; i < reading.notices.size(); ++i)
        result += (i ? "," : "") + json(reading.notices[i]);
    result += "]}";
    return result.c_str();
}

// The line for what will be written, once the size is known.
EXPORT(describe) const char* describeBytes(double bytes)
{
    result = describe(reading.params, std::uint64_t(bytes));
    return result.c_str();
}

// The data file of the answers last read, to page_write; 0 or an errno value.
EXPORT(data) int data() { return writeData(reading.params, toPage, nullptr, progress); }

// The scene of that file, to page_write; 0, an errno value, or -1 with torus2wrl's message
// from message().
EXPORT(scene) int scene()
{
    return writeSceneOf(reading.params, toPage, nullptr, result, progress);
}

// The scene of the torus last read, drawn with `tube` and `ring` points in place of its own:
// a picture that the viewer makes in a moment of a torus of many points.
EXPORT(sceneWith) int sceneWith(std::int32_t tube, std::int32_t ring)
{
    TorusParameters drawn = reading.params;
    drawn.tubeSegments = tube;
    drawn.ringSegments = ring;
    return writeSceneOf(drawn, toPage, nullptr, result);
}

EXPORT(message) const char* message() { return result.c_str(); }
