/*
 * Exercises the shape check, the parser and the two printers on property lists put together in
 * memory. Small helpers encode single binary objects, and BinaryList joins them into a file whose
 * objects refer to each other by their index in the vector, which makes cycles, shared references
 * and false counts easy to write. Most tests are tables of named cases, run through
 * CheckPlistShape alone or through ParsePlist and then PlistValueText. The plutil test works on
 * real files in a temporary directory, and the hostile inputs run on a worker-sized stack so that
 * recursion too deep for it would show.
 */
#include "scanner/property_list.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

using testing::PlistBuilder;
using namespace std::string_literals;

// A binary list from raw object bytes: one-byte references and two-byte offsets.
std::string BinaryList(const std::vector<std::string>& objects, uint64_t top = 0,
                       uint64_t countOverride = 0) {
    // The header goes in first because offsets count from the start of the file, so the first
    // object lies at offset 8.
    std::string out = "bplist00";
    std::vector<std::size_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    const std::size_t table = out.size();
    for (auto o : offsets) {
        // High byte first, as the format is big-endian: offset 8 becomes 00 08. Two bytes hold
        // offsets up to 65535, so the objects must stay below that size in total.
        out += static_cast<char>(o >> 8);
        out += static_cast<char>(o & 0xFF);
    }
    // The trailer is the last 32 bytes: byte 6 gives the width of an offset, byte 7 the width of a
    // reference, then come three 8-byte numbers for object count, top object and start of the
    // offset table. The widths must match what the loop above and the object helpers write.
    std::string trailer(32, '\0');
    trailer[6] = 2;
    trailer[7] = 1;
    // Zero means the real count, so an override can claim too many objects but never none.
    const uint64_t count = countOverride ? countOverride : objects.size();
    for (int k = 0; k < 8; ++k) {
        // Writes the three numbers big-endian, most significant byte first. A count of 1000
        // (0x3E8) puts 03 in trailer byte 14 and E8 in byte 15, and the bytes before them stay
        // zero.
        trailer[8 + k] = static_cast<char>(count >> (56 - 8 * k));
        trailer[16 + k] = static_cast<char>(top >> (56 - 8 * k));
        trailer[24 + k] = static_cast<char>(static_cast<uint64_t>(table) >> (56 - 8 * k));
    }
    return out + trailer;
}

// An array object: a marker with the length, then one byte per reference. The length and every
// reference must fit in one byte, so 255 is the limit for both.
std::string Array(std::vector<int> refs) {
    std::string o;
    if (refs.size() < 15) {
        o += static_cast<char>(0xA0 | refs.size());
    } else {
        // A low nibble of 15 does not mean fifteen items but says that the length follows as an
        // integer object; 0x10 marks a one-byte integer. Fifteen references therefore start with
        // AF 10 0F.
        o += static_cast<char>(0xAF);
        o += static_cast<char>(0x10);
        o += static_cast<char>(refs.size());
    }
    for (int r : refs) o += static_cast<char>(r);
    return o;
}

// An 8-bit string object of fewer than 256 bytes.
std::string Ascii(std::string_view text) {
    // The length goes into the low nibble while it is below 15, so "k" becomes 51 6B. The 21
    // characters of "CFBundleGetInfoString" need the long form and start with 5F 10 15.
    if (text.size() < 15) return static_cast<char>(0x50 | text.size()) + std::string(text);
    return "\x5F\x10"s + static_cast<char>(text.size()) + std::string(text);
}

// A dictionary object: key references, then value references.
std::string Dict(std::vector<std::pair<int, int>> entries) {
    // There is no long form here, so the caller must stay below 15 entries. All keys come before
    // all values: {{1, 2}, {1, 3}} is written as D2 01 01 02 03.
    std::string o(1, static_cast<char>(0xD0 | entries.size()));
    for (const auto& e : entries) o += static_cast<char>(e.first);
    for (const auto& e : entries) o += static_cast<char>(e.second);
    return o;
}

// The plist element around the arrays does not count as a level: a depth of kMaxPlistDepth passes
// the check and one more is refused.
std::string NestedXmlArrays(int depth) {
    std::string s = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int k = 0; k < depth; ++k) s += "<array>";
    for (int k = 0; k < depth; ++k) s += "</array>";
    return s + "</plist>";
}

