#include "session.h"

#include "answer.h"
#include "dialogue.h"
#include "extrusion.h"
#include "message.h"
#include "output_memory.h"
#include "scene.h"

#include <cerrno>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>

namespace {

// The fields as a terminal gives them: one line per read (a long one in several), an empty
// field an end of input.
struct Lines {
    std::string_view fields[3];
    int next = 0;
    std::string line;
    std::size_t at = 0;
};

std::size_t readLine(void* context, unsigned char* buffer, std::size_t capacity)
{
    auto& lines = *static_cast<Lines*>(context);
    if (lines.at == lines.line.size()) {
        if (lines.next == 3 || lines.fields[lines.next].empty()) {
            lines.next += lines.next < 3;
            return 0;
        }
        lines.line.assign(lines.fields[lines.next++]).push_back('\n');
        lines.at = 0;
    }
    const std::size_t n = lines.line.copy(reinterpret_cast<char*>(buffer), capacity, lines.at);
    lines.at += n;
    return n;
}

// Appends what the writer hands over to a string that has room for it all.
int appendTo(void* context, const char* data, std::size_t size)
{
    auto& text = *static_cast<std::string*>(context);
    if (text.capacity() - text.size() < size)
        return ENOMEM;
    text.append(data, size);
    return 0;
}

// Reads a whole text in windows of a mebibyte, telling how far it has got at each.
class TextBuffer : public std::streambuf {
public:
    TextBuffer(const std::string& text, Progress progress) : text_(text), progress_(progress) {}

protected:
    int_type underflow() override
    {
        if (at_ == text_.size())
            return traits_type::eof();
        char* begin = const_cast<char*>(text_.data()) + at_;
        const std::size_t n = std::min(window, text_.size() - at_);
        at_ += n;
        setg(begin, begin, begin + n);
        if (progress_)
            progress_(std::int64_t(at_), std::int64_t(text_.size()));
        return traits_type::to_int_type(*begin);
    }

private:
    static constexpr std::size_t window = std::size_t{1} << 20;
    const std::string& text_;
    Progress progress_;
    std::size_t at_ = 0;
};

// Hands what is written to a sink, in pieces of 64 KiB; a failure of the sink fails the stream.
class SinkBuffer : public std::streambuf {
public:
    SinkBuffer(OutputSink sink, void* context) : sink_(sink), context_(context)
    {
        setp(buffer_, buffer_ + sizeof buffer_);
    }
    int error() const { return error_; }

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
        if (error_ == 0 && pptr() != pbase() && sink_)
            error_ = sink_(context_, pbase(), std::size_t(pptr() - pbase()));
        setp(buffer_, buffer_ + sizeof buffer_);
        return error_ == 0 ? 0 : -1;
    }

private:
    OutputSink sink_;
    void* context_;
    char buffer_[1 << 16];
    int error_ = 0;
};

}  // namespace

Reading readFields(std::string_view tube, std::string_view ring, std::string_view radius)
{
    Lines lines;
    lines.fields[0] = tube;
    lines.fields[1] = ring;
    lines.fields[2] = radius;
    // Its buffer is too large for a page's stack.
    const auto input = std::make_unique<Input>(readLine, &lines);
    Reading reading;
    auto ask = [&](auto& field, std::string_view name) {
        input->resume();
        if (auto notice = readAnswer(*input, field, name))
            reading.notices.push_back(std::move(*notice));
    };
    ask(reading.params.tubeSegments, "tube points");
    ask(reading.params.ringSegments, "ring points");
    ask(reading.params.ringRadius, "ring radius");
    for (std::string& told : noTorus(reading.params))
        reading.notices.push_back(std::move(told));
    reading.bound = extrusionDataBound(reading.params);
    return reading;
}

std::string describe(const TorusParameters& params, std::uint64_t bytes)
{
    return shown(params.tubeSegments) + " \xC3\x97 " + shown(params.ringSegments) +
           " points, ring radius " + shown(params.ringRadius) + " \xE2\x80\x94 " +
           grouped(std::int64_t(bytes)) + " bytes";
}

int writeData(const TorusParameters& params, OutputSink sink, void* context, Progress progress)
{
    const WriteProgress told = [progress](std::int64_t done, std::int64_t total, std::uint64_t) {
        if (progress)
            progress(done, total);
    };
    setOutputSink(sink, context);
    const std::error_code error = writeExtrusionData(params, dataFileName, told);
    setOutputSink(nullptr, nullptr);
    return error.value();
}

int writeSceneOf(const TorusParameters& params, OutputSink sink, void* context,
                 std::string& message, Progress progress)
{
    // The file whole first, as torus2wrl reads it; then its scene, a piece at a time. Each
    // tells `progress` how far it is, one after the other.
    std::string data;
    const std::uint64_t bound = extrusionDataBound(params);
    if (bound > data.max_size())
        return ENOMEM;
    data.reserve(std::size_t(bound));
    if (const int error = writeData(params, appendTo, &data, progress))
        return error;
    TextBuffer text(data, progress);
    std::istream in(&text);
    const auto buffer = std::make_unique<SinkBuffer>(sink, context);
    std::ostream out(buffer.get());
    if (const auto fault = writeScene(in, out)) {
        message =
            std::string(dataFileName) + ":" + std::to_string(fault->line) + ": " + fault->message;
        return -1;
    }
    out.flush();
    return buffer->error();
}
