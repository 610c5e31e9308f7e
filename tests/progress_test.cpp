#include "progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = ProgressMeter::Clock;

class Meter : public ::testing::Test {
protected:
    // Everything written to the terminal since the last call.
    std::string drawn()
    {
        std::string text;
        std::fflush(file);
        std::fseek(file, read, SEEK_SET);
        for (int c; (c = std::fgetc(file)) != EOF;)
            text += char(c);
        read = std::ftell(file);
        return text;
    }
    void TearDown() override { std::fclose(file); }

    std::FILE* file = std::tmpfile();
    long read = 0;
    const Clock::time_point start{};
    ProgressMeter meter{file, start};
};

TEST_F(Meter, QuietForHalfASecond)
{
    meter.update(10, 100, 1'000'000, start + 100ms);
    meter.update(50, 100, 5'000'000, start + 499ms);
    meter.finish(start + 600ms);
    EXPECT_EQ("", drawn());
}

TEST_F(Meter, DrawsAtMostTenTimesASecondAndEndsTheLine)
{
    meter.update(25, 100, 2'500'000, start + 500ms);
    EXPECT_EQ("\r25 / 100 points   25 %  2.5 MB  0:02 left", drawn());
    meter.update(30, 100, 3'000'000, start + 550ms);
    EXPECT_EQ("", drawn());
    meter.update(100, 100, 10'000'000, start + 2000ms);
    EXPECT_EQ("\r100 / 100 points  100 %  10.0 MB  0:02 elapsed", drawn());
    meter.finish(start + 2100ms);
    EXPECT_EQ("\r100 / 100 points  100 %  10.0 MB  0:02 elapsed\n", drawn());
}

TEST_F(Meter, ShorterLineBlanksTheRestOfTheLonger)
{
    meter.update(1, 100, 999'999'999, start + 1s);
    const std::string first = drawn();
    meter.update(50, 100, 0, start + 2s);
    const std::string second = drawn();
    EXPECT_EQ(first.size(), second.size()) << first << "|" << second;
    EXPECT_EQ(' ', second.back());
}

}  // namespace
