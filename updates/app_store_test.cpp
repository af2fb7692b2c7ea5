#include "updates/app_store.h"

#include <gtest/gtest.h>

#include <string>

namespace pivra {
namespace {

TEST(AppStoreLookupUrl, EncodesTheIdentifierAndCountry) {
    EXPECT_EQ(AppStoreLookupUrl("com.apple.dt.Xcode", "de"),
              "https://itunes.apple.com/lookup?bundleId=com.apple.dt.Xcode&country=de");
    EXPECT_EQ(AppStoreLookupUrl("a&b=c d", "GB"),
              "https://itunes.apple.com/lookup?bundleId=a%26b%3Dc%20d&country=gb");
    EXPECT_EQ(AppStoreLookupUrl("x", "&x"),
              "https://itunes.apple.com/lookup?bundleId=x&country=us");
}

TEST(AppStoreCountry, TakesTheRegion) {
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de"}, {"en_GB", "gb"}, {"en-US", "us"}, {"zh-Hans-CN", "cn"},
        {"fr_CA@euro", "ca"},  {"C", "us"},     {"", "us"},      {"POSIX", "us"},
        {"de", "us"},
    };
    for (const auto& [locale, country] : cases)
        EXPECT_EQ(AppStoreCountry(locale), country) << locale;
}

TEST(ParseAppStoreLookup, ReadsTheFirstResultsVersion) {
    const std::pair<std::string, std::string> ok[] = {
        {R"({"resultCount":1,"results":[{"version":"15.4","bundleId":"x"}]})", "15.4"},
        {R"({"results":[{"version":" 2.0 "},{"version":"9"}]})", "2.0"},
    };
    for (const auto& [json, version] : ok) {
        const FeedResult r = ParseAppStoreLookup(json);
        EXPECT_TRUE(r.ok) << json << r.error;
        EXPECT_EQ(r.version, version);
        EXPECT_EQ(r.shown, version);
    }
    const std::pair<std::string, std::string> failed[] = {
        {"not json", "the App Store's answer is not JSON"},
        {"[1,2]", "the App Store's answer is not a JSON object"},
        {R"({"resultCount":0})", "the App Store's answer has no results list"},
        {R"({"results":{"version":"1"}})", "the App Store's answer has no results list"},
        {R"({"resultCount":0,"results":[]})", "the App Store does not list the app"},
        {R"({"results":["1.0"]})", "the App Store's result is not an object"},
        {R"({"results":[{"version":15.4}]})", "the App Store's result has no version"},
        {R"({"results":[{"name":"x"}]})", "the App Store's result has no version"},
        {R"({"results":[{"version":""}]})", "the App Store's version is empty"},
        {"{\"results\":[{\"version\":\"" + std::string(10'000, '1') + "\"}]}",
         "the App Store's version is longer than 256 characters"},
        {"{\"results\":[{\"version\":\"1\\u0007\"}]}",
         "the App Store's version holds control characters"},
        {"{\"results\":[{\"version\":\"1\xFF\"}]}", "the App Store's answer is not JSON"},
        {std::string(100'000, '[') + std::string(100'000, ']'),
         "the App Store's answer is not a JSON object"},
    };
    for (const auto& [json, error] : failed) {
        const FeedResult r = ParseAppStoreLookup(json);
        EXPECT_FALSE(r.ok) << json.substr(0, 80);
        EXPECT_EQ(r.error, error) << json.substr(0, 80);
    }
}

}  // namespace
}  // namespace pivra
