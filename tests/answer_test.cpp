#include "answer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string rest(Input& in)
{
    std::string text;
    for (int c; (c = in.get()) >= 0;)
        text += char(c);
    return text;
}

struct IntCase {
    std::string input;
    std::optional<std::int32_t> value;
    std::string rest;
};

TEST(ReadInt32, Cases)
{
    const IntCase cases[] = {
        {"4", 4, ""},
        {" \t\n\v\f\r42\n", 42, "\n"},
        {"+7 8", 7, " 8"},
        {"-7", -7, ""},
        {"007", 7, ""},
        {"2147483647", 2147483647, ""},
        {"2147483648", -2147483647 - 1, ""},
        {"4294967296", 0, ""},
        {"4294967300", 4, ""},
        {"-2147483649", 2147483647, ""},
        {"99999999999999999999", 1661992959, ""},
        {"4.5\n", 4, ".5\n"},
        {"0x10", 0, "x10"},
        {"abc", std::nullopt, "abc"},
        {"-x", std::nullopt, "x"},
        {"+", std::nullopt, ""},
        {"- 4", std::nullopt, " 4"},
        {"", std::nullopt, ""},
        {" \n ", std::nullopt, ""},
        {"\x82\x53", std::nullopt, "\x82\x53"},          // a full-width digit
        {"\x81\x40\x34", std::nullopt, "\x81\x40\x34"},  // 4 after a full-width space
    };
    for (const IntCase& c : cases) {
        Input in(c.input);
        EXPECT_EQ(c.value, readInt32(in)) << '"' << c.input << '"';
        EXPECT_EQ(c.rest, rest(in)) << '"' << c.input << '"';
    }
}

struct DoubleCase {
    std::string input;
    std::optional<double> value;
    std::string rest;
};

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ReadDouble, Cases)
{
    const DoubleCase cases[] = {
        {"2", 2.0, ""},
        {"5.", 5.0, ""},
        {".5", 0.5, ""},
        {"2.0625\n", 2.0625, "\n"},
        {"  +1.5e3", 1500.0, ""},
        {"-0.25E-2", -0.0025, ""},
        {"-0.0", -0.0, ""},  // compared bit for bit, so the sign counts
        {"1e", 1.0, ""},
        {"1e+", 1.0, ""},
        {"1ex", 1.0, "x"},
        {"1e-x", 1.0, "x"},
        {"1.e2", 100.0, ""},
        {"1.2.3", 1.2, ".3"},
        {"0.1", 0.1, ""},
        {"0x1p3", 0.0, "x1p3"},
        {"1e400", inf, ""},
        {"-1e400", -inf, ""},
        {"1e-400", 0.0, ""},
        {"1e99999999999999999999", inf, ""},
        {"1.7976931348623157e308", std::numeric_limits<double>::max(), ""},
        {"1.7976931348623159e308", inf, ""},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min(), ""},
        {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min(), ""},
        {"2.4703282292062327e-324", 0.0, ""},
        {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022, ""},
        {"inf", std::nullopt, "inf"},
        {"nan", std::nullopt, "nan"},
        {"-inf", std::nullopt, "inf"},
        {".", std::nullopt, ""},
        {".x", std::nullopt, "x"},
        {"-.e1", std::nullopt, "e1"},
        {"e5", std::nullopt, "e5"},
        {"", std::nullopt, ""},
        {"\x82\x51", std::nullopt, "\x82\x51"},
    };
    for (const DoubleCase& c : cases) {
        Input in(c.input);
        const std::optional<double> value = readDouble(in);
        ASSERT_EQ(c.value.has_value(), value.has_value()) << '"' << c.input << '"';
        if (value) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*c.value), std::bit_cast<std::uint64_t>(*value))
                << '"' << c.input << "\" read as " << std::hexfloat << *value;
        }
        EXPECT_EQ(c.rest, rest(in)) << '"' << c.input << '"';
    }
}

double readWhole(const std::string& text)
{
    Input in(text);
    const std::optional<double> value = readDouble(in);
    EXPECT_TRUE(value.has_value());
    EXPECT_EQ("", rest(in));
    return value.value_or(std::nan(""));
}

