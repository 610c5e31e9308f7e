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

TEST(ShiftJis, RefusesWhatIsNotInItsTable)
{
    EXPECT_EQ(std::nullopt, decodeShiftJis("\x83\x66"));        // デ, not a question's
    EXPECT_EQ(std::nullopt, decodeShiftJis("\x8A"));            // a lead byte alone
    EXPECT_EQ(std::nullopt, decodeShiftJis("ab\x82\xCC\x82"));  // の, then a lead byte alone
    EXPECT_EQ(std::nullopt, decodeShiftJis("\xB1"));            // a half-width katakana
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
