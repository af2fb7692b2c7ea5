#include "text/utf16.h"

#include <gtest/gtest.h>

namespace pivra {
namespace {

TEST(Utf16Test, CountsCodeUnits) {
    EXPECT_EQ(Utf16Length(" Scan All Apps "), 15u);
    EXPECT_EQ(Utf16Length("Dateigröße"), 10u);
    EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80"), 2u);  // an emoji takes a surrogate pair
    EXPECT_EQ(ToUtf16("a\xF0\x9F\x98\x80").size(), 3u);
    EXPECT_EQ(ToUtf8(ToUtf16("Café \xF0\x9F\x98\x80")), "Café \xF0\x9F\x98\x80");
}

TEST(Utf16Test, InvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC3", r},                              // truncated sequence
        {"\xC0\xAF", r + r},                      // overlong
        {"\xED\xA0\x80", r + r + r},              // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},      // above U+10FFFF
        {r, r},                                   // a real U+FFFD stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SanitizeUtf8(c.in), c.out);
        EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out);
    }
}

TEST(Utf16Test, FoldedComparison) {
    EXPECT_EQ(CompareFolded(u"Zoom", u"zoom"), 0);
    EXPECT_LT(CompareFolded(u"abc", u"abd"), 0);
    EXPECT_LT(CompareFolded(u"ab", u"abc"), 0);
    EXPECT_GT(CompareFolded(u"Unknown", u"2025-01-01 00:00:00"), 0);
    EXPECT_EQ(CompareFolded(u"ÄRGER", u"ärger"), 0);
    EXPECT_EQ(LowerText("MAIL Ölkännchen ΑΒΓ Д"), "mail ölkännchen αβγ д");
    EXPECT_EQ(AsciiLower("ÄB"), "Äb");
}

}  // namespace
}  // namespace pivra