TEST(PropertyList, ValueTextForms) {
    PlistBuilder b;
    b.String("s", "text").String("empty", "").Bool("yes", true).Bool("no", false);
    b.Integer("n", 42).Integer("neg", -5).Real("r", 10.5).Integers("fam", {1, 2});
    b.Strings("plat", {"MacOSX", "iPhoneOS"}).Data("d", std::string("\x01\xAB", 2));
    b.Dict("sub", PlistBuilder().String("k", "v"));
    // Both encodings of the same content must give the same texts, so one set of expectations
    // serves the two.
    for (const std::string& bytes : {b.Xml(), b.Binary()}) {
        PlistPtr list = ParsePlist(bytes);
        ASSERT_TRUE(list);
        auto text = [&](const char* key) {
            // The item found belongs to the list, which must therefore live until its text has
            // been made.
            return PlistValueText(plist_dict_get_item(static_cast<plist_t>(list.get()), key));
        };
        EXPECT_EQ(text("s"), "text");
        EXPECT_EQ(text("empty"), "Unnamed");
        EXPECT_EQ(text("yes"), "1");
        EXPECT_EQ(text("no"), "0");
        EXPECT_EQ(text("n"), "42");
        EXPECT_EQ(text("neg"), "-5");
        EXPECT_EQ(text("r"), "10.5");
        EXPECT_EQ(text("fam"), "(1, 2)");
        EXPECT_EQ(text("plat"), "(MacOSX, iPhoneOS)");
        EXPECT_EQ(text("d"), "<01ab>");
        EXPECT_EQ(text("sub"), "{k = v}");
    }
}

// Binary lists store ASCII text as 8-bit strings; a U+0000 inside must not cut the text,
// wherever the string sits. Keys stay as libplist reads them.
TEST(PropertyList, TextHoldingNulIsKeptWhole) {
    // The s suffix keeps the length. Built from a plain literal, the string would end at the \0
    // and the test would no longer hold a zero byte. The same goes for the other literals with \0
    // below.
    const std::string info = "esc\x1b bell\x07 nul\0 end"s;
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        const char* key;  // looked up in the top dictionary; nullptr: the top object itself
        std::string text;
    };
    // The first case is used again after the loop for the XML form, so it must stay first. In the
    // case of one object as key and value, the key is found under "k", cut at its zero byte, while
    // the value read from the very same object keeps all four characters.
    const std::vector<Case> cases = {
        {"dictionary value", {Dict({{1, 2}}), Ascii("CFBundleGetInfoString"), Ascii(info)},
         "CFBundleGetInfoString", info},
        {"array in a dictionary", {Dict({{1, 2}}), Ascii("k"), Array({3, 4, 5}), Ascii("a\0b"s),
                                   Ascii("plain"), Ascii("\0"s)},
         "k", "(a\0b, plain, \0)"s},
        {"dictionary in an array in a dictionary",
         {Dict({{1, 2}}), Ascii("k"), Array({3}), Dict({{1, 4}}), Ascii("x\0y"s)}, "k",
         "({k = x\0y})"s},
        {"top object", {Ascii("x\0y"s)}, nullptr, "x\0y"s},
        {"one object as key and value", {Dict({{1, 1}}), Ascii("k\0ey"s)}, "k", "k\0ey"s},
        {"duplicate keys: the first is found", {Dict({{1, 2}, {1, 3}}), Ascii("a"),
                                                Ascii("1\0x"s), Ascii("2\0y"s)},
         "a", "1\0x"s},
        {"shared value", {Dict({{1, 3}, {2, 3}}), Ascii("a"), Ascii("b"), Ascii("v\0w"s)}, "b",
         "v\0w"s},
        {"no zero byte", {Dict({{1, 2}}), Ascii("k"), Ascii("plain")}, "k", "plain"},
        {"set in a dictionary", {Dict({{1, 2}}), Ascii("k"), "\xC1\x03"s, Ascii("s\0t"s)}, "k",
         "(s\0t)"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = BinaryList(c.objects);
        ASSERT_EQ(CheckPlistShape(bytes), PlistCheck::Ok);
        PlistPtr list = ParsePlist(bytes);
        ASSERT_TRUE(list);
        const auto root = static_cast<plist_t>(list.get());
        EXPECT_EQ(PlistValueText(c.key ? plist_dict_get_item(root, c.key) : root), c.text);
    }

    // The temporary list lives until the end of this statement, long enough for PlistToXml to read
    // it.
    const std::string xml = PlistToXml(ParsePlist(BinaryList(cases[0].objects)).get());
    EXPECT_NE(xml.find("<string>" + info + "</string>"), std::string::npos) << xml;
}

