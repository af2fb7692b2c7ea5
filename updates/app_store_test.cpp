/*
 * Checks the address builder, the locale reader and the answer parser against fixed texts, without
 * any request to the App Store. Two small helpers put together answers in the shape the parser
 * expects, and raw literals supply the shapes they cannot make. Failures are compared by their
 * exact reason, which shows not just that an input was refused but at which step.
 */
#include "updates/app_store.h"

#include <gtest/gtest.h>

#include <string>

namespace pivra {
namespace {

TEST(AppStoreLookupUrl, EncodesTheIdentifierAndCountry) {
    EXPECT_EQ(AppStoreLookupUrl("com.apple.dt.Xcode", "de"),
              "https://itunes.apple.com/lookup?bundleId=com.apple.dt.Xcode&country=de"
              "&entity=macSoftware");
    // "&", "=" and the space are the bytes 26, 3D and 20 in hexadecimal, so they become %26, %3D
    // and %20; the country is lowered to "gb".
    EXPECT_EQ(AppStoreLookupUrl("a&b=c d", "GB"),
              "https://itunes.apple.com/lookup?bundleId=a%26b%3Dc%20d&country=gb"
              "&entity=macSoftware");
    EXPECT_EQ(AppStoreLookupUrl("x", "&x"),
              "https://itunes.apple.com/lookup?bundleId=x&country=us&entity=macSoftware");
}

TEST(AppStoreCountry, TakesTheRegion) {
    // "C", "POSIX" and "de" have no separator and so no region. "fr_CA@euro" loses its modifier
    // before the parts are looked at.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de"}, {"en_GB", "gb"}, {"en-US", "us"}, {"zh-Hans-CN", "cn"},
        {"fr_CA@euro", "ca"},  {"C", "us"},     {"", "us"},      {"POSIX", "us"},
        {"de", "us"},
    };
    for (const auto& [locale, country] : cases)
        EXPECT_EQ(AppStoreCountry(locale), country) << locale;
}

// A result of the lookup: kind, bundle identifier, version.
std::string Entry(const char* kind, const char* id, const std::string& version) {
    // The version goes in as raw JSON, so callers bring their own quotes: "\"15.4\"" makes a
    // string and "15.4" a number. One failure case depends on that difference.
    return std::string(R"({"kind":")") + kind + R"(","bundleId":")" + id + R"(","version":)" +
           version + "}";
}

// resultCount stays 2 however many entries are given; the parser drops that key and goes by the
// list itself.
std::string Answer(const std::string& entries) {
    return R"({"resultCount":2,"results":[)" + entries + "]}";
}

TEST(ParseAppStoreLookup, ReadsTheMacEntryOfTheApp) {
    // The second case holds two matching entries and expects "2.0", not the "9" after it: the
    // first match wins, whichever version is higher, and its spaces are trimmed. The entry [1]
    // must be stepped over without ending the search.
    const std::pair<std::string, std::string> ok[] = {
        {Answer(Entry("mac-software", "com.x.app", "\"15.4\"")), "15.4"},
        {Answer(Entry("mac-software", "com.x.app", "\" 2.0 \"") + "," +
                Entry("mac-software", "com.x.app", "\"9\"")),
         "2.0"},
        // An iOS app of the same identifier listed first is not the Mac app's version.
        {Answer(Entry("software", "com.x.app", "\"9.9\"") + "," +
                Entry("mac-software", "com.x.app", "\"1.5\"")),
         "1.5"},
        // Another app's entry, an entry that is no object, letter case of the identifier.
        {Answer(Entry("mac-software", "com.other", "\"7\"") + ",[1]," +
                Entry("mac-software", "COM.X.App", "\"1.6\"")),
         "1.6"},
        // Fields that are not read may hold anything, however nested (within the limit).
        {R"({"results":[{"kind":"mac-software","bundleId":"com.x.app","screenshotUrls":)"
         R"([[["a"]]],"version":"3.0","genres":{"x":[1,2]}}],"extra":{"deep":[[1]]}})",
         "3.0"},
    };
    for (const auto& [json, version] : ok) {
        const FeedResult r = ParseAppStoreLookup(json, "com.x.app");
        EXPECT_TRUE(r.ok) << json << r.error;
        EXPECT_EQ(r.version, version) << json;
        EXPECT_EQ(r.shown, version) << json;
    }
    const std::pair<std::string, std::string> failed[] = {
        {"not json", "the App Store's answer is not JSON"},
        {"[1,2]", "the App Store's answer is not a JSON object"},
        {R"({"resultCount":0})", "the App Store's answer has no results list"},
        {R"({"results":{"version":"1"}})", "the App Store's answer has no results list"},
        {R"({"resultCount":0,"results":[]})", "the App Store does not list the app"},
        {R"({"results":["1.0"]})", "the App Store lists no Mac app with this identifier"},
        {Answer(Entry("software", "com.x.app", "\"9.9\"")),
         "the App Store lists no Mac app with this identifier"},
        {Answer(Entry("mac-software", "com.x.app.helper", "\"9.9\"")),
         "the App Store lists no Mac app with this identifier"},
        {R"({"results":[{"version":"1.0","bundleId":"com.x.app"}]})",
         "the App Store lists no Mac app with this identifier"},
        {Answer(Entry("mac-software", "com.x.app", "15.4")),
         "the App Store's result has no version"},
        {R"({"results":[{"kind":"mac-software","bundleId":"com.x.app"}]})",
         "the App Store's result has no version"},
        {Answer(Entry("mac-software", "com.x.app", "\"\"")), "the App Store's version is empty"},
        {Answer(Entry("mac-software", "com.x.app", "\"" + std::string(10'000, '1') + "\"")),
         "the App Store's version is longer than 256 characters"},
        {Answer(Entry("mac-software", "com.x.app", "\"1\\u0007\"")),
         "the App Store's version holds control characters"},
        {Answer(Entry("mac-software", "com.x.app", "\"1\xFF\"")),
         "the App Store's answer is not JSON"},
        // Nesting bombs are refused before the parser runs, in or out of strings' reach.
        {std::string(100'000, '[') + std::string(100'000, ']'),
         "the App Store's answer is nested too deeply"},
        {R"({"results":[{"kind":"mac-software","bundleId":"com.x.app","version":"1","x":)" +
             std::string(40, '{') + std::string(40, '}') + "}]}",
         "the App Store's answer is nested too deeply"},
    };
    // The nesting cases run to 200,000 characters, so a failure message quotes only the first 80.
    for (const auto& [json, error] : failed) {
        const FeedResult r = ParseAppStoreLookup(json, "com.x.app");
        EXPECT_FALSE(r.ok) << json.substr(0, 80);
        EXPECT_EQ(r.error, error) << json.substr(0, 80);
    }
}

}  // namespace
}  // namespace pivra
