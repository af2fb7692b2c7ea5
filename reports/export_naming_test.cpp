/*
 * Checks the naming of exports: the locale rule, the timestamp patterns, the view words and the
 * complete file names, dialog titles and type filters. Patterns are first tried on a fixed date,
 * then the functions that read the clock are compared with the current time under several locales.
 * File names are built from a fixed timestamp, so they can be compared in full.
 */
#include "reports/export_naming.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "tests/support/env_guard.h"
#include "text/format.h"

namespace pivra {
namespace {

// The near misses matter as much as the hits: other case, a suffix, a trailing space, the bare
// language and an empty identifier all have to come out day first.
TEST(ExportNamingTest, MonthFirstOnlyForExactlyEnUsAndEnCa) {
    const struct {
        const char* id;
        bool monthFirst;
    } cases[] = {{"en_US", true},  {"en_CA", true},        {"en_GB", false}, {"de_DE", false},
                 {"fr_CA", false}, {"en_US_POSIX", false}, {"en_us", false}, {"en", false},
                 {"", false},      {"en_US ", false}};
    for (const auto& c : cases) EXPECT_EQ(IsMonthFirstLocale(c.id), c.monthFirst) << c.id;
}

TEST(ExportNamingTest, PatternsOnAFixedClock) {
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so 125 and 2 stand for March 2025. Day 14
    // cannot be a month, which makes a swapped order visible.
    when.tm_year = 2025 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 14;
    when.tm_hour = 15;
    when.tm_min = 42;
    when.tm_sec = 10;
    EXPECT_EQ(FormatDatePattern(FileTimestampPattern(true), when), "03142025_154210");
    EXPECT_EQ(FormatDatePattern(FileTimestampPattern(false), when), "14032025_154210");
    EXPECT_EQ(TitleTimestampPattern(true), "MM-dd-yyyy HH:mm a");
    EXPECT_EQ(TitleTimestampPattern(false), "dd-MM-yyyy HH:mm a");
    // 24-hour hour with the marker, as the title pattern asks.
    EXPECT_EQ(FormatDatePattern(TitleTimestampPattern(true), when).substr(0, 17),
              "03-14-2025 15:42 ");
    // The 17 characters are the date (10), a space, the time (5) and a space; the text of the
    // marker after them is left unchecked.
    EXPECT_EQ(FormatDatePattern(TitleTimestampPattern(false), when).substr(0, 17),
              "14-03-2025 15:42 ");
}

// The timestamp of a call must equal the pattern's text taken just before or just after it.
void ExpectNowIn(const std::string& pattern, const std::function<std::string()>& stamp) {
    // The clock may tick between two readings, so the stamp is taken between two others and has to
    // equal one of them.
    const std::string before = NowText(pattern);
    const std::string got = stamp();
    const std::string after = NowText(pattern);
    EXPECT_TRUE(got == before || got == after) << got << " vs " << before << "/" << after;
}

// The expected order comes from the table, not from IsMonthFirstLocale. "en_US.UTF-8" must be
// month first although that function accepts only the bare "en_US", so the encoding has to be gone
// from the identifier by then.
TEST(ExportNamingTest, TimestampsFollowTheLocaleReadAfresh) {
    const struct {
        const char* lcAll;
        bool monthFirst;
    } cases[] = {{"en_US.UTF-8", true},
                 {"en_CA", true},
                 {"en_GB.UTF-8", false},
                 {"de_DE.UTF-8", false},
                 {"fr_CA.UTF-8", false},
                 {"en_US_POSIX", false},
                 {"C", false}};
    for (const auto& c : cases) {
        testing::EnvGuard env;
        // Set before the stamps are taken, as each of them reads the locale anew.
        env.Locale(c.lcAll);
        SCOPED_TRACE(c.lcAll);
        ExpectNowIn(FileTimestampPattern(c.monthFirst), FileTimestamp);
        ExpectNowIn(TitleTimestampPattern(c.monthFirst), TitleTimestamp);
    }
}

// Pins the numbers behind the views: All is 21 and Changes is 41, with 20 and 42 just outside
// giving an empty word.
TEST(ExportNamingTest, ViewWordsByNumber) {
    const char* const words[] = {
        "All",        "Unsigned",          "Sandboxed",        "Notarized",     "AppStore",
        "Intel",      "Silicon",           "Catalyst",         "AppleScript",   "LowUsage",
        "RecentAdds", "CameraPerms",       "MicrophonePerms",  "LocationPerms", "LaunchAgents",
        "Electron",   "SignatureProblems", "OutdatedElectron", "InsecureFeeds", "UpdatesAvailable",
        "Changes"};
    for (int n = 21; n <= 41; ++n) {
        EXPECT_STREQ(ViewWord(static_cast<FilterView>(n)), words[n - 21]) << n;
    }
    EXPECT_STREQ(ViewWord(static_cast<FilterView>(20)), "");
    EXPECT_STREQ(ViewWord(static_cast<FilterView>(42)), "");
}

TEST(ExportNamingTest, ProposedNamesTitlesAndPatterns) {
    const std::string ts = "03142025_154210";
    // The view is passed but must not show up in the name; the JSON case below checks the same.
    EXPECT_EQ(ProposedFileName(ExportKind::SummaryCsv, FilterView::Unsigned, ts),
              "Pivra_Scan_Summary_03142025_154210.csv");
    EXPECT_EQ(ProposedFileName(ExportKind::AppListCsv, FilterView::All, ts),
              "Pivra_App_Scanner_Report_All_03142025_154210.csv");
    EXPECT_EQ(ProposedFileName(ExportKind::AppListCsv, FilterView::LaunchAgents, ts),
              "Pivra_App_Scanner_Report_LaunchAgents_03142025_154210.csv");
    // 99 is no known view: its empty word leaves the double underscore.
    EXPECT_EQ(ProposedFileName(ExportKind::AppListCsv, static_cast<FilterView>(99), ts),
              "Pivra_App_Scanner_Report__03142025_154210.csv");
    EXPECT_EQ(ProposedFileName(ExportKind::AppListJson, FilterView::Unsigned, ts),
              "Pivra_App_Scanner_Report_03142025_154210.json");
    EXPECT_EQ(ProposedFileName(ExportKind::HtmlReport, FilterView::Electron, ts),
              "Pivra_App_Scanner_Report_Electron_03142025_154210.html");

    EXPECT_STREQ(DialogTitle(ExportKind::SummaryCsv), "Save Summary CSV");
    EXPECT_STREQ(DialogTitle(ExportKind::AppListCsv), "Save App Scan CSV");
    EXPECT_STREQ(DialogTitle(ExportKind::AppListJson), "Save App Scan JSON");
    EXPECT_STREQ(TypePattern(ExportKind::SummaryCsv), "CSV Files (*.csv)|*.csv");
    EXPECT_STREQ(TypePattern(ExportKind::AppListCsv), "CSV Files (*.csv)|*.csv");
    EXPECT_STREQ(TypePattern(ExportKind::AppListJson), "JSON|*.json");
    EXPECT_STREQ(DialogTitle(ExportKind::HtmlReport), "Save HTML Report");
    EXPECT_STREQ(TypePattern(ExportKind::HtmlReport), "HTML Files (*.html)|*.html");
}

}  // namespace
}  // namespace pivra