TEST(PropertyList, ShapeCheckTable) {
    const std::string leaf = "\x09";  // true
    struct Case {
        const char* name;
        std::string bytes;
        PlistCheck expected;
    };
    // Several cases sit right next to a limit or a near miss. The length past the end is AF 10 F0,
    // which claims 240 references where one byte follows. The UTF-16 case with U+0100 and U+4E00
    // has zero bytes but no zero unit, so a search by single bytes would refuse it wrongly. A
    // cycle has no bottom and is reported as TooDeep. Literals with zero bytes pass their length
    // explicitly, as they would be cut otherwise.
    const std::vector<Case> cases = {
        {"empty", "", PlistCheck::Empty},
        {"xml within depth", NestedXmlArrays(kMaxPlistDepth), PlistCheck::Ok},
        {"xml one level too deep", NestedXmlArrays(kMaxPlistDepth + 1), PlistCheck::TooDeep},
        {"xml self-closing arrays do not nest",
         "<plist>" + std::string(5000, ' ') +
             [] {
                 std::string s;
                 // A thousand of these far exceed the depth limit, so counting each as an opened
                 // level would give TooDeep.
                 for (int k = 0; k < 1000; ++k) s += "<array/>";
                 return s;
             }() +
             "</plist>",
         PlistCheck::Ok},
        {"xml arrays in a comment are skipped",
         "<plist><!--" + std::string(1000, '<') + "array>--><array></array></plist>",
         PlistCheck::Ok},
        {"xml unterminated comment", "<plist><!-- <array>", PlistCheck::Malformed},
        {"xml closing tags hidden in a comment do not lower the depth",
         [] {
             std::string s = "<plist>";
             // Opens kMaxPlistDepth + 1 arrays. If the closing tags inside the comments counted,
             // the depth would never rise above 1 and the list would pass.
             for (int k = 0; k <= kMaxPlistDepth; ++k) s += "<array><!--</array>-->";
             return s;
         }(),
         PlistCheck::TooDeep},
        {"binary leaf", BinaryList({leaf}), PlistCheck::Ok},
        {"binary array containing itself", BinaryList({Array({0})}), PlistCheck::TooDeep},
        {"binary cycle through two arrays", BinaryList({Array({1}), Array({0})}),
         PlistCheck::TooDeep},
        {"binary reference out of range", BinaryList({Array({7})}), PlistCheck::Malformed},
        {"binary top out of range", BinaryList({leaf}, 3), PlistCheck::Malformed},
        {"binary count beyond the table", BinaryList({leaf}, 0, 1000), PlistCheck::Malformed},
        {"binary array length past the end", BinaryList({std::string("\xAF\x10\xF0\x00", 4)}),
         PlistCheck::Malformed},
        {"binary trailer only", "bplist00" + std::string(32, '\0'), PlistCheck::Malformed},
        {"binary too short", "bplist00", PlistCheck::Malformed},
        {"too large", std::string(kMaxPlistBytes + 1, ' '), PlistCheck::TooLarge},
        // libplist aborts when it meets U+0000 in a UTF-16 key.
        {"binary UTF-16 text holding U+0000",
         BinaryList({Array({1}), std::string("\x63\x00\x61\x00\x00\x00\x62", 7)}),
         PlistCheck::NulInText},
        {"binary UTF-16 text", BinaryList({Array({1}), std::string("\x62\x00\x61\x00\xE4", 5)}),
         PlistCheck::Ok},
        {"binary UTF-16 text with zero bytes in its units (U+0100 U+4E00)",
         BinaryList({Array({1}), std::string("\x62\x01\x00\x4E\x00", 5)}), PlistCheck::Ok},
        {"binary UTF-16 text past the end", BinaryList({Array({1}), std::string("\x6F\x10\x40", 3)}),
         PlistCheck::Malformed},
        // Read by libplist 2.3 and later only, and without an XML form.
        {"binary null object", BinaryList({Array({1}), std::string(1, '\0')}),
         PlistCheck::Malformed},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckPlistShape(c.bytes), c.expected) << c.name;
}

