#include "session.h"

#include "answer.h"
#include "dialogue.h"
#include "extrusion.h"
#include "message.h"
#include "scene.h"

#include <cerrno>
#include <istream>
#include <memory>
#include <optional>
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
    std::uint64_t handed = 0;               // bytes given to the reader
    std::optional<std::uint64_t> start[3];  // where each field's line began among them
};

std::size_t readLine(void* context, unsigned char* buffer, std::size_t capacity)
{
    auto& lines = *static_cast<Lines*>(context);
    if (lines.at == lines.line.size()) {
        if (lines.next == 3 || lines.fields[lines.next].empty()) {
            lines.next += lines.next < 3;
            return 0;
        }
        lines.start[lines.next] = lines.handed;
        lines.line.assign(lines.fields[lines.next++]).push_back('\n');
        lines.at = 0;
    }
    const std::size_t n = lines.line.copy(reinterpret_cast<char*>(buffer), capacity, lines.at);
    lines.at += n;
    lines.handed += n;
    return n;
}

// What one question read: the field its answer (or the word it refused) began in, and that
// text; no field where it met the end of input.
struct Use {
    int field = -1;
    std::string_view text;
    bool answered = false;
};

// The question that read the lines' bytes from `begin` to `end`.
Use useOf(const Lines& lines, std::uint64_t begin, std::uint64_t end, bool answered)
{
    for (int k = 0; k < 3; ++k) {
        const std::string_view field = lines.fields[k];
        if (!lines.start[k] || *lines.start[k] + field.size() < begin)
            continue;
        const std::size_t from = field.find_first_not_of(
            answerSpace, begin > *lines.start[k] ? std::size_t(begin - *lines.start[k]) : 0);
        if (from == std::string_view::npos)
            continue;
        const std::size_t to = answered
                                   ? std::size_t(end - *lines.start[k])
                                   : std::min(field.find_first_of(answerSpace, from), field.size());
        return {k, field.substr(from, to - from), answered};
    }
    return {};
}

// The marks beside the fields, from what each question read: a field read by other
// questions, or not at all, and where its own question read instead.
std::array<std::string, 3> marksOf(const Lines& lines, const Use (&uses)[3])
{
    std::array<std::string, 3> marks;
    for (int i = 0; i < 3; ++i) {
        if (lines.fields[i].empty())
            continue;  // the end-of-input key, which the notices tell of
        std::string others;
        bool own = false;
        for (int q = 0; q < 3; ++q) {
            if (uses[q].field != i)
                continue;
            if (q == i)
                own = true;
            else
                others.append(others.empty() ? "the " : " and the ").append(questions[q].name);
        }
        std::string& mark = marks[i];
        if (!lines.start[i])
            mark = "not read";
        else if (!own && others.empty())
            mark = "only white space, skipped";
        else if (!others.empty())
            mark.append(own ? "also read for " : "read for ").append(others);
        const Use& use = uses[i];
        if (use.field >= 0 && use.field != i)
            mark.append(mark.empty() ? "" : "; ")
                .append(use.answered ? "its question took \"" : "its question stopped at \"")
                .append(quotable(use.text))
                .append(use.answered ? "\" from the " : "\" in the ")
                .append(questions[use.field].name)
                .append(" field");
    }
    return marks;
}

// The page's side of the dialogue: no screen, each field the line typed at its question, and
// what each question read, for the marks.
class Fields : public DialogueIo {
public:
    Fields(std::string_view tube, std::string_view ring, std::string_view radius)
    {
        lines_.fields[0] = tube;
        lines_.fields[1] = ring;
        lines_.fields[2] = radius;
    }

    Input& input() override { return *input_; }
    // An empty field is an end of input for its own question only.
    void ask(std::string_view, std::string_view) override { input_->resume(); }
    std::string_view took(std::uint64_t mark, bool answered) override
    {
        const Use& use = uses_[asked_++] = useOf(lines_, mark, input_->consumed(), answered);
        return answered ? use.text : std::string_view{};
    }

    std::array<std::string, 3> marks() const { return marksOf(lines_, uses_); }

private:
    Lines lines_;
    // Its buffer is too large for a page's stack.
    std::unique_ptr<Input> input_ = std::make_unique<Input>(readLine, &lines_);
    Use uses_[3];
    int asked_ = 0;
};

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
    Fields fields(tube, ring, radius);
    Dialogue dialogue(fields);
    Reading reading;
    reading.params = dialogue.ask();
    reading.notices = dialogue.notices();
    reading.marks = fields.marks();
    reading.bound = extrusionDataBound(reading.params);
    return reading;
}

std::string sizeText(std::uint64_t bytes, bool bound)
{
    if (!bound)
        return grouped(std::int64_t(bytes)) + " bytes";
    // In megabytes, to a tenth.
    const std::uint64_t tenths = (bytes + 50'000) / 100'000;
    std::string size = "up to " + grouped(std::int64_t(tenths / 10));
    if (tenths % 10)
        size.append(1, '.').append(1, char('0' + tenths % 10));
    return size + " MB";
}

std::string describe(const TorusParameters& params, std::uint64_t bytes, bool bound)
{
    return shown(params.tubeSegments) + " \xC3\x97 " + shown(params.ringSegments) +
           " points, ring radius " + shown(params.ringRadius) + " \xE2\x80\x94 " +
           sizeText(bytes, bound);
}

std::string answersText(const TorusParameters& params)
{
    return shown(params.tubeSegments) + " \xC3\x97 " + shown(params.ringSegments) + ", radius " +
           shown(params.ringRadius);
}

int writeData(const TorusParameters& params, OutputSink sink, void* context, Progress progress)
{
    const WriteProgress told = [progress](std::int64_t done, std::int64_t total, std::uint64_t) {
        if (progress)
            progress(done, total);
    };
    return writeExtrusionData(params, sink, context, told);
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
        message = faultMessage(dataFileName, *fault);
        return -1;
    }
    out.flush();
    return buffer->error();
}
