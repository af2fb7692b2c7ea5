/*
 * Checks the shared display formats with tables of inputs and expected texts. Cases that depend on
 * the language or the time zone set the environment through an EnvGuard created anew for each
 * case, so no case sees the setting of the one before. Pattern and parser tests use fixed times
 * and give the same result in every zone; the few checks that read the clock compare with a
 * tolerance or look only at the length.
 */
#include "text/format.h"

#include <gtest/gtest.h>

#include "tests/support/env_guard.h"

namespace pivra {
namespace {

// The portable rendering; macOS hands the count to the system's formatter (platform tests).
#if !defined(__APPLE__)
TEST(ByteCountTextTest, ReadsLikeFileSizes) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // The pair 999'499 and 999'500 marks the rounding edge: the first rounds down to 999 KB, the
    // second reaches 1000 KB and must move on to "1 MB". The pair 999 and 1000 marks the change
    // from bytes to KB.
    const Case cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},           {532, "532 bytes"},
        {999, "999 bytes"},      {1000, "1 KB"},          {12'345, "12 KB"},
        {999'499, "999 KB"},     {999'500, "1 MB"},       {1'000'000, "1 MB"},
        {1'234'567, "1.2 MB"},   {3'450'000'000, "3.45 GB"}, {3'400'000'000, "3.4 GB"},
        {2'000'000'000'000, "2 TB"}, {-532, "-532 bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteCountText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(ByteCountText(INT64_MAX), "9.22 EB");
    EXPECT_EQ(ByteCountText(INT64_MIN), "-9.22 EB");  // no overflow negating the smallest
}
#endif

TEST(YesNoTextTest, FollowsTheLanguageAtEachCall) {
    struct Case {
        const char* lang;
        int64_t flag;
        const char* word;
    };
    // Flag 255 stands for the nonzero values other than 1. "d" and "De_DE" must not count as
    // German, so the language check needs both letters in lower case.
    const Case cases[] = {{"en_US", 1, "Yes"},   {"en_US", 255, "Yes"}, {"en_US", 0, "No"},
                          {"de_AT", 1, "Ja"},    {"de_AT", 255, "Ja"},  {"de_AT", 0, "Nein"},
                          {"d", 1, "Yes"},       {"De_DE", 1, "Yes"},   {"", 0, "No"}};
    for (const auto& c : cases) {
        testing::EnvGuard env;
        env.Language(c.lang);
        EXPECT_EQ(YesNoText(c.flag), c.word) << c.lang << " " << c.flag;
    }
    // The two-argument form takes the language from the caller and needs no environment; a
    // negative flag is a yes too.
    EXPECT_EQ(YesNoText(-1, true), "Ja");
}

TEST(IsAffirmativeTest, OnlyTheYesWordsInAnyCase) {
    struct Case {
        const char* text;
        bool yes;
    };
    const Case cases[] = {{"Yes", true},  {"YES", true},  {"yes", true},  {"yEs", true},
                          {"Ja", true},   {"JA", true},   {"ja", true},   {"Yes ", false},
                          {" Ja", false}, {"y", false},   {"No", false},  {"Nein", false},
                          {"", false},    {"1", false},   {"Yess", false}, {"true", false}};
    for (const auto& c : cases) EXPECT_EQ(IsAffirmative(c.text), c.yes) << '"' << c.text << '"';
}

// Only an empty version drops the parentheses: a single blank is kept as it is, and an empty name
// gets no special treatment.
TEST(AppLabelTest, VersionInParenthesesWhenPresent) {
    EXPECT_EQ(AppLabel("Notes", "4.11"), "Notes (4.11)");
    EXPECT_EQ(AppLabel("Notes", ""), "Notes");
    EXPECT_EQ(AppLabel("Notes", " "), "Notes ( )");
    EXPECT_EQ(AppLabel("", "1"), " (1)");
}

// POSIX zone rules need no zone database; the guard restores TZ (tzset reads it afresh).
TEST(UtcOffsetTextTest, SignedHoursAndMinutes) {
    // POSIX zone strings count the offset westward, so the sign is the reverse of the expected
    // text: "CET-1" is one hour ahead of UTC and "EST5" five hours behind.
    const struct {
        const char* tz;
        const char* text;
    } cases[] = {{"UTC0", "UTC"},
                 {"CET-1", "UTC+01:00"},
                 {"EST5", "UTC-05:00"},
                 {"IST-5:30", "UTC+05:30"},
                 {"NST3:30", "UTC-03:30"}};
    for (const auto& c : cases) {
        testing::EnvGuard env;
        env.Set("TZ", c.tz);
        // The C library caches the zone, so the changed variable is read in explicitly.
        tzset();
        EXPECT_EQ(UtcOffsetText(1741966930), c.text) << c.tz;
    }
    // The last guard is gone by now; this call makes the library take up the restored zone.
    tzset();
}

TEST(ParseRecordDateTest, RoundTripsStoredDates) {
    const std::time_t when = std::time(nullptr) - 3600;
    const std::string stored = FormatRecordDate(when);
    // Four year digits, five fields of two and five separators make 19 characters; "Unknown" would
    // stop the test here.
    ASSERT_EQ(stored.size(), 19u);
    const int64_t parsed = ParseRecordDate(stored);
    // The clock is read twice, once for the stored date and once in LocalNow, so up to two seconds
    // of difference are accepted.
    EXPECT_NEAR(static_cast<double>(parsed), static_cast<double>(LocalNow() - 3600), 2.0);
}

TEST(ParseRecordDateTest, LocalSecondsOfTheWallClock) {
    EXPECT_EQ(ParseRecordDate("1970-01-01 00:00:00"), 0);
    // 20161 days of 86400 seconds plus 56530 for 15:42:10, whatever zone the machine is in.
    EXPECT_EQ(ParseRecordDate("2025-03-14 15:42:10"), 1741966930);
    // Fields may be shorter than the mask's width.
    EXPECT_EQ(ParseRecordDate("1970-1-2 3:4:5"), 86400 + 3 * 3600 + 4 * 60 + 5);
}

TEST(ParseRecordDateTest, RejectsWhatDoesNotFitTheMask) {
    // Breaks one rule at a time: extra blanks at either end, wrong separators, a missing part,
    // fields with too many digits, a sign, and fields with no digit at all.
    const char* bad[] = {"Unknown",
                         "",
                         "2025-03-14 15:42:10 ",
                         " 2025-03-14 15:42:10",
                         "2025-03-14T15:42:10",
                         "2025-03-14 15:42",
                         "20255-03-14 15:42:10",
                         "2025-003-14 15:42:10",
                         "2025-03-14 15:42:1x",
                         "2025/03/14 15:42:10",
                         "-025-03-14 15:42:10",
                         "2025-03-14 15::10",
                         "2025--14 15:42:10"};
    for (const char* text : bad) EXPECT_EQ(ParseRecordDate(text), -1) << '"' << text << '"';
}

TEST(NowTextTest, DatePatterns) {
    std::tm t{};
    // Month index 2 is March, so month 03 and day 04 differ and a mix-up of the two would show.
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 15;
    t.tm_min = 2;
    t.tm_sec = 9;
    EXPECT_EQ(FormatDatePattern("MMddyyyy_HHmmss", t), "03042025_150209");
    EXPECT_EQ(FormatDatePattern("ddMMyyyy_HHmmss", t), "04032025_150209");
    EXPECT_EQ(FormatDatePattern("MM-dd-yyyy HH:mm a", t), "03-04-2025 15:02 PM");
    EXPECT_EQ(FormatDatePattern("dd-MM-yyyy hh:mm a", t), "04-03-2025 03:02 PM");
    EXPECT_EQ(FormatDatePattern("'at' HH 'o''clock'", t), "at 15 o'clock");
    t.tm_hour = 0;
    EXPECT_EQ(FormatDatePattern("HH:mm a / h", t), "00:02 AM / 12");
    // The year depends on the clock, so only its length is checked.
    EXPECT_EQ(NowText("yyyy").size(), 4u);
}

}  // namespace
}  // namespace pivra
