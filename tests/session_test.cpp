// The web page's session, built natively with every fallback the page's module takes (one
// thread, own digits, strtod, bytes to memory): its answers read as the console reads
// them, and its files the very bytes the programs write, the data file's two-thread path
// included.
#include "session.h"
#include "support.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

struct FieldsCase {
    std::string fields[3];
    std::int32_t tube, ring;
    double radius;
    std::vector<std::string> notices;
};

TEST(Session, ReadsTheFieldsAsTheConsoleReadsLines)
{
    const FieldsCase cases[] = {
        {{"24", "24", "5"}, 24, 24, 5.0, {}},
        // A full-width 8 is no number, and stays unread for the next questions, as at the
        // console.
        {{"\xEF\xBC\x98", "30", "0.5"},
         24,
         24,
         5.0,
         {"\"\xEF\xBC\x98\" is not a number; tube points: 24 (the default)",
          "\"\xEF\xBC\x98\" is not a number; ring points: 24 (the default)",
          "\"\xEF\xBC\x98\" is not a number; ring radius: 5 (the default)"}},
        {{"30", "x", "0.5"},
         30,
         24,
         5.0,
         {"\"x\" is not a number; ring points: 24 (the default)",
          "\"x\" is not a number; ring radius: 5 (the default)"}},
        // What a line leaves goes on to the next question: 4.5 answers the tube and the radius.
        {{"4.5", "30", "3"},
         4,
         24,
         0.5,
         {"\".5\" is not a number; ring points: 24 (the default)",
          "ring radius 0.5 makes no torus (below 2 the tube overlaps itself)"}},
        // An empty field is the end-of-input key: that question keeps its default, the next
        // reads on.
        {{"", "7", "abc"},
         24,
         7,
         5.0,
         {"no answer; tube points: 24 (the default)",
          "\"abc\" is not a number; ring radius: 5 (the default)"}},
        // The console's notices of answers that make no torus, after those of refused answers.
        {{"2", "4", "x"},
         2,
         4,
         5.0,
         {"\"x\" is not a number; ring radius: 5 (the default)",
          "2 tube points make no tube (a torus needs 3 or more)"}},
        {{"1", "3", "2"}, 1, 3, 2.0, {"1 tube point makes no tube (a torus needs 3 or more)"}},
        {{"9", "9", "1e15"}, 9, 9, 1e15, {}},
        // Read as other values than typed, as the console tells; at the edges of the range,
        // none.
        {{"4294967300", "-2147483649", "-1e400"},
         4,
         2147483647,
         -std::numeric_limits<double>::infinity(),
         {"\"4294967300\" is past 32 bits and wraps around; tube points: 4",
          "\"-2147483649\" is past 32 bits and wraps around; ring points: 2,147,483,647",
          "\"-1e400\" is too large and reads as infinity; ring radius: -inf",
          "ring radius -inf makes no torus (below 2 the tube overlaps itself)"}},
        {{"+002147483647", "-2147483648", "1.7976931348623157e308"},
         2147483647,
         -2147483648,
         1.7976931348623157e308,
         {"-2,147,483,648 ring points make no ring (a torus needs 3 or more)"}},
        {{"-0", "0000", "1e308"},
         0,
         0,
         1e308,
         {"0 tube points make no tube (a torus needs 3 or more)",
          "0 ring points make no ring (a torus needs 3 or more)"}},
        // An answer longer than the reader's buffer.
        {{"9", "9", std::string(100'000, '0') + "2.5"}, 9, 9, 2.5, {}},
    };
    for (const FieldsCase& c : cases) {
        const Reading reading = readFields(c.fields[0], c.fields[1], c.fields[2]);
        const std::string shown =
            c.fields[0] + " | " + c.fields[1] + " | " + c.fields[2].substr(0, 20);
        EXPECT_EQ(c.tube, reading.params.tubeSegments) << shown;
        EXPECT_EQ(c.ring, reading.params.ringSegments) << shown;
        EXPECT_EQ(c.radius, reading.params.ringRadius) << shown;
        EXPECT_EQ(c.notices, reading.notices) << shown;
    }
}

// Beside each field, how its text was read where not by its own question alone.
TEST(Session, MarksTheFieldsReadElsewhere)
{
    struct Case {
        std::string fields[3];
        std::array<std::string, 3> marks;
    };
    const Case cases[] = {
        {{"24", "24", "5"}, {"", "", ""}},
        {{"4 4 2", "6", "3"},
         {"also read for the ring points and the ring radius",
          "not read; its question took \"4\" from the tube points field",
          "not read; its question took \"2\" from the tube points field"}},
        {{"1.5", "6", "3"},
         {"also read for the ring points and the ring radius",
          "not read; its question stopped at \".5\" in the tube points field",
          "not read; its question took \".5\" from the tube points field"}},
        // A line break in a field: its second line answers the next question.
        {{"12\n34", "24", "3"},
         {"also read for the ring points",
          "read for the ring radius; its question took \"34\" from the tube points field",
          "not read; its question took \"24\" from the ring points field"}},
        // White space alone is skipped, as Enter alone is at the console.
        {{"  ", "7", "x"},
         {"only white space, skipped; its question took \"7\" from the ring points field",
          "read for the tube points; its question stopped at \"x\" in the ring radius field",
          "also read for the ring points"}},
        // An empty field ends its question's read; the notices tell of it.
        {{"", "7", ""}, {"", "", ""}},
        {{"abc", "6", "2"},
         {"also read for the ring points and the ring radius",
          "not read; its question stopped at \"abc\" in the tube points field",
          "not read; its question stopped at \"abc\" in the tube points field"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.marks, readFields(c.fields[0], c.fields[1], c.fields[2]).marks)
            << c.fields[0] << " | " << c.fields[1] << " | " << c.fields[2];
}

TEST(Session, DescribesWhatWillBeWritten)
{
    EXPECT_EQ("24 \xC3\x97 24 points, ring radius 5 \xE2\x80\x94 2,228 bytes",
              describe(readFields("24", "24", "5").params, 2228));
    EXPECT_EQ("-5 \xC3\x97 1,000,000 points, ring radius 1e+15 \xE2\x80\x94 1,000,000 bytes",
              describe(readFields("-5", "1000000", "1e15").params, 1'000'000));
    // A bound in megabytes, to a tenth.
    EXPECT_EQ("24 \xC3\x97 24 points, ring radius 5 \xE2\x80\x94 up to 52,510.2 MB",
              describe(readFields("24", "24", "5").params, 52'510'249'999, true));
    EXPECT_EQ("up to 3 MB", sizeText(2'950'000, true));
    EXPECT_EQ("up to 0 MB", sizeText(49'999, true));
    EXPECT_EQ("2,000,000 \xC3\x97 -3, radius 0.5", answersText({2'000'000, -3, 0.5}));
}

#if defined(TORUSDATA) && defined(TORUS2WRL)
int appendTo(void* context, const char* data, std::size_t size)
{
    static_cast<std::string*>(context)->append(data, size);
    return 0;
}

struct ProgramCase {
    const char* name;
    const char* fields[3];
    bool scene;
};

void PrintTo(const ProgramCase& c, std::ostream* out)
{
    *out << c.fields[0] << " | " << c.fields[1] << " | " << c.fields[2];
}

class SameBytesAsThePrograms : public InFreshFolder,
                               public ::testing::WithParamInterface<ProgramCase> {
protected:
    // What the programs make of the fields as three lines of standard input.
    void runPrograms(const ProgramCase& c)
    {
        std::ofstream(dir / "answers", std::ios::binary) << c.fields[0] << '\n'
                                                         << c.fields[1] << '\n'
                                                         << c.fields[2] << '\n';
        const auto run = [&](const char* command) {
            std::string line = "cd '";
            line.append(dir.string()).append("' && ").append(command);
            return std::system(line.c_str());
        };
        ASSERT_EQ(0, run(TORUSDATA " < answers > /dev/null"));
        if (c.scene)
            run(TORUS2WRL " 2>/dev/null");  // refuses a file with an infinite radius
    }
};

TEST_P(SameBytesAsThePrograms, DataAndScene)
{
    const ProgramCase& c = GetParam();
    runPrograms(c);
    const Reading reading = readFields(c.fields[0], c.fields[1], c.fields[2]);
    std::string data;
    ASSERT_EQ(0, writeData(reading.params, appendTo, &data));
    EXPECT_TRUE(data == slurp(dir / "torusdata.txt")) << "the data file differs";
    EXPECT_LE(data.size(), reading.bound);
    // An upper bound, but a close one (every line at the longest a list's can be: 18% over
    // for the largest radius, whose numbers' widths vary most), lest the page refuse a file.
    EXPECT_LE(reading.bound, data.size() + data.size() / 4 + 64);
    if (!c.scene)
        return;
    std::string scene, message;
    const int status = writeSceneOf(reading.params, appendTo, &scene, message);
    if (std::filesystem::exists(dir / "torus.wrl")) {
        ASSERT_EQ(0, status) << message;
        EXPECT_TRUE(scene == slurp(dir / "torus.wrl")) << "the scene differs";
    } else {
        EXPECT_EQ(-1, status);
        EXPECT_EQ("torusdata.txt:9: 'inf' is not a number", message);
    }
}

const ProgramCase programCases[] = {
    {"Defaults", {"24", "24", "5"}, true},
    {"FullWidthDigit", {"\xEF\xBC\x98", "24", "5"}, true},
    {"Letters", {"abc", "abc", "abc"}, true},
    {"Negative", {"-5", "-5", "-5"}, true},
    {"Exponent", {"1e3", "6", "1e3"}, true},
    {"Radius1e15", {"9", "9", "1e15"}, true},
    {"Radius1e300", {"7", "7", "1e300"}, true},
    {"RadiusLargest", {"5", "5", "1.7976931348623157e308"}, true},
    {"InfiniteRadius", {"4", "4", "1e999"}, true},
    // Past 200,000 points the program writes with two threads; the page with one.
    {"TwoThreadSize", {"300000", "300000", "5"}, false},
    {"TwoThreadSizeRadius1e15", {"150000", "150000", "1e15"}, false},
};
INSTANTIATE_TEST_SUITE_P(Answers, SameBytesAsThePrograms, ::testing::ValuesIn(programCases),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

// A sink that cannot hold more fails the file with its error, and the writer stops.
TEST(Session, AFullSinkFailsTheFile)
{
    struct Limited {
        std::size_t room;
        std::size_t calls = 0;
    } limited{100'000};
    const auto sink = [](void* context, const char*, std::size_t size) {
        auto& l = *static_cast<Limited*>(context);
        ++l.calls;
        if (size > l.room)
            return ENOMEM;
        l.room -= size;
        return 0;
    };
    const Reading reading = readFields("1000000", "1000000", "5");
    EXPECT_EQ(ENOMEM, writeData(reading.params, sink, &limited));
    EXPECT_EQ(1u, limited.calls);
}

}  // namespace
