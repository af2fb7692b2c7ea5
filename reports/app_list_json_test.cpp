/*
 * Tests JSON escaping and the app-list JSON writer. Literal objects pin the output byte for byte,
 * including key order, spacing and the byte-order mark, while a JSON parser confirms that
 * difficult texts still give a valid document with the right values and types. The last test looks
 * at the order of the update keys in the raw text, since a parsed object of the default kind no
 * longer shows it. A key added to the shared field table has to be added to both literals and to
 * the expected key list.
 */
#include "reports/app_list_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "tests/support/record_factory.h"
#include "text/utf16.h"

namespace pivra {
namespace {

using testing::CafeRecord;
using testing::HostileRecord;
using testing::NotizenRecord;

// The backslash cases show that an escape is not escaped again: a real line feed gives \n, while a
// stored backslash followed by n gives two backslashes and n. DEL is above the control range and
// is copied, and both the stray byte FF and the cut-off sequence C3 become one replacement
// character.
TEST(JsonEscapeTest, FourReplacementsThenControlsAndBadBytes) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a\\b", "a\\\\b"},
        {"\\n", "\\\\n"},  // a literal backslash-n stays two characters, doubled
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a\r\nb", "a\\nb"},
        {"\r", ""},
        {"tab\there", "tab\\u0009here"},
        {"\x01\x1f", "\\u0001\\u001f"},
        {"\x7f", "\x7f"},
        {"Café ☕ 😀", "Café ☕ 😀"},
        {"x\xffy", "x\xEF\xBF\xBDy"},
        {"\xc3", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonEscape(c.in), c.want) << c.in;
}

// Stops after the last fixed key, without a line feed or closing brace, so a test can add either
// the LaunchAgent key or the end of the object. The Description shows one \n where the CSV row of
// the same record has two underscores, because JSON drops the carriage return.
constexpr const char* kCafeObject = R"json(  {
    "DisplayName": "Café Tool 😀",
    "Version": "2.1",
    "BuildVersion": "",
    "AppType": "Desktop App",
    "Architecture": "Universal",
    "Architectures": "x86_64, arm64",
    "IconPath": "/Applications/Café Tool.app/Contents/Resources/AppIcon.icns",
    "InstallDate": "2025-02-14 10:20:30",
    "LastOpened": "2025-03-01 09:15:00",
    "Vendor": "Acme, Inc.",
    "AppStoreCategory": "Developer Tools",
    "BundleID": "com.acme.tool",
    "Size": 123456789,
    "AppleScript": "Yes",
    "LaunchCount": 42,
    "IsFromMacAppStore": 0,
    "IsCatalystOrIOSApp": "No",
    "IsElectronApp": 0,
    "uses_camera": 1,
    "uses_microphone": 0,
    "uses_location": 1,
    "SignatureInfo": "Developer ID Application: Acme \"Tools\" Inc. (AB12CD34EF)",
    "IsNotarized": 1,
    "IsCertificateExpired": 0,
    "MinimumOSVersion": "12.0",
    "Description": "Line one\nSays \"hi\" from C:\\Tools",
    "IsSandboxed": 1,
    "FullPath": "/Applications/Café Tool.app")json";

// Covers the opposite cases: empty texts, which keep their key with an empty string, a zero size,
// and flags that mostly differ from those of the other record.
constexpr const char* kNotizenObject = R"json(  {
    "DisplayName": "Notizen",
    "Version": "",
    "BuildVersion": "",
    "AppType": "Menu Bar App",
    "Architecture": "Apple Silicon",
    "Architectures": "arm64",
    "IconPath": "Icon not found",
    "InstallDate": "Unknown",
    "LastOpened": "Unknown",
    "Vendor": "Müller GmbH",
    "AppStoreCategory": "Unknown (usually only App Store Apps have this)",
    "BundleID": "",
    "Size": 0,
    "AppleScript": "Nein",
    "LaunchCount": 0,
    "IsFromMacAppStore": 1,
    "IsCatalystOrIOSApp": "Ja",
    "IsElectronApp": 1,
    "uses_camera": 0,
    "uses_microphone": 1,
    "uses_location": 0,
    "SignatureInfo": "Not Signed",
    "IsNotarized": 0,
    "IsCertificateExpired": 1,
    "MinimumOSVersion": "11.00",
    "Description": "No Description Available",
    "IsSandboxed": 0,
    "FullPath": "/Applications/Notizen.app")json";

constexpr const char* kBom = "\xEF\xBB\xBF";

