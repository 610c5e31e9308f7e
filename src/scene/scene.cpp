#include "scene.h"

#include "answer.h"
#include "extrusion.h"
#include "fixed.h"
#include "message.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view blanks = " \t";

// VRML97's default Viewpoint fieldOfView, pi/4, which the scene keeps.
constexpr double fieldOfView = 0.785398;
// The viewpoint looks down on the ring's plane from 45 degrees above it.
constexpr double tilt = 0.785398;
// The torus lies in a sphere of radius `reach`, which just fills the view from
// reach / sin(fieldOfView / 2) = 1.08 x reach / tan(fieldOfView / 2); 1.3 leaves a fifth more.
constexpr double viewMargin = 1.3;

// The numbers of a point line, and whether a comma follows them.
struct Point {
    std::vector<std::string_view> numbers;
    bool comma = false;
};

bool isNumber(std::string_view text)
{
    if (!text.empty() && text[0] == '-')
        text.remove_prefix(1);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? "0" : text.substr(point + 1);
    auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return digits(whole) && digits(fraction);
}

// Every line torusdata writes is kept whole; of a longer one, which is no point, only its
// start, so that memory stays bounded.
constexpr std::streamsize longestLine = 4095;
static_assert(longestLine >= std::streamsize{longestDataLine});

class Reader {
public:
    explicit Reader(std::istream& in) : in_(in) {}

    // The next line without its line end, or its first `longestLine` bytes; false at the end
    // of the input.
    bool next(std::string_view& line)
    {
        in_.getline(text_, sizeof text_);
        auto length = std::size_t(in_.gcount());
        cut_ = in_.fail() && !in_.eof() && in_.gcount() == longestLine;
        restBlank_ = true;
        if (cut_) {
            in_.clear();
            // A CR is blank only as part of the line end.
            bool cr = false;
            for (int c; (c = in_.get()) != EOF && c != '\n'; cr = c == '\r')
                restBlank_ = restBlank_ && !cr &&
                             (c == '\r' || blanks.find(char(c)) != std::string_view::npos);
        } else if (in_.fail()) {
            return false;
        } else if (!in_.eof()) {
            --length;  // the line end, taken but not stored
        }
        ++number_;
        if (!cut_ && length > 0 && text_[length - 1] == '\r')
            --length;
        line = std::string_view(text_, length);
        return true;
    }
    // Whether the line was longer than what `next` gave of it.
    bool cut() const { return cut_; }
    // Whether `line`, as `next` gave it, and the rest of it past that are all blanks.
    bool blank(std::string_view line) const
    {
        return restBlank_ && line.find_first_not_of(blanks) == std::string_view::npos;
    }
    int line() const { return number_; }
    SceneFault fault(std::string message) const { return {number_, std::move(message)}; }

private:
    std::istream& in_;
    char text_[longestLine + 1];
    bool cut_ = false;
    bool restBlank_ = true;  // of the part of a cut line that `next` skipped
    int number_ = 0;
};

// Splits "  1.000  -0.500,  " into its numbers; a fault when it is not `count` numbers.
std::optional<SceneFault> parsePoint(const Reader& reader, std::string_view line, int count,
                                     Point& point)
{
    point = {};
    const std::size_t kept = line.size();
    std::size_t end = line.find_last_not_of(blanks);
    if (end != std::string_view::npos && line[end] == ',') {
        point.comma = true;
        line = line.substr(0, end);
    }
    for (std::size_t at = line.find_first_not_of(blanks); at != std::string_view::npos;
         at = line.find_first_not_of(blanks, at)) {
        end = std::min(line.find_first_of(blanks, at), line.size());
        const std::string_view word = line.substr(at, end - at);
        // A word the cut went through is no number: it goes on past what was kept.
        const bool cut = reader.cut() && end == kept;
        if (!isNumber(word) || cut) {
            const std::string shown =
                quotable(word) + (cut && word.size() <= quotedBytes ? "..." : "");
            return reader.fault("'" + shown + "' is not a number");
        }
        point.numbers.push_back(word);
        at = end;
    }
    if (reader.cut())
        return reader.fault("a line longer than " + std::to_string(longestLine) + " bytes");
    if (int(point.numbers.size()) != count)
        return reader.fault("expected a point of " + std::to_string(count) + " numbers, found " +
                            std::to_string(point.numbers.size()));
    return std::nullopt;
}

