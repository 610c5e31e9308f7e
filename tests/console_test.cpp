// How the program picks the screen's encoding from a locale, and (Windows) how a console
// line is handed to the reader.
#include "console.h"
#include "console_internal.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalScreen, ShiftJisAndEucJpOnlyWhereNamed)
{
    EXPECT_EQ(Screen::Utf8, terminalScreen("UTF-8"));
    EXPECT_EQ(Screen::Utf8, terminalScreen("ANSI_X3.4-1968"));  // the C locale
    EXPECT_EQ(Screen::Utf8, terminalScreen(""));
    EXPECT_EQ(Screen::Utf8, terminalScreen("ISO-8859-1"));
    EXPECT_EQ(Screen::Utf8, terminalScreen("EUC-KR"));
    EXPECT_EQ(Screen::ShiftJis, terminalScreen("SHIFT_JIS"));
    EXPECT_EQ(Screen::ShiftJis, terminalScreen("sjis"));
    EXPECT_EQ(Screen::ShiftJis, terminalScreen("CP932"));
    EXPECT_EQ(Screen::ShiftJis, terminalScreen("WINDOWS-31J"));
    EXPECT_EQ(Screen::ShiftJis, terminalScreen("SHIFT_JISX0213"));
    EXPECT_EQ(Screen::ShiftJis, terminalScreen("MS_KANJI"));
    EXPECT_EQ(Screen::EucJp, terminalScreen("EUC-JP"));
    EXPECT_EQ(Screen::EucJp, terminalScreen("eucJP"));
    EXPECT_EQ(Screen::EucJp, terminalScreen("ujis"));
    EXPECT_EQ(Screen::EucJp, terminalScreen("EUCJP-MS"));
    EXPECT_EQ(Screen::EucJp, terminalScreen("EUC-JISX0213"));
    EXPECT_EQ(Screen::Utf8, terminalScreen("EUC-TW"));
}

TEST(TerminalScreen, CodesetOfALocaleName)
{
    EXPECT_EQ("SJIS", codesetOfName("ja_JP.SJIS"));
    EXPECT_EQ("eucJP", codesetOfName("ja_JP.eucJP@modifier"));
    EXPECT_EQ("UTF-8", codesetOfName("C.UTF-8"));
    EXPECT_EQ("", codesetOfName("ja_JP"));
    EXPECT_EQ("", codesetOfName("C"));
    EXPECT_EQ("", codesetOfName(""));
}

#ifdef _WIN32
// The bytes as Python's cp932 codec encodes the characters ('８'.encode('cp932') is
// b'\x82W'); a character it cannot encode is '?'.
TEST(ConsoleBytes, CodePage932WithoutLookAlikes)
{
    EXPECT_EQ("24\n", consoleBytes(u"24\r\n"));
    EXPECT_EQ("\x82\x57\n", consoleBytes(u"\uFF18\r\n"));  // full-width 8: no digit
    EXPECT_EQ("?\n", consoleBytes(u"\u00B2\r\n"));         // superscript 2: best fit is '2'
    EXPECT_EQ("caf?", consoleBytes(u"caf\u00E9"));         // best fit is 'e'
    EXPECT_EQ("?", consoleBytes(u"\u00A5"));               // yen: best fit is '\'
    EXPECT_EQ("\x87\x40", consoleBytes(u"\u2460"));        // circled 1, in code page 932
    EXPECT_EQ("a\rb\n", consoleBytes(u"a\rb\r\n"));        // only CR LF is a line end
}

TEST(ConsoleBytes, CtrlZEndsTheRead)
{
    EXPECT_EQ("", consoleBytes(u"\x1A\r\n"));
    EXPECT_EQ("4 4", consoleBytes(u"4 4\x1A"
                                  u"5\r\n"));
    EXPECT_EQ("", consoleBytes(u""));
}
#endif

}  // namespace