TEST(AppListJsonTest, TwoRecordsOptionOff) {
    std::ostringstream out;
    ASSERT_TRUE(WriteAppListJson(out, {CafeRecord(), NotizenRecord()}, false));
    // The comma between objects stands on a line of its own, because an object ends with a line
    // feed and the next one begins with the separator.
    EXPECT_EQ(out.str(), std::string(kBom) + "[\n" + kCafeObject + "\n  }\n,\n" + kNotizenObject +
                             "\n  }\n]\n");
}

TEST(AppListJsonTest, TwoRecordsOptionOnEndsEachObjectWithLaunchAgent) {
    std::ostringstream out;
    ASSERT_TRUE(WriteAppListJson(out, {CafeRecord(), NotizenRecord()}, true));
    // The added key brings its own comma and line feed, so the text before it is the same as with
    // the option off. Its digit is in quotes, unlike the other flags.
    EXPECT_EQ(out.str(), std::string(kBom) + "[\n" + kCafeObject +
                             ",\n    \"LaunchAgent\": \"1\"\n  }\n,\n" + kNotizenObject +
                             ",\n    \"LaunchAgent\": \"0\"\n  }\n]\n");
}

TEST(AppListJsonTest, NoRecordsIsMarkAndEmptyArray) {
    std::ostringstream out;
    // The option is on, yet it changes nothing without a record to write.
    ASSERT_TRUE(WriteAppListJson(out, {}, true));
    EXPECT_EQ(out.str(), std::string(kBom) + "[\n]\n");
    // The parser skips the byte-order mark by itself, so the text can be passed in whole.
    EXPECT_TRUE(nlohmann::json::parse(out.str()).empty());
}

// What a strict parser must give back for a stored text: bad bytes as U+FFFD, CR dropped.
std::string Expected(const std::string& stored) {
    // Repeats the two lossy steps here instead of calling JsonReadBack, so the expected value does
    // not depend on the code in the tested file.
    std::string s = SanitizeUtf8(stored);
    std::erase(s, '\r');
    return s;
}

TEST(AppListJsonTest, HostileTextsParseStrictlyAndGiveBackTheValues) {
    for (const bool launchAgents : {false, true}) {
        const AppRecord r = HostileRecord();
        std::ostringstream out;
        // A harmless record follows the hostile one, so text that broke out of its string would
        // also upset the second object.
        ASSERT_TRUE(WriteAppListJson(out, {r, CafeRecord()}, launchAgents));
        // The ordered variant keeps keys as they were written; the default one sorts them, and the
        // order check below would then be meaningless.
        nlohmann::ordered_json doc;
        ASSERT_NO_THROW(doc = nlohmann::ordered_json::parse(out.str())) << out.str();
        ASSERT_TRUE(doc.is_array());
        // Exactly two objects means that no text has opened or closed one of its own.
        ASSERT_EQ(doc.size(), 2u);

        std::vector<std::string> keys;
        for (const auto& item : doc[0].items()) keys.push_back(item.key());
        std::vector<std::string> wantKeys = {"DisplayName",
                                             "Version",
                                             "BuildVersion",
                                             "AppType",
                                             "Architecture",
                                             "Architectures",
                                             "IconPath",
                                             "InstallDate",
                                             "LastOpened",
                                             "Vendor",
                                             "AppStoreCategory",
                                             "BundleID",
                                             "Size",
                                             "AppleScript",
                                             "LaunchCount",
                                             "IsFromMacAppStore",
                                             "IsCatalystOrIOSApp",
                                             "IsElectronApp",
                                             "uses_camera",
                                             "uses_microphone",
                                             "uses_location",
                                             "SignatureInfo",
                                             "IsNotarized",
                                             "IsCertificateExpired",
                                             "MinimumOSVersion",
                                             "Description",
                                             "IsSandboxed",
                                             "FullPath"};
        if (launchAgents) wantKeys.push_back("LaunchAgent");
        // Comparing whole lists catches a missing, extra or misplaced key at once.
        EXPECT_EQ(keys, wantKeys);

        const auto& o = doc[0];
        const AppFacts& f = r.Facts;
        const std::vector<std::pair<const char*, std::string>> texts = {
            {"DisplayName", f.DisplayName},
            {"Version", f.Version},
            {"BuildVersion", f.BuildVersion},
            {"AppType", r.AppType},
            {"Architecture", f.Architecture},
            {"Architectures", f.Architectures},
            {"IconPath", f.IconPath},
            {"InstallDate", f.InstallDate},
            {"LastOpened", f.LastOpened},
            {"Vendor", f.Vendor},
            {"AppStoreCategory", f.AppStoreCategory},
            {"BundleID", f.BundleID},
            {"AppleScript", f.AppleScript},
            {"IsCatalystOrIOSApp", f.IsCatalystOrIOSApp},
            {"SignatureInfo", f.SignatureInfo},
            {"MinimumOSVersion", f.MinimumOSVersion},
            {"Description", f.Description},
            {"FullPath", f.FullPath},
        };
        for (const auto& [key, value] : texts) {
            // Checks the type before reading, so a text written without quotes is reported under
            // its key instead of ending in an exception.
            ASSERT_TRUE(o[key].is_string()) << key;
            EXPECT_EQ(o[key].get<std::string>(), Expected(value)) << key;
        }
        EXPECT_EQ(o["Size"].get<int64_t>(), -1);
        // This is the largest int64_t value. Passing through a double would round it up to
        // 9223372036854775808, so the check shows that the digits stay exact.
        EXPECT_EQ(o["LaunchCount"].get<int64_t>(), 9223372036854775807LL);
        for (const char* key :
             {"IsFromMacAppStore", "IsElectronApp", "uses_camera", "uses_microphone",
              "uses_location", "IsNotarized", "IsCertificateExpired", "IsSandboxed"}) {
            // These flags must be bare numbers; true, false or a quoted digit would fail.
            EXPECT_TRUE(o[key].is_number_integer()) << key;
        }
        EXPECT_EQ(o["IsElectronApp"].get<int>(), 1);
        if (launchAgents) {
            // The one flag stored as text, so it is compared with a string.
            EXPECT_EQ(o["LaunchAgent"], "1");
        }
        EXPECT_EQ(doc[1]["DisplayName"], "Café Tool 😀");
    }
}

