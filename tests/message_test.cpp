// Text from the input made safe to quote, and grouped numbers. The expected bytes follow
// UTF-8's definition (RFC 3629: shortest forms, no surrogates, nothing past U+10FFFF) and
// the C0 (U+0000-001F), DEL and C1 (U+0080-009F) ranges, worked out by hand.
#include "message.h"

#include "console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(Quotable, ShowsControlsAndInvalidBytesAsQuestionMarks)
{
    EXPECT_EQ("4,4,2", quotable("4,4,2"));
    EXPECT_EQ("?]0;pwned??[2J", quotable("\x1B]0;pwned\a\x1B[2J"));
    EXPECT_EQ("a?b", quotable(std::string("a\0b", 3)));
    EXPECT_EQ("?", quotable("\x7F"));
    EXPECT_EQ("?", quotable("\x9B"));                     // C1 CSI as a raw byte
    EXPECT_EQ("?", quotable("\xC2\x9B"));                 // C1 CSI in UTF-8
    EXPECT_EQ("?", quotable("\xC2\x80"));                 // the first C1 control
    EXPECT_EQ("?", quotable("\xC2\x9F"));                 // the last C1 control
    EXPECT_EQ("\xC2\xA0", quotable("\xC2\xA0"));          // no-break space, the first after C1
    EXPECT_EQ("\xEF\xBC\x98", quotable("\xEF\xBC\x98"));  // full-width 8
    EXPECT_EQ("\xF0\x9F\x98\x80", quotable("\xF0\x9F\x98\x80"));  // U+1F600
    EXPECT_EQ("??", quotable("\xC0\xAF"));                        // '/' overlong
    EXPECT_EQ("???", quotable("\xE0\x80\xAF"));                   // '/' overlong in three
    EXPECT_EQ("????", quotable("\xF0\x80\x80\xAF"));              // '/' overlong in four
    EXPECT_EQ("????", quotable("\xF0\x8F\xBF\xBF"));              // U+FFFF overlong in four
    EXPECT_EQ("???", quotable("\xED\xA0\x80"));                   // a surrogate
    EXPECT_EQ("????", quotable("\xF4\x90\x80\x80"));              // past U+10FFFF
    EXPECT_EQ("??x", quotable("\xE2\x82x"));                      // cut short
    EXPECT_EQ("??", quotable("\xE2\x82"));                        // cut short by the end
    EXPECT_EQ("?", quotable("\x82"));                             // a trail byte alone
    EXPECT_EQ("?W", quotable("\x82\x57"));                        // Shift_JIS, not UTF-8
}

// Valid UTF-8 that a terminal would not show as written: it reorders or splits the line.
TEST(Quotable, ShowsLineBendingCharactersAsQuestionMarks)
{
    EXPECT_EQ("?)tluafed", quotable("\u202E)tluafed"));  // right-to-left override
    EXPECT_EQ("?", quotable("\u202A"));                  // the first embedding
    EXPECT_EQ("?a?", quotable("\u2066a\u2069"));         // an isolate
    EXPECT_EQ("?", quotable("\u061C"));                  // the Arabic letter mark
    EXPECT_EQ("?", quotable("\u200F"));                  // right-to-left mark
    EXPECT_EQ("?", quotable("\u200B"));                  // zero-width space
    EXPECT_EQ("\u200A", quotable("\u200A"));             // hair space, just before
    EXPECT_EQ("?", quotable("\u2060"));                  // word joiner, the first invisible
    EXPECT_EQ("?", quotable("\u206F"));                  // the last of them
    EXPECT_EQ("\u205F", quotable("\u205F"));             // medium mathematical space, before
    EXPECT_EQ("?", quotable("\u2028"));                  // line separator
    EXPECT_EQ("?", quotable("\uFEFF"));                  // byte-order mark
    EXPECT_EQ("\u2027", quotable("\u2027"));             // hyphenation point, just before
    EXPECT_EQ("\u202F", quotable("\u202F"));             // narrow no-break space, just after
    EXPECT_EQ("\u2070", quotable("\u2070"));             // superscript zero, after the range
}

TEST(ShownName, KeepsTheWholeNameButNotItsControls)
{
    const std::string long_(300, 'n');
    EXPECT_EQ(long_, shownName(long_));
    EXPECT_EQ("x?]0;owned??[31mred.wrl", shownName("x\x1B]0;owned\a\x1B[31mred.wrl"));
    EXPECT_EQ("?[2J", shownName("\x1B[2J"));
    EXPECT_EQ("\xE3\x83\x88\xE3\x83\xBC\xE3\x83\xA9\xE3\x82\xB9.wrl",
              shownName("\xE3\x83\x88\xE3\x83\xBC\xE3\x83\xA9\xE3\x82\xB9.wrl"));  // トーラス
}

TEST(Quotable, CutsAfterFortyBytesBetweenCharacters)
{
    const std::string forty(40, 'a');
    EXPECT_EQ(forty, quotable(forty));
    EXPECT_EQ(forty + "...", quotable(forty + "b"));
    EXPECT_EQ(forty + "...", quotable(forty + "\x1B"));
    const std::string thirtyNine(39, 'a');
    EXPECT_EQ(thirtyNine + "\xEF\xBC\x98", quotable(thirtyNine + "\xEF\xBC\x98"));
    EXPECT_EQ(thirtyNine + "\xEF\xBC\x98...", quotable(thirtyNine + "\xEF\xBC\x98" + "b"));
    EXPECT_EQ("ab...", quotable("abc", 2));
    EXPECT_EQ("", quotable(""));
}

TEST(Grouped, PutsACommaBetweenGroupsOfThree)
{
    EXPECT_EQ("0", grouped(0));
    EXPECT_EQ("999", grouped(999));
    EXPECT_EQ("1,000", grouped(1000));
    EXPECT_EQ("2,228", grouped(2228));
    EXPECT_EQ("258,000,164", grouped(258'000'164));
    EXPECT_EQ("-24", grouped(-24));
    EXPECT_EQ("-1,000", grouped(-1000));
    EXPECT_EQ("-2,147,483,648", grouped(std::numeric_limits<std::int32_t>::min()));
    EXPECT_EQ("-9,223,372,036,854,775,808", grouped(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ("9,223,372,036,854,775,807", grouped(std::numeric_limits<std::int64_t>::max()));
}

}  // namespace
