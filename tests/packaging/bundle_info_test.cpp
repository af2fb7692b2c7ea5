// The Info.plist the macOS bundle is built with. A typo in the template would give a bundle
// that is blurry, unversioned or English-only on a Mac, which no Linux build would notice.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "scanner/info_plist.h"
#include "scanner/property_list.h"

namespace pivra {
namespace {

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BundleInfoPlistTest, DeclaresWhatTheSystemReadsFromIt) {
    const std::string bytes = ReadAll(PIVRA_BUNDLE_INFO_PLIST);
    ASSERT_FALSE(bytes.empty()) << PIVRA_BUNDLE_INFO_PLIST;
    PlistCheck check = PlistCheck::Ok;
    ASSERT_NE(ParsePlist(bytes, &check), nullptr);
    EXPECT_EQ(bytes.find('@'), std::string::npos) << "a template variable was left unfilled";

    const InfoDictionary info = InfoDictionary::FromBytes(bytes);
    const struct {
        const char* key;
        std::string value;
    } cases[] = {
        {"CFBundleExecutable", "Pivra"},  // Pivra.app/Contents/MacOS/Pivra
        {"CFBundleIdentifier", "app.pivra.Pivra"},
        {"CFBundleName", "Pivra"},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleShortVersionString", PIVRA_PROJECT_VERSION},
        {"CFBundleVersion", PIVRA_PROJECT_VERSION},
        {"CFBundleIconFile", "pivra.icns"},
        {"CFBundleLocalizations", "(en, de)"},
        {"LSMinimumSystemVersion", "13.0"},
        {"NSHighResolutionCapable", "1"},
        {"NSPrincipalClass", "NSApplication"},
    };
    for (const auto& c : cases) EXPECT_EQ(info.Value(c.key), c.value) << c.key;
}

}  // namespace
}  // namespace pivra