TEST(AppListJsonTest, FailedStreamIsReported) {
    std::ostringstream out;
    // The CSV test sets failbit and this one badbit; the stream's not operator reports either, so
    // the writer returns false after the first object.
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(WriteAppListJson(out, {CafeRecord()}, false));
}

}  // namespace
}  // namespace pivra

namespace pivra {
namespace {

// The update keys come last, UpdateFailure the last of them; with --components the feed's
// mark stays among the components keys.
TEST(AppListJsonTest, UpdateKeysInOrderWithTheFailureLast) {
    RecordList records = {CafeRecord()};
    records[0].Facts.UpdateStatus = "failed";
    records[0].Facts.UpdateSource = "electron";
    // A set mark makes the key easy to tell from a default, but the key is written for zero as
    // well.
    records[0].Facts.UpdateFeedInsecure = 1;
    records[0].Facts.UpdateFailure = "HTTP status 404";
    struct Case {
        bool components;
        std::vector<std::string> tail;
    };
    // Without components the mark sits between UpdateSource and UpdateFailure. With components the
    // writer leaves it out of the update group, so Components comes directly before UpdateStatus.
    const Case cases[] = {
        {false,
         {"FullPath", "UpdateStatus", "LatestVersion", "UpdateSource", "UpdateFeedInsecure",
          "UpdateFailure"}},
        {true, {"Components", "UpdateStatus", "LatestVersion", "UpdateSource", "UpdateFailure"}},
    };
    for (const Case& c : cases) {
        AppListOptions options;
        options.updates = true;
        options.components = c.components;
        std::ostringstream out;
        ASSERT_TRUE(WriteAppListJson(out, records, options));
        const std::string text = out.str();
        // Keys in the written order, read from the text itself.
        std::vector<std::string> keys;
        // A key of the object starts a line with four spaces and a quote. Text inside a string
        // value cannot match, because its line feeds are written as a backslash and n.
        for (std::size_t at = text.find("\n    \""); at != std::string::npos;
             at = text.find("\n    \"", at + 1)) {
            // The pattern is one line feed, four spaces and a quote, six characters, so the name
            // begins at at + 6 and runs to the next quote.
            const std::size_t start = at + 6;
            keys.push_back(text.substr(start, text.find('"', start) - start));
        }
        // Guards the subtraction below, which would step before the start of a shorter list.
        ASSERT_GE(keys.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(keys.end() - static_cast<std::ptrdiff_t>(c.tail.size()),
                                           keys.end()),
                  c.tail)
            << text;
        // Skips the three bytes of the byte-order mark and parses the rest, which shows that the
        // text is valid JSON as well as correctly ordered.
        const auto parsed = nlohmann::json::parse(text.substr(3));
        EXPECT_EQ(parsed[0]["UpdateFailure"], "HTTP status 404");
    }
}

}  // namespace
}  // namespace pivra
