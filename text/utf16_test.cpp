#include "text/utf16.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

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
    EXPECT_EQ(AsciiLower("@AZ[`az{"), "@az[`az{");
}

// The simple lower-case mapping of Unicode, the same whatever locale the process runs in.
TEST(Utf16Test, LowerUnitFollowsUnicodeWhateverTheLocale) {
    const struct {
        char16_t unit;
        char16_t lower;
    } cases[] = {
        {u'A', u'a'},         {u'I', u'i'},         {u'z', u'z'},
        {0x01C4, 0x01C6},     {0x01C5, 0x01C6},     {0x01C6, 0x01C6},  // DŽ, Dž, dž
        {0x0531, 0x0561},     {0x10A0, 0x2D00},     {0xFF21, 0xFF41},  // Armenian, Georgian, fullwidth
        {0x2126, 0x03C9},     {0x212A, u'k'},       {0x212B, 0x00E5},  // Ohm, Kelvin, Angstrom signs
        {0x0130, u'i'},       {0x0131, 0x0131},     {0x00DF, 0x00DF},  // dotted I, dotless i, sharp s
        {0x1E9E, 0x00DF},     {0x03A3, 0x03C3},     {0x03C2, 0x03C2},  // capital sharp s, sigmas
        {0x0178, 0x00FF},     {0x0100, 0x0101},     {0x0101, 0x0101},
        {0x00D8, 0x00F8},     {0x00DE, 0x00FE},     {0x012E, 0x012F},  // first and last of a range
        {0x00D7, 0x00D7},     {0x24B6, 0x24D0},     {0xA7C0, 0xA7C1},  // ×, circled A, Unicode 14
        {0xD800, 0xD800},     {0xDBFF, 0xDBFF},     {0xDC00, 0xDC00},  // surrogate units
        {0xDFFF, 0xDFFF},     {0xFFFF, 0xFFFF},     {0x4E00, 0x4E00},
    };
    const std::string old = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8", "tr_TR.UTF-8", "de_DE.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) continue;  // not installed here
        for (const auto& c : cases) {
            EXPECT_EQ(static_cast<int>(LowerUnit(c.unit)), static_cast<int>(c.lower))
                << std::hex << static_cast<int>(c.unit) << " under " << locale;
        }
    }
    std::setlocale(LC_ALL, old.c_str());

    // No unit lower-cases to one that lower-cases again, and no surrogate unit moves.
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const char16_t once = LowerUnit(static_cast<char16_t>(u));
        ASSERT_EQ(LowerUnit(once), once) << std::hex << static_cast<int>(u);
        if (u >= 0xD800 && u <= 0xDFFF) {
            ASSERT_EQ(once, u) << std::hex << static_cast<int>(u);
        }
    }
    EXPECT_EQ(LowerText("\u0531\u0532 \u10A0 \uFF21\uFF22 \u01C4"),
              "\u0561\u0562 \u2D00 \uFF41\uFF42 \u01C6");
    EXPECT_EQ(CompareFolded(u"\u01C4ungla", u"\u01C5ungla"), 0);
    EXPECT_EQ(CompareFolded(u"\u2126", u"\u03C9"), 0);
}

}  // namespace
}  // namespace pivra
