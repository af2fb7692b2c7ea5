// The macOS services behind the platform headers, on the machine running the tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

#include "platform/activity.h"
#include "platform/file_icon.h"
#include "platform/formatters.h"
#include "platform/locale.h"

namespace pivra {
namespace {

TEST(MacLocaleTest, SystemAnswersAndTheTestSeam) {
    const std::string language = PreferredLanguage();
    EXPECT_FALSE(language.empty());
    EXPECT_FALSE(CurrentLocaleIdentifier().empty());
    OverridePreferredLanguage("de-AT");
    OverrideLocaleIdentifier("en_US");
    EXPECT_EQ(PreferredLanguage(), "de-AT");
    EXPECT_EQ(CurrentLocaleIdentifier(), "en_US");
    OverridePreferredLanguage(std::nullopt);
    OverrideLocaleIdentifier(std::nullopt);
    EXPECT_EQ(PreferredLanguage(), language);
    EXPECT_GE(OsMajorVersion(), 13);
    EXPECT_TRUE(OsVersionGateApplies());
    EXPECT_GE(ProcessorCount(), 1);
    const std::string home = HomeFolder();
    EXPECT_EQ(home.front(), '/');
    EXPECT_EQ(home.back(), '/');
}

std::string PowerAssertions() {
    std::string out;
    if (FILE* pipe = popen("pmset -g assertions", "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A user-initiated activity holds a power assertion under its reason: that is what keeps App
// Nap away, and it must end with the object.
TEST(MacActivityTest, HeldWhileAliveAndEndedAfter) {
    const std::string reason = "Pivra activity test " + std::to_string(getpid());
    {
        KeepWorking working(reason);
        EXPECT_NE(PowerAssertions().find(reason), std::string::npos);
    }
    EXPECT_EQ(PowerAssertions().find(reason), std::string::npos);
}

TEST(MacIconTest, WorkspaceIconOfASystemApp) {
    ASSERT_TRUE(HasFileIconService());
    const auto pixels = FileIconPixels("/System/Applications/Calculator.app", 24);
    ASSERT_TRUE(pixels.has_value());
    ASSERT_EQ(pixels->size(), 24u * 24 * 4);
    int opaque = 0;
    for (std::size_t k = 3; k < pixels->size(); k += 4) opaque += (*pixels)[k] == 255;
    EXPECT_GT(opaque, 100);  // an app icon fills most of its square
    // A path that is not UTF-8 must not bring the service down.
    (void)FileIconPixels("/tmp/\xFF\xFE.app", 24);
    EXPECT_FALSE(FileIconPixels("", 24).has_value());

    // Both sizes of the list from one lookup, in the order asked; a size out of range or no
    // size at all gives nothing.
    const auto both = FileIconPixelsAt("/System/Applications/Calculator.app", {24, 48});
    ASSERT_TRUE(both.has_value());
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ((*both)[0].size(), 24u * 24 * 4);
    EXPECT_EQ((*both)[1].size(), 48u * 48 * 4);
    EXPECT_EQ((*both)[0], *pixels);
    EXPECT_FALSE(FileIconPixelsAt("/System/Applications/Calculator.app", {24, 0}).has_value());
    EXPECT_FALSE(FileIconPixelsAt("/System/Applications/Calculator.app", {}).has_value());
}

TEST(MacFormatterTest, SystemByteCountAndDateTexts) {
    const auto zero = SystemByteCountText(0);
    ASSERT_TRUE(zero.has_value());
    EXPECT_FALSE(zero->empty());
    const auto mega = SystemByteCountText(1'234'567);
    ASSERT_TRUE(mega.has_value());
    EXPECT_NE(mega->find("MB"), std::string::npos) << *mega;  // decimal units, file style

    OverrideLocaleIdentifier("en_US");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto year = SystemDateText("yyyy");
    ASSERT_TRUE(year.has_value());
    EXPECT_EQ(*year, std::to_string(local.tm_year + 1900));
    const auto title = SystemDateText("MM-dd-yyyy HH:mm a");
    ASSERT_TRUE(title.has_value());
    EXPECT_TRUE(std::regex_match(*title, std::regex(R"(\d\d-\d\d-\d{4} \d\d:\d\d (AM|PM))")))
        << *title;
    EXPECT_EQ(SystemDateText("'at' HH 'o''clock'")->substr(0, 3), "at ");
    OverrideLocaleIdentifier(std::nullopt);
}

}  // namespace
}  // namespace pivra
