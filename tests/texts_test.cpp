// The questions' Shift_JIS bytes decoded by the program's own table, against the characters
// as the compiler encodes them from this file (checked with Python's shift_jis codec:
// b'...'.decode('shift_jis') gives the same code points).
#include "texts.h"

#include <gtest/gtest.h>

namespace {

TEST(ShiftJis, QuestionsDecodeToTheirCharacters)
{
    EXPECT_EQ(U"管の近似（４以上）？ ", decodeShiftJis(tubePrompt));
    EXPECT_EQ(U"環の近似（４以上）？ ", decodeShiftJis(ringPrompt));
    EXPECT_EQ(U"環の半径（２以上）？ ", decodeShiftJis(radiusPrompt));
    EXPECT_EQ(U"", decodeShiftJis(""));
    EXPECT_EQ(U"x 7\r\n", decodeShiftJis("x 7\r\n"));
}

// The help and the page say in English what the prompts advise.
TEST(ShiftJis, QuestionsAdviseTheNamedLeast)
{
    const auto advises = [](std::string_view prompt, int least) {
        const std::u32string said = {U'（', char32_t(U'０' + least), U'以', U'上', U'）'};
        return decodeShiftJis(prompt).value_or(U"").find(said) != std::u32string::npos;
    };
    EXPECT_TRUE(advises(tubePrompt, advisedPoints));
    EXPECT_TRUE(advises(ringPrompt, advisedPoints));
    EXPECT_TRUE(advises(radiusPrompt, advisedRadius));
}

TEST(ShiftJis, RefusesWhatIsNotInItsTable)
{
    EXPECT_EQ(std::nullopt, decodeShiftJis("\x83\x66"));        // デ, not a question's
    EXPECT_EQ(std::nullopt, decodeShiftJis("\x8A"));            // a lead byte alone
    EXPECT_EQ(std::nullopt, decodeShiftJis("ab\x82\xCC\x82"));  // の, then a lead byte alone
    EXPECT_EQ(std::nullopt, decodeShiftJis("\xB1"));            // a half-width katakana
}

// EUC-JP as Python's euc_jp codec encodes the characters ('管'.encode('euc_jp') is
// b'\xb4\xc9'); the prompts as a whole are checked against prompts.eucjp at a terminal.
TEST(EucJp, ConvertsTheTablesCharacters)
{
    EXPECT_EQ("\xB4\xC9\xA4\xCE\xB6\xE1\xBB\xF7\xA1\xCA\xA3\xB4\xB0\xCA\xBE\xE5\xA1\xCB\xA1\xA9 ",
              toEucJp(tubePrompt));
    EXPECT_EQ("\xB4\xC4\xC8\xBE\xB7\xC2\xA3\xB2", toEucJp("\x8A\xC2\x94\xBC\x8C\x61\x82\x51"));
    EXPECT_EQ("x 7\r\n", toEucJp("x 7\r\n"));
    EXPECT_EQ(std::nullopt, toEucJp("\x83\x66"));  // not in the table
    EXPECT_EQ(std::nullopt, toEucJp("\x8A"));
}

TEST(Unicode, EncodesAsTheCompilerDoes)
{
    const std::u32string text = U"管の近似（４以上）？ x\u00E9\U0001F600";
    EXPECT_EQ(reinterpret_cast<const char*>(u8"管の近似（４以上）？ x\u00E9\U0001F600"),
              toUtf8(text));
    EXPECT_EQ(u"管の近似（４以上）？ x\u00E9\U0001F600", toUtf16(text));
    EXPECT_EQ("\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80",
              toUtf8(U"\x7F\x80\x7FF\x800\xFFFF\x10000"));
}

}  // namespace
