/*
 * Checks the text that lookups in a bundle's info dictionary give, from a file on disk through to
 * the value's text form. Most tests build a bundle in a temporary folder and ask InfoValue or
 * InfoHas by path, while the UTF-8 test hands bytes straight to FromBytes. The last test assembles
 * a binary list by hand, so its offsets must agree with the bytes laid down before them.
 */
#include "scanner/info_plist.h"

#include <gtest/gtest.h>

#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

using testing::BundleBuilder;

TEST(InfoPlist, ValuesFromXmlAndBinary) {
    testing::TempDir dir;
    for (bool binary : {false, true}) {
        BundleBuilder b(dir.path(), binary ? "Bin.app" : "Xml.app");
        b.Info("CFBundleName", "Notes").Info("CFBundleDisplayName", "").InfoBool("On", true);
        b.InfoBool("Off", false).InfoInt("Count", 7).InfoInts("UIDeviceFamily", {1, 2});
        b.BinaryInfo(binary);
        const std::string path = b.Build();
        EXPECT_EQ(InfoValue(path, "CFBundleName"), "Notes");
        // The key is present with an empty string, which is told apart from a missing key: that
        // one gives empty text.
        EXPECT_EQ(InfoValue(path, "CFBundleDisplayName"), "Unnamed");
        EXPECT_EQ(InfoValue(path, "On"), "1");
        EXPECT_EQ(InfoValue(path, "Off"), "0");
        EXPECT_EQ(InfoValue(path, "Count"), "7");
        EXPECT_EQ(InfoValue(path, "UIDeviceFamily"), "(1, 2)");
        EXPECT_EQ(InfoValue(path, "Missing"), "");
        EXPECT_EQ(InfoHas(path, "Off"), 1);  // "0" is a non-empty text
        EXPECT_EQ(InfoHas(path, "Missing"), 0);
    }
}

TEST(InfoPlist, UnreadableDictionariesGiveEmptyText) {
    testing::TempDir dir;
    const std::string fifo = BundleBuilder(dir.path(), "Fifo.app").NoInfo().Build();
    // Opening a FIFO that has no writer blocks a plain read, so a loader that did not check the
    // file type would hang here.
    testing::MakeFifo(fifo + "/Contents/Info.plist");
    const std::string folder = BundleBuilder(dir.path(), "Folder.app").NoInfo().Build();
    testing::MakeDirs(folder + "/Contents/Info.plist");
    // A well-formed list, refused only because its top value is an array and has no keys to look
    // up.
    const std::string array = BundleBuilder(dir.path(), "Array.app")
                                  .RawInfo("<plist><array><string>x</string></array></plist>")
                                  .Build();
    // These 15 bytes carry the binary magic but are shorter than magic plus trailer (8 + 32), so
    // the layout check refuses them.
    const std::string garbage =
        BundleBuilder(dir.path(), "Garbage.app").RawInfo("bplist00garbage").Build();
    // The dictionary itself is valid and the spaces after it are harmless; only the size, just
    // past kMaxPlistBytes, makes it read as empty.
    const std::string huge = BundleBuilder(dir.path(), "Huge.app")
                                 .RawInfo(
                                     "<plist><dict><key>CFBundleName</key><string>X"
                                     "</string></dict></plist>" +
                                     std::string(kMaxPlistBytes, ' '))
                                 .Build();
    for (const std::string& path : {fifo, folder, array, garbage, huge, dir / "Missing.app"}) {
        EXPECT_EQ(InfoValue(path, "CFBundleName"), "") << path;
    }
}

TEST(InfoPlist, InvalidUtf8IsReplaced) {
    // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
    // and "B" is one.
    const InfoDictionary info = InfoDictionary::FromBytes(
        "<plist><dict><key>CFBundleName</key><string>A\xFF"
        "B</string></dict></plist>");
    EXPECT_EQ(info.Value("CFBundleName"),
              "A\xEF\xBF\xBD"
              "B");
}

// A binary Info.plist stores ASCII text as 8-bit strings; everything after a U+0000 counts.
TEST(InfoPlist, DescriptionHoldingNulIsWhole) {
    using namespace std::string_literals;
    const std::string key = "CFBundleGetInfoString";
    const std::string text = "esc\x1b bell\x07 nul\0 end"s;
    std::string bytes = "bplist00"s + "\xD1\x01\x02"s;  // object 0 at 8: {1: 2}
    // A count above 14 does not fit the marker's low nibble, so 0x5F announces an integer object
    // (0x10, one byte wide) that holds it; the key has 21 characters.
    bytes += "\x5F\x10"s + static_cast<char>(key.size()) + key;    // object 1 at 11
    bytes += "\x5F\x10"s + static_cast<char>(text.size()) + text;  // object 2
    // Object 2 starts after object 1's three header bytes and its 21 characters: 11 + 3 + 21 = 35.
    const std::string offsets = {8, 11, static_cast<char>(11 + 3 + key.size())};
    // Taken before the offsets are appended, because the table begins where the objects end: 35 +
    // 3 + 19 = 57.
    const auto table = static_cast<char>(bytes.size());
    bytes += offsets;
    bytes += std::string(6, '\0') + "\x01\x01"s;                          // offset, ref size
    bytes += std::string(7, '\0') + "\x03"s + std::string(8, '\0');       // 3 objects, top 0
    bytes += std::string(7, '\0') + table;                               // offset table
    testing::TempDir dir;
    const std::string path = BundleBuilder(dir.path(), "Nul.app").RawInfo(bytes).Build();
    // A reader that stopped at the zero byte would return 14 of the 19 bytes, ending at "nul".
    EXPECT_EQ(InfoValue(path, key), text);
}

}  // namespace
}  // namespace pivra