// A lone integer under "CF$UID" at the top is a UID whichever libplist reads it (2.2 kept a
// dictionary); anywhere else, or beside other keys, the dictionary stays.
TEST(PropertyList, LoneUidEntryAtTheTopIsAUid) {
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    struct Case {
        const char* name;
        std::string body;
        plist_type type;
        std::string text;
    };
    // The negative case shows that a UID prints as an unsigned 64-bit number: -1 becomes 2^64 - 1.
    const Case cases[] = {
        {"top", "<dict><key>CF$UID</key><integer>3</integer></dict>", PLIST_UID, "3"},
        {"top, negative", "<dict><key>CF$UID</key><integer>-1</integer></dict>", PLIST_UID,
         "18446744073709551615"},
        {"top, not an integer", "<dict><key>CF$UID</key><string>3</string></dict>", PLIST_DICT,
         "{CF$UID = 3}"},
        {"top, beside another key",
         "<dict><key>CF$UID</key><integer>3</integer><key>k</key><true/></dict>", PLIST_DICT,
         "{CF$UID = 3; k = 1}"},
        {"nested", "<array><dict><key>CF$UID</key><integer>3</integer></dict></array>",
         PLIST_ARRAY, "({CF$UID = 3})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlistPtr list = ParsePlist(head + c.body + "</plist>");
        ASSERT_TRUE(list);
        // The type is checked besides the text because "3" alone would not tell a UID from a plain
        // integer.
        EXPECT_EQ(plist_get_node_type(static_cast<plist_t>(list.get())), c.type);
        EXPECT_EQ(PlistValueText(list.get()), c.text);
    }
}

// Each level refers to the next one 15 times: a few hundred bytes that libplist would expand
// into 15^n copies.
TEST(PropertyList, SharedReferencesThatMultiplyAreRefused) {
    std::vector<std::string> objects;
    const int levels = 6;  // 15^5 nodes: over the limit
    // Objects 0 to 4 are arrays of fifteen references to the next object, and object 5 is the
    // leaf. Expanded, that is 759375 leaves, well over kMaxPlistNodes; with one array level fewer
    // it would be 50625 leaves and 3616 arrays, which is under the limit.
    for (int k = 0; k < levels - 1; ++k) objects.push_back(Array(std::vector<int>(15, k + 1)));
    objects.emplace_back("\x09");
    EXPECT_EQ(CheckPlistShape(BinaryList(objects)), PlistCheck::TooManyNodes);
    // Shared references that stay small are fine and parse.
    std::vector<std::string> small = {Array({1, 1, 1}), "\x09"};
    // Expands to four nodes, the array and three copies of the leaf.
    EXPECT_EQ(CheckPlistShape(BinaryList(small)), PlistCheck::Ok);
    PlistPtr list = ParsePlist(BinaryList(small));
    ASSERT_TRUE(list);
    EXPECT_EQ(PlistValueText(list.get()), "(1, 1, 1)");
}

TEST(PropertyList, HostileInputOnAWorkerStack) {
    std::vector<std::string> inputs = {
        NestedXmlArrays(kMaxPlistDepth),  // the deepest accepted list parses, prints and frees
        NestedXmlArrays(100000),
        BinaryList({Array({0})}),
        BinaryList({Array({1}), Array({0})}),
        [] {
            std::vector<std::string> chain;
            // A chain of 200 arrays, each holding the next: deeper than kMaxPlistDepth without any
            // cycle, and still short enough for one-byte references.
            for (int k = 0; k < 200; ++k) chain.push_back(Array({k + 1}));
            chain.emplace_back("\x09");
            return BinaryList(chain);
        }(),
        std::string("bplist00\xD1\x01\x02", 11),
        "<plist><dict><key>a</key><string>unterminated",
        std::string(4096, '\xFF'),
    };
    // Garbage of every length around the binary header and trailer.
    const std::string valid = PlistBuilder().String("CFBundleName", "X").Binary();
    // The first cut has length zero, so the empty input is covered too.
    for (std::size_t cut = 0; cut < valid.size(); cut += 3) inputs.push_back(valid.substr(0, cut));
    // Starts after the eight header bytes, so that each changed list is still taken for a binary
    // one and the damage lands in objects, offsets or trailer.
    for (std::size_t k = 8; k < valid.size(); ++k) {
        std::string flipped = valid;
        flipped[k] = static_cast<char>(flipped[k] ^ 0xFF);
        inputs.push_back(flipped);
    }
    int parsed = 0;
    ASSERT_TRUE(testing::RunOnWorkerStack([&] {
        for (const auto& bytes : inputs) {
            // The list is freed at the end of each round, inside the lambda, so the recursive free
            // runs on the small stack as well.
            PlistPtr list = ParsePlist(bytes);
            if (list) {
                ++parsed;
                // The texts are dropped on purpose: what counts is that printing whatever was
                // accepted returns without exhausting the stack.
                PlistToXml(list.get());
                PlistValueText(list.get());
            }
        }
    }));
    // Together the two bounds keep the test from passing emptily, with a parser that refuses
    // everything or one that accepts everything.
    EXPECT_GE(parsed, 1);
    EXPECT_LT(parsed, static_cast<int>(inputs.size()));
}

TEST(PropertyList, PlutilTextsForEachOutcome) {
    testing::TempDir dir;
    const std::string good = dir / "good.plist";
    // Written as binary, so the XML expected below proves a conversion and not a copy of the file.
    testing::WriteFile(good, PlistBuilder().String("Label", "com.example.Agent").Binary());
    const std::string xml = PlutilXmlText(good);
    EXPECT_NE(xml.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos);
    EXPECT_NE(xml.find("<key>Label</key>"), std::string::npos);
    EXPECT_NE(xml.find("<string>com.example.Agent</string>"), std::string::npos);

    const std::string empty = dir / "empty.plist";
    testing::WriteFile(empty, "");
    const std::string broken = dir / "broken.plist";
    testing::WriteFile(broken, "not a plist <dict>");
    const std::string fifo = dir / "fifo.plist";
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
    // here instead of giving the error line.
    testing::MakeFifo(fifo);
    const std::string deep = dir / "deep.plist";
    testing::WriteFile(deep, NestedXmlArrays(100000));

    EXPECT_EQ(PlutilXmlText(empty),
              empty + ": Property List error: Cannot parse a NULL or zero-length data\n");
    EXPECT_EQ(PlutilXmlText(broken),
              broken + ": Property List error: Unexpected character or malformed data\n");
    EXPECT_EQ(PlutilXmlText(deep),
              deep + ": Property List error: Too many nested arrays or dictionaries\n");
    // A FIFO, a missing file and a directory share one message, which, unlike the others, has no
    // "Property List error" part.
    for (const std::string& path : {fifo, dir / "missing.plist", dir.path()}) {
        EXPECT_EQ(PlutilXmlText(path),
                  path + ": file does not exist or is not readable or is not a regular file\n");
    }
}

// A binary date object: a big-endian double of seconds from 2001.
std::string DateObject(double since2001) {
    // Copies the bits of the double into an integer, so that the shifts below give big-endian
    // bytes whatever the byte order of the machine. The copy needs both types to have the same
    // size.
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof since2001);
    std::memcpy(&bits, &since2001, sizeof bits);
    std::string o = "\x33";
    for (int k = 0; k < 8; ++k) o += static_cast<char>(bits >> (56 - 8 * k));
    return o;
}