// Copies one list, from its label line to its closing point, as the items of a VRML field.
// `points` counts the points it copies; `closing`, when given, receives the closing point's
// first number.
std::optional<SceneFault> copyList(Reader& reader, std::ostream& out, std::string_view label,
                                   int count, std::int64_t& points, std::string* closing = nullptr)
{
    std::string_view line;
    bool found = false;
    while (!found && reader.next(line))
        found = !line.empty();
    if (!found)
        return SceneFault{reader.line() + 1, "the " + std::string(label) + " list is missing"};
    if (!line.starts_with(label))
        return reader.fault("expected the " + std::string(label) + " list");

    out << "    " << label << " [\n";
    Point point;
    do {
        if (!reader.next(line))
            return SceneFault{reader.line() + 1,
                              "the " + std::string(label) + " list ends without its closing point"};
        if (auto fault = parsePoint(reader, line, count, point))
            return fault;
        out << "     ";
        for (const std::string_view number : point.numbers)
            out << ' ' << number;
        out << (point.comma ? ",\n" : "\n");
        ++points;
    } while (point.comma);
    out << "    ]\n";
    if (closing)
        *closing = point.numbers[0];
    return std::nullopt;
}

}  // namespace

std::optional<SceneFault> writeScene(std::istream& in, std::ostream& out, SceneSize* size)
{
    Reader reader(in);
    SceneSize counted;
    out << "#VRML V2.0 utf8\n"
           "# A torus swept by an Extrusion from the points of a torusdata.txt.\n\n"
           "Shape {\n"
           "  appearance Appearance {\n"
           "    material Material {\n"
           "      diffuseColor 0.8 0.55 0.25 specularColor 0.4 0.4 0.4 shininess 0.4\n"
           "    }\n"
           "  }\n"
           "  geometry Extrusion {\n"
           "    beginCap FALSE\n"
           "    endCap FALSE\n"
           "    creaseAngle 1.6\n";
    if (auto fault = copyList(reader, out, "crossSection", 2, counted.crossSection))
        return fault;
    std::string spineRadius;
    if (auto fault = copyList(reader, out, "spine", 3, counted.spine, &spineRadius))
        return fault;
    // A number as isNumber checked it: the answers' reader reads it on every target.
    Input number(spineRadius);
    const double radius = readDouble(number).value_or(0.0);
    counted.spineRadius = radius;
    if (size)
        *size = counted;
    out << "  }\n}\n";

    for (std::string_view line; reader.next(line);)
        if (!reader.blank(line))
            return reader.fault("unexpected text after the spine list");
    if (in.bad())
        return reader.fault("the file cannot be read");

    // Looks at the centre from above the ring's plane, far enough to see the whole.
    const double reach = std::fabs(radius) + 1.0;
    const double distance = viewMargin * reach / std::tan(fieldOfView / 2);
    out << "\nViewpoint {\n"
           "  description \"torus\"\n"
           "  position 0 "
        << -distance * std::cos(tilt) << ' ' << distance * std::sin(tilt)
        << "\n"
           "  orientation 1 0 0 "
        << tilt << "\n}\n";
    return std::nullopt;
}

SceneSize sceneSizeOf(const TorusParameters& params)
{
    char closing[maxFixedLength + 1];
    const char* end = writeFixed(closing, params.spineRadius(), 0);
    Input number(std::string_view(closing, std::size_t(end - closing)));
    // An infinite radius prints as "inf", which no file's reader takes: as it is.
    return {std::int64_t{std::max(params.tubeSegments, 0)} + 1,
            std::int64_t{std::max(params.ringSegments, 0)} + 1,
            readDouble(number).value_or(params.spineRadius())};
}

std::string pageTitle(const SceneSize& size)
{
    // Up to a billion, the radius in the file's three decimals, without trailing zeros.
    const double radius = size.spineRadius + 1.0;
    char text[64];
    std::snprintf(text, sizeof text, std::fabs(radius) < 1e9 ? "%.3f" : "%.4g", radius);
    std::string shown = text;
    if (shown.find('.') != std::string::npos && shown.find('e') == std::string::npos) {
        shown.erase(shown.find_last_not_of('0') + 1);
        if (shown.back() == '.')
            shown.pop_back();
    }
    return "torus " + std::to_string(std::max<std::int64_t>(size.crossSection - 1, 0)) +
           " \xC3\x97 " + std::to_string(std::max<std::int64_t>(size.spine - 1, 0)) + ", radius " +
           shown;
}

std::string faultMessage(std::string_view file, const SceneFault& fault)
{
    return std::string(file) + ":" + std::to_string(fault.line) + ": " + fault.message;
}
