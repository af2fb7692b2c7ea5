/*
 * Checks that controls in a name become visible, that long text is cut by code points, and that
 * isolation encloses each part separately. The expected strings spell out the invisible characters
 * as escapes, so a difference can be seen in the source.
 */
#include "text/isolated_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pivra {
namespace {

TEST(VisibleText, ShowsControlsAndCutsLongText) {
    struct Case {
        const char* name;
        std::string in;
        std::size_t limit;
        std::string out;
    };
    // The literals are split after \x7F and \xFF because a following d or b would be read as
    // another hex digit. The control case passes its length, 12 bytes with two for U+0085, since
    // the zero byte inside would otherwise end the string.
    const Case cases[] = {
        {"plain", "Notes", 120, "Notes"},
        {"umlauts and emoji stay", "Café \xF0\x9F\x98\x80 Ö", 120, "Café \xF0\x9F\x98\x80 Ö"},
        {"right-to-left override", "gnp.\u202Eexe", 120, "gnp.\uFFFDexe"},
        {"every embedding and isolate",
         "a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h\u2068i\u2069j", 120,
         "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf\uFFFDg\uFFFDh\uFFFDi\uFFFDj"},
        {"C0, DEL and C1 controls",
         std::string("a\nb\tc\x7F"
                     "d\u0085e\0f",
                     12),
         120, "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf"},
        {"invalid UTF-8",
         "a\xFF"
         "b\xC3",
         120, "a\uFFFDb\uFFFD"},
        {"cut with an ellipsis", "abcdefgh", 5, "abcde\u2026"},
        {"exactly at the limit", "abcde", 5, "abcde"},
        {"cut counts code points, not bytes", "ÄÖÜäöü", 3, "ÄÖÜ\u2026"},
        {"astral characters count once", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81x", 2,
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\u2026"},
        {"empty", "", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VisibleText(c.in, c.limit), c.out);
    }
}

TEST(IsolatedText, WrapsEachBundlePartSoNothingAfterItIsReordered) {
    EXPECT_EQ(IsolatedText("Notes"), "\u2068Notes\u2069");
    EXPECT_EQ(IsolatedText(""), "");
    // The override cannot reach the version: it is shown, and the name is closed off.
    EXPECT_EQ(IsolatedAppLabel("gnp.\u202Eexe", "2.0"),
              "\u2068gnp.\uFFFDexe\u2069 (\u20682.0\u2069)");
    EXPECT_EQ(IsolatedAppLabel("Notes", ""), "\u2068Notes\u2069");
    // A name that tries to close the isolate early cannot.
    EXPECT_EQ(IsolatedText("\u2069\u202E1.0"), "\u2068\uFFFD\uFFFD1.0\u2069");
    // Of 300 characters 120 remain, and the ellipsis stands inside the isolate.
    const std::string longName(300, 'x');
    const std::string shown = IsolatedText(longName);
    EXPECT_EQ(shown, "\u2068" + std::string(kShownTextLimit, 'x') + "\u2026\u2069");
}

}  // namespace
}  // namespace pivra
