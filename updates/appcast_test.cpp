/*
 * Feeds made from small text builders go through the parser, and the version, the shown text or
 * the exact reason is compared. One table covers the choice of item, the encodings and the
 * refusals; separate tests cover sizes too large to write out. The builders work on text in UTF-8,
 * and the encoding cases then change either the declared name or the bytes, so that each can agree
 * or disagree with the other. Nothing is fetched: the addresses inside the feeds are only text.
 */
#include "updates/appcast.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bundle_builder.h"
#include "text/utf16.h"

namespace pivra {
namespace {

std::string Feed(const std::string& items, const std::string& prefix = "sparkle") {
    // This first line is 39 bytes long with its line break, and other code here cuts it off by
    // that number to put another declaration in its place. If its length changes, each substr(39)
    // has to change with it.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:" +
           prefix +
           "=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n<channel><title>T</"
           "title>\n" +
           items + "</channel></rss>\n";
}

std::string Item(const std::string& version, const std::string& shortVersion = "",
                 const std::string& extra = "") {
    // The attributes always use the prefix "sparkle", so these items fit a feed that binds that
    // prefix. `extra` goes in front of the enclosure as children of the item, which is where the
    // channel and system limits are read.
    std::string enclosure =
        "<enclosure url=\"https://example.com/a.zip\" sparkle:version=\"" + version + "\"";
    // Left out when empty, not written as a blank attribute, so the case for a missing short
    // version really lacks it.
    if (!shortVersion.empty()) enclosure += " sparkle:shortVersionString=\"" + shortVersion + "\"";
    return "<item><title>v</title>" + extra + enclosure +
           " length=\"1\" type=\"application/octet-stream\"/></item>\n";
}

// The UTF-8 text as UTF-16 bytes, little- or big-endian, with or without a byte-order mark.
std::string Utf16(const std::string& utf8, bool bigEndian, bool mark) {
    std::u16string units = ToUtf16(utf8);
    // Added as an ordinary unit, so the loop gives it the same byte order as the text: FF FE for
    // little-endian, FE FF for big-endian. Without it the feed begins 3C 00 or 00 3C, and the
    // parser has to recognise that pattern.
    if (mark) units.insert(units.begin(), u'\uFEFF');
    std::string out;
    for (const char16_t u : units) {
        // Each unit is split into two bytes: "<" is 003C, so hi is 00 and lo is 3C. Units of a
        // surrogate pair need no special care, as each is written by itself in order.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// A feed declaring `encoding`, its bytes as given (not converted).
std::string Declared(const std::string& encoding, const std::string& items) {
    // Takes the finished feed, drops its 39-byte first line and puts the new declaration in front.
    // Only the name changes, so a case can declare ISO-8859-1 and hold the single byte E9, or
    // declare utf-8 and hold that same byte as an error.
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>" + Feed(items).substr(39);
}

// One row of the table. For a failing feed `version` holds the expected reason and `shown` is not
// looked at.
struct FeedCase {
    const char* name;
    std::string feed;
    // Passed on as the system version; empty means unknown, which leaves minimum and maximum
    // unapplied.
    std::string system;
    bool ok;
    const char* version;  // compared, or the error when !ok
    const char* shown;
};

// The rows run from feeds with a usable item, through feeds that offer nothing and the encodings,
// to the failures. Offering nothing is a success with both texts empty, which differs from a feed
// whose items all need another system release: that one is an error. The rows with entities stand
// in several encodings because the document type can be judged only after the text has been
// converted.
TEST(ParseAppcast, PicksTheNewestInstallableItem) {
    // The same two items in either order give 130, so position does not decide. A channel element
    // holding only a space counts as no channel. With the system unknown, a minimum of 99.0 and a
    // maximum of 10.9 are both let through. The delta row offers 31 inside sparkle:deltas and must
    // still give 30. In the encoding rows the byte E9 has to come back as C3 A9, and 80 in
    // windows-1252 as E2 82 AC. "x<y" is no fit name to quote, so its reason ends in "?".
    const FeedCase cases[] = {
        {"attribute form", Feed(Item("120", "1.2") + Item("130", "1.3")), "", true, "130", "1.3"},
        {"newest item listed last or first alike", Feed(Item("130", "1.3") + Item("120", "1.2")),
         "", true, "130", "1.3"},
        {"element form",
         Feed("<item><sparkle:version>200</sparkle:version>"
              "<sparkle:shortVersionString>2.0</sparkle:shortVersionString>"
              "<enclosure url=\"https://e.com/x.zip\"/></item>"),
         "", true, "200", "2.0"},
        {"element form without an enclosure (informational)",
         Feed("<item><sparkle:version>7</sparkle:version></item>"), "", true, "7", "7"},
        {"attribute beats element",
         Feed("<item><sparkle:version>1</sparkle:version>"
              "<enclosure url=\"u\" sparkle:version=\"2\"/></item>"),
         "", true, "2", "2"},
        {"no short version shows the version", Feed(Item("1.4")), "", true, "1.4", "1.4"},
        {"named channels are not followed",
         Feed(Item("10", "1.0") + Item("20", "2.0b1", "<sparkle:channel>beta</sparkle:channel>")),
         "", true, "10", "1.0"},
        {"empty channel element is the default channel",
         Feed(Item("20", "2.0", "<sparkle:channel> </sparkle:channel>")), "", true, "20", "2.0"},
        {"minimum system above the Mac's",
         Feed(Item("10", "1.0",
                   "<sparkle:minimumSystemVersion>12.0</sparkle:minimumSystemVersion>") +
              Item("20", "2.0",
                   "<sparkle:minimumSystemVersion>15.0</sparkle:minimumSystemVersion>")),
         "14.6", true, "10", "1.0"},
        {"minimum system equal to the Mac's",
         Feed(Item("20", "2.0",
                   "<sparkle:minimumSystemVersion>14.6</sparkle:minimumSystemVersion>")),
         "14.6", true, "20", "2.0"},
        {"maximum system below the Mac's",
         Feed(Item("10", "1.0") +
              Item("20", "2.0",
                   "<sparkle:maximumSystemVersion>13.9</sparkle:maximumSystemVersion>")),
         "14.0", true, "10", "1.0"},
        {"unknown system: no minimum applies",
         Feed(Item("10", "1.0") +
              Item("20", "2.0",
                   "<sparkle:minimumSystemVersion>99.0</sparkle:minimumSystemVersion>")),
         "", true, "20", "2.0"},
        {"unknown system: no maximum applies",
         Feed(Item("20", "2.0",
                   "<sparkle:maximumSystemVersion>10.9</sparkle:maximumSystemVersion>")),
         "", true, "20", "2.0"},
        {"unknown system: today's minimums apply",
         Feed(Item("20", "2.0",
                   "<sparkle:minimumSystemVersion>11.0</sparkle:minimumSystemVersion>")),
         "", true, "20", "2.0"},
        {"windows enclosures are skipped",
         Feed("<item><enclosure url=\"w\" sparkle:os=\"windows\" sparkle:version=\"9\"/>"
              "<enclosure url=\"m\" sparkle:os=\"macos\" sparkle:version=\"8\"/></item>" +
              Item("5")),
         "", true, "8", "8"},
        {"an item only for windows does not count",
         Feed("<item><enclosure url=\"w\" sparkle:os=\"windows\" sparkle:version=\"9\"/></item>" +
              Item("5")),
         "", true, "5", "5"},
        {"delta enclosures never count",
         Feed("<item><enclosure url=\"f\" sparkle:version=\"30\" "
              "sparkle:shortVersionString=\"3.0\"/>"
              "<sparkle:deltas><enclosure url=\"d\" sparkle:version=\"31\" "
              "sparkle:deltaFrom=\"29\"/>"
              "</sparkle:deltas></item>"),
         "", true, "30", "3.0"},
        {"items without a version are passed over",
         Feed("<item><title>x</title></item>" + Item("4")), "", true, "4", "4"},
        {"another prefix bound to the namespace",
         "<rss xmlns:sp=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
         "<item><enclosure url=\"u\" sp:version=\"12\" sp:shortVersionString=\"1.2\"/></item>"
         "</channel></rss>",
         "", true, "12", "1.2"},
        {"white space around values", Feed(Item(" 5 ", " 0.5 ")), "", true, "5", "0.5"},
        {"byte-order mark", "\xEF\xBB\xBF" + Feed(Item("3")), "", true, "3", "3"},
        {"predefined entities and character references", Feed(Item("1&#46;5", "1.5 &amp; more")),
         "", true, "1.5", "1.5 & more"},
        // Nothing offered to this app: as new as it can be, not a failure.
        {"only a beta channel", Feed(Item("2", "", "<sparkle:channel>beta</sparkle:channel>")), "",
         true, "", ""},
        {"only other systems",
         Feed("<item><enclosure url=\"w\" sparkle:os=\"windows\" sparkle:version=\"9\"/></item>"),
         "", true, "", ""},
        // Encodings.
        {"ISO-8859-1 by declaration", Declared("ISO-8859-1", Item("5", "5 \xE9t\xE9")), "", true,
         "5", "5 \xC3\xA9t\xC3\xA9"},
        {"latin1 by declaration", Declared("latin1", Item("5", "\xFC")), "", true, "5",
         "\xC3\xBC"},
        {"windows-1252 by declaration", Declared("windows-1252", Item("5", "5 \x80")), "", true,
         "5", "5 \xE2\x82\xAC"},
        {"UTF-16 little-endian with a byte-order mark",
         Utf16(Declared("UTF-16", Item("6", "6 \xC3\xA9")), false, true), "", true, "6",
         "6 \xC3\xA9"},
        {"UTF-16 big-endian by its declaration alone",
         Utf16(Declared("UTF-16", Item("7", "7")), true, false), "", true, "7", "7"},
        {"UTF-8 declared in capitals", Declared("UTF-8", Item("8", "\xC3\xA9")), "", true, "8",
         "\xC3\xA9"},
        // Failures.
        {"not XML", "<rss><channel><item>", "", false,
         "the feed is not XML: Start-end tags mismatch", ""},
        {"not RSS", "<html><body/></html>", "", false, "the feed is not an RSS channel", ""},
        {"no items", Feed(""), "", false, "the feed has no items", ""},
        {"no versions", Feed("<item><title>1.0</title><enclosure url=\"u\"/></item>"), "", false,
         "no item of the feed has a sparkle:version", ""},
        {"a beta, and a release for a later system",
         Feed(Item("3", "", "<sparkle:channel>beta</sparkle:channel>") +
              Item("2", "", "<sparkle:minimumSystemVersion>15</sparkle:minimumSystemVersion>")),
         "14.0", false, "no item of the feed can be installed on this Mac", ""},
        {"an encoding not read", Declared("Shift_JIS", Item("1")), "", false,
         "the feed's encoding is not supported: Shift_JIS", ""},
        {"an encoding name that is no name", Declared("x<y", Item("1")), "", false,
         "the feed's encoding is not supported: ?", ""},
        {"UTF-8 bytes that are not", Declared("utf-8", Item("1", "\xE9")), "", false,
         "the feed is not valid UTF-8", ""},
        {"entity bomb in UTF-16",
         Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE rss [<!ENTITY a \"aa\">"
               "<!ENTITY b \"&a;&a;\">]><rss><channel><item><enclosure sparkle:version=\"&b;\"/>"
               "</item></channel></rss>",
               false, true),
         "", false, "the feed declares entities or an external DTD", ""},
        {"external entity in ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!DOCTYPE rss [<!ENTITY x SYSTEM "
         "\"file:///etc/passwd\">]><rss><channel><item><enclosure sparkle:version=\"&x;\"/>"
         "</item></channel></rss>",
         "", false, "the feed declares entities or an external DTD", ""},
        {"only for a later system",
         Feed(Item("2", "", "<sparkle:minimumSystemVersion>15</sparkle:minimumSystemVersion>")),
         "14.0", false, "no item of the feed can be installed on this Mac", ""},
        {"over-long version", Feed(Item(std::string(10'000, '1'))), "", false,
         "sparkle:version is longer than 256 characters", ""},
        {"over-long short version", Feed(Item("1", std::string(10'000, 'a'))), "", false,
         "sparkle:shortVersionString is longer than 256 characters", ""},
        {"control character in a version", Feed(Item("1&#1;")), "", false,
         "sparkle:version holds control characters", ""},
        {"invalid UTF-8", Feed(Item("1\xC3\x28")), "", false, "the feed is not valid UTF-8", ""},
        {"overlong UTF-8 encoding of '<'", Feed(Item("1\xC0\xBC")), "", false,
         "the feed is not valid UTF-8", ""},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;\">]><rss><channel><item><enclosure "
         "sparkle:version=\"&c;\"/>"
         "</item></channel></rss>",
         "", false, "the feed declares entities or an external DTD", ""},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<rss><channel><item><enclosure sparkle:version=\"&x;\"/></item></channel></rss>",
         "", false, "the feed declares entities or an external DTD", ""},
        {"external DTD",
         "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"http://127.0.0.1:9/x.dtd\">" +
             Feed(Item("1")).substr(39),
         "", false, "the feed declares entities or an external DTD", ""},
    };
    // The rows are independent, and EXPECT lets the loop go on after a mismatch, so one run
    // reports every row that differs; the name in the message tells which.
    for (const FeedCase& c : cases) {
        const FeedResult r = ParseAppcast(c.feed, {c.system});
        // The reason is printed too, since a feed refused by mistake is explained by it.
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.error;
        if (c.ok) {
            EXPECT_EQ(r.version, c.version) << c.name;
            EXPECT_EQ(r.shown, c.shown) << c.name;
        } else {
            // The exact text shows which check refused the feed, not merely that one did.
            EXPECT_EQ(r.error, c.version) << c.name;
        }
    }
}

TEST(ParseAppcast, RefusesAHundredThousandItems) {
    std::string items;
    // 100,000 items plus rss, channel and title are 100,003 elements, below the limit of 200,000.
    // The feed therefore gets past the count and is parsed, and the limit on items has to stop it
    // at the 10,001st.
    for (int i = 0; i < 100'000; ++i) items += "<item/>";
    const FeedResult r = ParseAppcast(Feed(items));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the feed has more than 10000 items");
}

// Millions of elements are refused before a tree is built for them, in any encoding.
TEST(ParseAppcast, RefusesMillionsOfElementsUnparsed) {
    std::string many;
    // These tags are never closed, so parsing them would end in an XML error. Getting the element
    // limit as the reason shows that the count comes first.
    for (int i = 0; i < 300'000; ++i) many += "<a>";
    // Text alone is no elements.
    const std::string flat = Feed("<item>" + std::string(200'001 * 4, ' ') + "</item>");
    // In the UTF-16 copy a zero byte follows each of these characters, so "<" and "a" are no
    // longer neighbours and a search for the two bytes side by side would count nothing.
    for (const std::string& feed : {Feed(many), Utf16(Feed(many), false, true)}) {
        const FeedResult r = ParseAppcast(feed);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "the feed has more than 200000 elements");
    }
    // The item holds 800,004 spaces, four for each of 200,001 elements. The feed has to pass the
    // count and fail only for want of a version, which shows that length alone does not add up to
    // elements.
    EXPECT_EQ(ParseAppcast(flat).error, "no item of the feed has a sparkle:version");
}

TEST(ParseAppcast, DeepNestingDoesNotExhaustAWorkerStack) {
    // Just under the element cap, so the parser itself walks it.
    std::string deep;
    // 150,000 open tags, each inside the one before, stay under the limit of 200,000. The count
    // lets them through, and the depth reaches the XML parser.
    for (int i = 0; i < 150'000; ++i) deep += "<a>";
    const std::string feed = Feed("<item>" + deep);
    FeedResult r;
    // Set to true beforehand, so the last check holds only if the call really ran and replaced the
    // result with a failure.
    r.ok = true;
    // The lambda writes to `r` by reference, and ASSERT ends the test if the run does not report
    // success, so the result is read only after a completed call.
    ASSERT_TRUE(testing::RunOnWorkerStack([&] { r = ParseAppcast(feed); }));
    // The open tags do not match the closing channel tag, so a refusal is the right outcome; what
    // matters is that the parser returns at all.
    EXPECT_FALSE(r.ok);
}

}  // namespace
}  // namespace pivra