// Whole seconds toward zero; dates beyond what a 32-bit count from 2001 holds show empty with
// every libplist (older ones report only 32 bits), so all versions give the same text.
TEST(PropertyList, DateText) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><date>";
    const std::string xmlEnd = "</date></plist>";
    // The limits are exclusive at both ends: 2147483646 and -2147483647 are shown, one second
    // further on either side gives an empty text. Rounding toward zero turns -1.5 into -1, hence
    // 23:59:59 and not 23:59:58. In an array, a date without text keeps its place, so the comma
    // stays.
    const Case cases[] = {
        {"the epoch", BinaryList({DateObject(0)}), "2001-01-01 00:00:00 +0000"},
        {"a fraction after", BinaryList({DateObject(1.75)}), "2001-01-01 00:00:01 +0000"},
        {"a fraction before", BinaryList({DateObject(-1.5)}), "2000-12-31 23:59:59 +0000"},
        {"2020", BinaryList({DateObject(599529600)}), "2020-01-01 00:00:00 +0000"},
        {"latest shown", BinaryList({DateObject(2147483646)}), "2069-01-19 03:14:06 +0000"},
        {"earliest shown", BinaryList({DateObject(-2147483647)}), "1932-12-13 20:45:53 +0000"},
        {"past the latest", BinaryList({DateObject(2147483647)}), ""},
        {"before the earliest", BinaryList({DateObject(-2147483648.0)}), ""},
        {"far future", BinaryList({DateObject(1e12)}), ""},
        {"far past", BinaryList({DateObject(-1e12)}), ""},
        {"huge", BinaryList({DateObject(1e300)}), ""},
        {"XML", xml + "2020-06-01T12:00:00Z" + xmlEnd, "2020-06-01 12:00:00 +0000"},
        {"XML, year 9999", xml + "9999-12-31T23:59:59Z" + xmlEnd, ""},
        {"in an array", BinaryList({Array({1, 2}), DateObject(0), DateObject(1e12)}),
         "(2001-01-01 00:00:00 +0000, )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlistPtr list = ParsePlist(c.bytes);
        // A date out of range is no parse error: the list must still load, and only the text of
        // that value is empty.
        ASSERT_TRUE(list);
        EXPECT_EQ(PlistValueText(list.get()), c.text);
    }
}

}  // namespace
}  // namespace pivra