TEST(ReadDouble, LongAnswersStayExact)
{
    const std::string zeros(1'000'000, '0');
    // 1 + 2^-53, the midpoint between 1 and the next double: a tie, to even.
    const std::string midpoint = "1.00000000000000011102230246251565404236316680908203125";
    EXPECT_EQ(1.0, readWhole(midpoint + zeros));
    EXPECT_EQ(std::nextafter(1.0, 2.0), readWhole(midpoint + zeros + "1"));
    EXPECT_EQ(1.0, readWhole("0." + zeros + "1e1000001"));
    EXPECT_EQ(1.0, readWhole("1" + zeros + "e-1000000"));
    EXPECT_EQ(inf, readWhole(std::string(400, '9')));
    EXPECT_EQ(0.0, readWhole("0." + zeros + zeros + "1"));
    EXPECT_EQ(2.5, readWhole(zeros + "2.5"));
}

TEST(ReadDouble, DecimalToDoubleVectors)
{
    std::ifstream file(TEST_DATA_DIR "/decimal-to-double.txt");
    ASSERT_TRUE(file) << TEST_DATA_DIR "/decimal-to-double.txt";
    int count = 0;
    for (std::string bits, text; file >> bits >> text; ++count) {
        Input in(text);
        const std::optional<double> value = readDouble(in);
        ASSERT_TRUE(value.has_value()) << text;
        EXPECT_EQ(std::stoull(bits, nullptr, 16), std::bit_cast<std::uint64_t>(*value)) << text;
        EXPECT_EQ("", rest(in)) << text;
    }
    EXPECT_GT(count, 10'000);
}

TEST(Input, ThreeAnswersInARow)
{
    Input in("4.5\n");
    EXPECT_EQ(4, readInt32(in));
    EXPECT_EQ(std::nullopt, readInt32(in));
    EXPECT_EQ(0.5, readDouble(in));
}

// Hands out its chunks one per call, each empty chunk an end of input.
struct Chunks {
    std::vector<std::string> parts;
    std::size_t next = 0;
    static std::size_t read(void* self, unsigned char* buffer, std::size_t capacity)
    {
        auto& chunks = *static_cast<Chunks*>(self);
        if (chunks.next == chunks.parts.size())
            return 0;
        const std::string& part = chunks.parts[chunks.next++];
        const std::size_t n = std::min(part.size(), capacity);
        std::memcpy(buffer, part.data(), n);
        return n;
    }
};

TEST(Input, EndOfInputIsFinalUnlessResumed)
{
    Chunks chunks{{"12", "", "34 ", "", "5"}};
    Input in(Chunks::read, &chunks);
    EXPECT_EQ(12, readInt32(in));
    EXPECT_EQ(std::nullopt, readInt32(in));
    EXPECT_EQ(std::nullopt, readInt32(in)) << "an end stays until resumed";
    in.resume();
    EXPECT_EQ(34, readInt32(in));
    EXPECT_EQ(std::nullopt, readInt32(in));
    in.resume();
    EXPECT_EQ(5.0, readDouble(in));
}

// What a person is shown of a refused answer: what the read took after white space, and the
// rest of that word; nothing at all where nothing was read yet or the input ended.
TEST(Input, WhatAReadStoppedAt)
{
    Chunks nothing{{""}};
    Input empty(Chunks::read, &nothing);
    EXPECT_EQ("", empty.since(0));
    EXPECT_EQ("", empty.nextWord());
    EXPECT_EQ(std::nullopt, readInt32(empty));
    EXPECT_EQ("", empty.since(0));
    EXPECT_EQ("", empty.nextWord());

    Chunks chunks{{" 4,4 -x\n", "5"}};
    Input in(Chunks::read, &chunks);
    std::uint64_t mark = in.consumed();
    EXPECT_EQ(4, readInt32(in));
    EXPECT_EQ(" 4", in.since(mark));
    EXPECT_EQ(",4", in.nextWord());
    EXPECT_EQ(1u, in.fills());
    in.get();  // past the comma
    mark = in.consumed();
    EXPECT_EQ(4, readInt32(in));
    mark = in.consumed();
    EXPECT_EQ(std::nullopt, readInt32(in));
    EXPECT_EQ(" -", in.since(mark));  // the sign is taken
    EXPECT_EQ("x", in.nextWord());
}

TEST(Input, AnswerSplitAcrossReads)
{
    Chunks chunks{{"  1", "23", ".2", "5e", "1 x"}};
    Input in(Chunks::read, &chunks);
    EXPECT_EQ(1232.5, readDouble(in));
    EXPECT_EQ(" x", rest(in));
}

}  // namespace
