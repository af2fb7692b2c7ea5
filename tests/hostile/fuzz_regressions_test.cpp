// Inputs the fuzz targets found faults with, each built byte for byte, with the result the
// program must give for it.
#include <gtest/gtest.h>

#include <string>

#include "scanner/bundle_facts.h"
#include "scanner/info_plist.h"
#include "scanner/property_list.h"
#include "tests/hostile/hostile_files.h"
#include "tests/support/bundle_builder.h"

namespace pivra::testing {
namespace {

using namespace std::string_literals;

// A UTF-16 string "a\0b" (marker 0x63: three UTF-16 units).
const std::string kUtf16WithNul = "\x63\x00\x61\x00\x00\x00\x62"s;

// libplist asserts (and so aborts the process) when it hands out a dictionary key whose text
// holds a NUL, which a UTF-16 key in a binary list can. The probe reads such a dictionary when
// a key it looks up holds one.
TEST(FuzzRegressionTest, DictionaryKeyWithNulInABinaryInfoPlist) {
    const std::string bytes = BinaryPlist({"\xD1\x01\x02"s,
                                           "\x5E"
                                           "UIDeviceFamily"s,
                                           "\xD1\x03\x04"s, kUtf16WithNul, "\x10\x01"s});
    const InfoDictionary info = InfoDictionary::FromBytes(bytes);
    // Whether the list is refused or read, the probe goes on with a usable value.
    const std::string family = info.Value("UIDeviceFamily");
    EXPECT_TRUE(family.empty() || family.front() == '{') << family;
    EXPECT_FALSE(IsCatalystOrIos(info) && family.empty());
}

// The same key in a bundle's own launch-agent list: the plutil stand-in turns it into XML.
TEST(FuzzRegressionTest, DictionaryKeyWithNulThroughPlutil) {
    TempDir tmp;
    const std::string file = tmp / "agent.plist";
    WriteFile(file, BinaryPlist({"\xD1\x01\x02"s, kUtf16WithNul, "\x51x"s}));
    const std::string xml = PlutilXmlText(file);
    EXPECT_FALSE(xml.empty());
}

}  // namespace
}  // namespace pivra::testing
