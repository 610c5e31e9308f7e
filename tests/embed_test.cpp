// A page embed.mjs built from a template and a file that hold NUL bytes: every byte of them
// is in its parts, none cut short. (The template's bytes, by hand: "a\0b", blank, "c",
// blank, "<", the file, ">", blank, "\0end\n"; the file's "x\0y".)
#include "viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace std::literals;

namespace {

std::string joined(std::span<const std::string_view> pieces)
{
    std::string text;
    for (const std::string_view piece : pieces)
        text += piece;
    return text;
}

TEST(Embed, NulBytesAreText)
{
    EXPECT_TRUE(viewer::available);
    EXPECT_EQ("a\0b"s, joined(viewer::pageParts[0]));
    EXPECT_EQ("c"s, joined(viewer::pageParts[1]));
    EXPECT_EQ("<x\0y>"s, joined(viewer::pageParts[2]));
    EXPECT_EQ("\0end\n"s, joined(viewer::pageParts[3]));
}

}  // namespace
