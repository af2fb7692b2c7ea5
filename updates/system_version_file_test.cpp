/*
 * Tests the plist reading on bytes in memory and the climb through folders on a temporary tree.
 * The second test lays out one volume with a single version file and asks for its release from
 * several depths.
 */
#include "updates/system_version_file.h"

#include <gtest/gtest.h>

#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

// Whitespace around a version is dropped, but a control character or 300 digits makes the whole
// value unusable, and the result is empty rather than a shortened version.
TEST(ParseSystemVersionPlist, ReadsTheProductVersion) {
    const std::pair<std::string, const char*> cases[] = {
        {testing::PlistBuilder()
             .String("ProductName", "macOS")
             .String("ProductVersion", "13.6")
             .String("ProductBuildVersion", "22G120")
             .Xml(),
         "13.6"},
        {testing::PlistBuilder().String("ProductVersion", " 14.5\n").Xml(), "14.5"},
        {testing::PlistBuilder().String("ProductName", "macOS").Xml(), ""},
        {testing::PlistBuilder().String("ProductVersion", "").Xml(), ""},
        {testing::PlistBuilder().String("ProductVersion", "14\x01").Xml(), ""},
        {testing::PlistBuilder().String("ProductVersion", std::string(300, '1')).Xml(), ""},
        {"not a property list", ""},
    };
    for (const auto& [bytes, version] : cases) {
        // Cuts the bytes in the failure message to 200 characters.
        EXPECT_EQ(ParseSystemVersionPlist(bytes), version) << bytes.substr(0, 200);
    }
}

TEST(VolumeSystemVersion, TheFolderOrTheNearestAboveIt) {
    testing::TempDir tmp;
    const std::string volume = tmp.path() + "/Volumes/Mac";
    testing::WriteFile(volume + "/System/Library/CoreServices/SystemVersion.plist",
                       testing::PlistBuilder().String("ProductVersion", "12.7.4").Xml());
    testing::MakeDirs(volume + "/Applications/Utilities");
    testing::MakeDirs(tmp.path() + "/elsewhere");
    EXPECT_EQ(VolumeSystemVersion(volume), "12.7.4");
    // A trailing slash must not cost the climb a level or stop it: the file lies one folder above
    // Applications.
    EXPECT_EQ(VolumeSystemVersion(volume + "/Applications/"), "12.7.4");
    EXPECT_EQ(VolumeSystemVersion(volume + "/Applications/Utilities"), "12.7.4");
    EXPECT_EQ(VolumeSystemVersion(volume + "/Applications/../Applications/Utilities/"), "12.7.4");
    // This folder lies beside the volume, not under it, so the volume's file must not be found
    // from here.
    EXPECT_EQ(VolumeSystemVersion(tmp.path() + "/elsewhere"), "");
    EXPECT_EQ(VolumeSystemVersion(""), "");
}

}  // namespace
}  // namespace pivra
