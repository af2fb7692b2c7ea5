/*
 * Pins down the list's rules with tables and short examples, on records built in memory and a
 * fixed clock value. Record supplies a base app that the filter cases alter by at most one field,
 * and DateText turns offsets from that clock into stored dates, so the 30-day limit can be tested
 * to the second. The later tests cover the red marking, cells, row styles, drop-down, added
 * columns and titles. Expected texts are written out in full, invisible direction characters
 * included, so a change in wording or in the order of marks shows up here.
 */
#include "views/list_logic.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/record_factory.h"

namespace pivra {
namespace {

// A signed, often used app that no view but All shows; each case changes what it needs.
AppRecord Record(const std::function<void(AppFacts&)>& fill) {
    // The case's fill comes last, so it can override the defaults set before it. Those defaults
    // matter: 10 launches stay out of LowUsage, and the two "No" texts stay out of the Catalyst
    // and AppleScript views.
    return testing::RecordOf("App")
        .Signature("Developer ID Application: Someone (ABC123)")
        .Arch("Universal")
        .Created("Unknown")
        .With([](AppFacts& f) {
            f.AppleScript = "No";
            f.IsCatalystOrIOSApp = "No";
            f.LaunchCount = 10;
        })
        .With(fill);
}

// A fixed clock value, passed in as localNow, keeps the date cases independent of the day the
// tests run.
constexpr int64_t kNow = 1'700'000'000;
// Written out again here, because the constant of the code under test sits in an anonymous
// namespace and cannot be reached.
constexpr int64_t kThirtyDays = 2'592'000;

std::string DateText(int64_t localSeconds) {
    // Local seconds count wall-clock time as UTC, so gmtime gives the wall-clock fields.
    const std::time_t t = static_cast<std::time_t>(localSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    // The mask gives 19 characters and a terminator, which fit in buf. It has to match what
    // ParseRecordDate reads, or the recent cases would be turned down as malformed.
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

struct InclusionCase {
    // Also becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    FilterView view;
    std::function<void(AppFacts&)> fill;
    bool included;
};

class InclusionTest : public ::testing::TestWithParam<InclusionCase> {};

TEST_P(InclusionTest, FollowsTheTable) {
    const InclusionCase& c = GetParam();
    EXPECT_EQ(FilterIncludes(c.view, Record(c.fill), kNow), c.included) << c.name;
}

auto Nothing = [](AppFacts&) {};

// Apart from All, the views here appear with a hit and a miss, and the limits have rows on both
// sides: 4 launches are in and 5 out; exactly 30 days is out and one second less is in. The rows
// with 2 tell two kinds of flag apart: IsSandboxed takes any nonzero value, while the uses_ fields
// want exactly 1. The casts from 37 and 0 give values with no case in the switch, which must
// include nothing.
const InclusionCase kInclusionCases[] = {
    {"AllPlain", FilterView::All, Nothing, true},
    {"UnsignedAuthority", FilterView::Unsigned, Nothing, false},
    {"UnsignedNotSigned", FilterView::Unsigned, [](AppFacts& f) { f.SignatureInfo = "Not Signed"; },
     true},
    {"UnsignedUnknown", FilterView::Unsigned,
     [](AppFacts& f) { f.SignatureInfo = "Unsigned or Unknown"; }, true},
    {"UnsignedContainsNotSigned", FilterView::Unsigned,
     [](AppFacts& f) { f.SignatureInfo = "code object is NOT SIGNED at all"; }, true},
    {"SandboxedSet", FilterView::Sandboxed, [](AppFacts& f) { f.IsSandboxed = 1; }, true},
    {"SandboxedAnyNonzero", FilterView::Sandboxed, [](AppFacts& f) { f.IsSandboxed = 2; }, true},
    {"SandboxedClear", FilterView::Sandboxed, Nothing, false},
    {"NotarizedSet", FilterView::Notarized, [](AppFacts& f) { f.IsNotarized = 1; }, true},
    {"NotarizedClear", FilterView::Notarized, Nothing, false},
    {"AppStoreSet", FilterView::AppStore, [](AppFacts& f) { f.IsFromMacAppStore = 1; }, true},
    {"AppStoreClear", FilterView::AppStore, Nothing, false},
    {"IntelOnly", FilterView::Intel, [](AppFacts& f) { f.Architecture = "Intel"; }, true},
    {"IntelNotUniversal", FilterView::Intel, Nothing, false},
    {"IntelCaseSensitive", FilterView::Intel, [](AppFacts& f) { f.Architecture = "intel"; }, false},
    {"SiliconExact", FilterView::Silicon, [](AppFacts& f) { f.Architecture = "Apple Silicon"; },
     true},
    {"SiliconNotUniversal", FilterView::Silicon, Nothing, false},
    {"SiliconCaseSensitive", FilterView::Silicon,
     [](AppFacts& f) { f.Architecture = "apple silicon"; }, false},
    {"CatalystYes", FilterView::Catalyst, [](AppFacts& f) { f.IsCatalystOrIOSApp = "Yes"; }, true},
    {"CatalystGermanJa", FilterView::Catalyst, [](AppFacts& f) { f.IsCatalystOrIOSApp = "Ja"; },
     true},
    {"CatalystNein", FilterView::Catalyst, [](AppFacts& f) { f.IsCatalystOrIOSApp = "Nein"; },
     false},
    {"CatalystOne", FilterView::Catalyst, [](AppFacts& f) { f.IsCatalystOrIOSApp = "1"; }, false},
    {"AppleScriptYes", FilterView::AppleScript, [](AppFacts& f) { f.AppleScript = "YES"; }, true},
    {"AppleScriptGermanJa", FilterView::AppleScript, [](AppFacts& f) { f.AppleScript = "Ja"; },
     true},
    {"AppleScriptNo", FilterView::AppleScript, Nothing, false},
    {"LowUsageFour", FilterView::LowUsage, [](AppFacts& f) { f.LaunchCount = 4; }, true},
    {"LowUsageFive", FilterView::LowUsage, [](AppFacts& f) { f.LaunchCount = 5; }, false},
    {"LowUsageZero", FilterView::LowUsage, [](AppFacts& f) { f.LaunchCount = 0; }, true},
    {"LowUsageNegative", FilterView::LowUsage, [](AppFacts& f) { f.LaunchCount = -3; }, true},
    {"RecentUnknown", FilterView::RecentAdds, Nothing, false},
    {"RecentExactlyThirtyDays", FilterView::RecentAdds,
     [](AppFacts& f) { f.InstallDate = DateText(kNow - kThirtyDays); }, false},
    {"RecentOneSecondLater", FilterView::RecentAdds,
     [](AppFacts& f) { f.InstallDate = DateText(kNow - kThirtyDays + 1); }, true},
    {"RecentToday", FilterView::RecentAdds, [](AppFacts& f) { f.InstallDate = DateText(kNow); },
     true},
    {"RecentMalformed", FilterView::RecentAdds,
     [](AppFacts& f) { f.InstallDate = DateText(kNow) + " "; }, false},
    {"CameraOne", FilterView::CameraPerms, [](AppFacts& f) { f.uses_camera = 1; }, true},
    {"CameraTwoIsNotOne", FilterView::CameraPerms, [](AppFacts& f) { f.uses_camera = 2; }, false},
    {"CameraZero", FilterView::CameraPerms, Nothing, false},
    {"MicrophoneOne", FilterView::MicrophonePerms, [](AppFacts& f) { f.uses_microphone = 1; },
     true},
    {"MicrophoneTwoIsNotOne", FilterView::MicrophonePerms,
     [](AppFacts& f) { f.uses_microphone = 2; }, false},
    {"LocationOne", FilterView::LocationPerms, [](AppFacts& f) { f.uses_location = 1; }, true},
    {"LocationTwoIsNotOne", FilterView::LocationPerms, [](AppFacts& f) { f.uses_location = 2; },
     false},
    {"LaunchAgentSet", FilterView::LaunchAgents, [](AppFacts& f) { f.LaunchAgent = 1; }, true},
    {"LaunchAgentClear", FilterView::LaunchAgents, Nothing, false},
    {"ElectronSet", FilterView::Electron, [](AppFacts& f) { f.IsElectronApp = 1; }, true},
    {"ElectronClear", FilterView::Electron, Nothing, false},
    {"UnknownNumber", static_cast<FilterView>(37), Nothing, false},
    {"UnknownNumberZero", static_cast<FilterView>(0), Nothing, false},
};

// The generator names the tests after the rows, as in
// Views/InclusionTest.FollowsTheTable/LowUsageFour, so a failure shows its case directly.
INSTANTIATE_TEST_SUITE_P(Views, InclusionTest, ::testing::ValuesIn(kInclusionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Upper and lower case do not matter, and "Signing" alone is no match, because the function looks
// for "unsigned" or the whole text "not signed".
TEST(RedMarkingTest, SignatureTexts) {
    EXPECT_TRUE(IsUnsignedSignature("Not Signed"));
    EXPECT_TRUE(IsUnsignedSignature("Unsigned or Unknown"));
    EXPECT_TRUE(IsUnsignedSignature("UNSIGNED"));
    EXPECT_FALSE(IsUnsignedSignature("Developer ID Application: Someone (ABC123)"));
    EXPECT_FALSE(IsUnsignedSignature("Apple Mac OS Application Signing"));
    // The red test wants the whole text "not signed"; the Unsigned view only a part of it.
    EXPECT_FALSE(IsUnsignedSignature("code is not signed at all"));
    EXPECT_FALSE(IsUnsignedSignature(""));
}

TEST(RowCellsTest, FiveCellsFromTheRecord) {
    const AppRecord r = Record([](AppFacts& f) {
        f.DisplayName = "Notes";
        f.Version = "4.11";
        f.AppTypeCode = 1;
        f.Architecture = "Apple Silicon";
        f.InstallDate = "2024-02-29 08:05:09";
        f.Size = 1'234'567;
    });
    // U+2068 and U+2069 open and close an isolate; the name and the version have one each, while
    // the parentheses stay outside.
    const std::array<std::string, 5> expected = {"\u2068Notes\u2069 (\u20684.11\u2069)",
                                                 "Menu Bar App", "Apple Silicon",
                                                 "2024-02-29 08:05:09", "1.2 MB"};
    EXPECT_EQ(RowCells(r), expected);

    // With no version set, the parentheses go too, not just their content.
    const AppRecord bare = Record([](AppFacts& f) { f.DisplayName = "Notes"; });
    EXPECT_EQ(RowCells(bare)[0], "\u2068Notes\u2069");
}

// The most severe known fact colours the row: modified code above everything, the red of an
// unsigned signature text only while no verdict says more, then an outdated Electron or a
// plain-http feed; an update on offer does not colour the row.
TEST(RowStyleTest, MostSevereKnownFact) {
    struct Case {
        const char* what;
        const char* signature;
        const char* verdict;
        const char* electron;
        const char* feed;
        const char* update;
        RowStyle style;
    };
    // The rows show what a verdict changes: "Unsigned or Unknown" is red while unchecked, plain
    // once the verdict is valid-adhoc, and a Problem once it is modified. "not-checked" counts as
    // no verdict, so "Not Signed" stays red there. An old Electron gives a Warning unless the row
    // is red already.
    const Case cases[] = {
        {"plain", "Developer ID Application: A (1)", "", "", "", "", RowStyle::Plain},
        {"unsigned, unchecked", "Unsigned or Unknown", "", "", "", "", RowStyle::Unsigned},
        {"unsigned, not checked", "Not Signed", "not-checked", "", "", "", RowStyle::Unsigned},
        {"ad hoc, known", "Unsigned or Unknown", "valid-adhoc", "", "", "", RowStyle::Plain},
        {"not signed, known", "Not Signed", "not-signed", "", "", "", RowStyle::Plain},
        {"modified", "Unsigned or Unknown", "modified", "", "", "", RowStyle::Problem},
        {"untrusted", "Developer ID Application: A (1)", "untrusted", "", "", "",
         RowStyle::Problem},
        {"old Electron", "Developer ID Application: A (1)", "valid", "12.0.0", "", "",
         RowStyle::Warning},
        {"old Electron, unsigned", "Unsigned or Unknown", "", "12.0.0", "", "",
         RowStyle::Unsigned},
        {"http feed, ad hoc known", "Unsigned or Unknown", "valid-adhoc", "",
         "http://example.invalid/a.xml", "", RowStyle::Warning},
        {"update available", "Developer ID Application: A (1)", "", "", "", "available",
         RowStyle::Plain},
    };
    for (const Case& c : cases) {
        const AppRecord r = Record([&c](AppFacts& f) {
            f.SignatureInfo = c.signature;
            f.SignatureCheck = c.verdict;
            f.ElectronVersion = c.electron;
            f.UpdateFeedURL = c.feed;
            // Searching back from position 0 can match just at the start, so this is a prefix
            // test; an address that begins with "https:" does not pass, its fifth character being
            // an s.
            f.UpdateFeedInsecure = std::string(c.feed).rfind("http:", 0) == 0;
            f.UpdateStatus = c.update;
            // The fields are C strings, so the first character tells whether a text is there;
            // cases with neither Electron nor feed stay marked as not scanned.
            f.ComponentsScanned = c.electron[0] != '\0' || c.feed[0] != '\0';
        });
        EXPECT_EQ(RowStyleOf(r), c.style) << c.what;
    }
}

// The name cell reads from the left whatever the name, with the problem mark of a problem
// row; the bundle's texts among the added cells are isolated too.
TEST(ListCellTextTest, NameIsolatedAndMarked) {
    // Kept apart so that the expected strings show the order: direction mark, problem mark, then
    // the isolated text.
    const std::string lrm = "\u200E", mark(kProblemMarker);
    const AppRecord arabic = Record([](AppFacts& f) {
        f.DisplayName = "\u062A\u0637\u0628\u064A\u0642";
        f.Version = "7.0";
    });
    EXPECT_EQ(ListCellText(arabic, 0, false),
              lrm + "\u2068\u062A\u0637\u0628\u064A\u0642\u2069 (\u20687.0\u2069)");
    // A right-to-left override is shown as a mark, and cannot reach past its isolate.
    const AppRecord trick = Record([](AppFacts& f) { f.DisplayName = "gnp.\u202Eexe"; });
    EXPECT_EQ(ListCellText(trick, 0, false), lrm + "\u2068gnp.\uFFFDexe\u2069");

    const AppRecord modified = Record([](AppFacts& f) {
        f.DisplayName = "Cracked";
        // The verdict alone makes this a problem row; the signature text is still that of a signed
        // app.
        f.SignatureCheck = "modified";
    });
    EXPECT_EQ(ListCellText(modified, 0, false), lrm + mark + "\u2068Cracked\u2069");
    // The verdict text is Pivra's own wording, not the bundle's, so it carries the marker but no
    // isolate and no direction mark.
    EXPECT_EQ(ListCellText(modified, 5, false), mark + "Modified");
    EXPECT_EQ(ListCellText(modified, 5, true), mark + "Verändert");
    // The type column stays unmarked even in a problem row; the mark belongs to the name and to
    // the added cell at fault.
    EXPECT_EQ(ListCellText(modified, 1, false), "Desktop App");

    const AppRecord update = Record([](AppFacts& f) {
        f.DisplayName = "Old";
        f.UpdateStatus = "available";
        // Starts with a Hebrew letter, the case where a cell without the leading mark could read
        // from the right.
        f.LatestVersion = "\u05D0 2.0";
    });
    EXPECT_EQ(ListCellText(update, 0, false), lrm + "\u2068Old\u2069");  // no mark
    // Finds the cell by its fact instead of a fixed number, so this check does not depend on the
    // column order.
    for (int64_t column = 5; column < 5 + static_cast<int64_t>(AddedListColumns().size());
         ++column) {
        if (AddedFactOfColumn(column) == AddedFact::LatestVersion) {
            EXPECT_EQ(ListCellText(update, column, false), lrm + "\u2068\u05D0 2.0\u2069");
        }
    }
}

TEST(BuildShownResultsTest, KeepsListOrderAndFilters) {
    const RecordList scan = {
        Record([](AppFacts& f) { f.DisplayName = "B", f.IsSandboxed = 1; }),
        Record([](AppFacts& f) { f.DisplayName = "A"; }),
        Record([](AppFacts& f) { f.DisplayName = "C", f.IsSandboxed = 1; }),
    };
    const RecordList shown = BuildShownResults(scan, FilterView::Sandboxed, kNow);
    // ASSERT rather than EXPECT, because the lines below index into shown and must not run on a
    // shorter list.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].DisplayName, "B");
    EXPECT_EQ(shown[1].DisplayName, "C");
    EXPECT_EQ(BuildShownResults(scan, FilterView::All, kNow).size(), 3u);
    EXPECT_TRUE(BuildShownResults(scan, FilterView::LaunchAgents, kNow).empty());
    EXPECT_TRUE(BuildShownResults({}, FilterView::All, kNow).empty());
}

// The drop-down: fifteen fixed entries, the launch-agent view while its option is on, then
// the added views.
TEST(DropDownViewTest, AddedViewsFollowWithOrWithoutTheLaunchAgentEntry) {
    struct Case {
        int64_t index;
        bool agents;
        std::optional<FilterView> view;
    };
    // Index 15 is where the option shows: off, it is the first added view; on, it is LaunchAgents,
    // and the added views move to 16 to 19. The end moves along from 19 to 20, and there, as for
    // -1, no view may come back.
    const Case cases[] = {
        {0, false, FilterView::All},
        {8, false, FilterView::Electron},
        {14, false, FilterView::LocationPerms},
        {15, false, FilterView::SignatureProblems},
        {17, false, FilterView::InsecureFeeds},
        {18, false, FilterView::UpdatesAvailable},
        {19, false, std::nullopt},
        {15, true, FilterView::LaunchAgents},
        {16, true, FilterView::SignatureProblems},
        {17, true, FilterView::OutdatedElectron},
        {18, true, FilterView::InsecureFeeds},
        {19, true, FilterView::UpdatesAvailable},
        {20, true, std::nullopt},
        {-1, true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropDownView(c.index, c.agents), c.view) << c.index << " " << c.agents;
    }
}

TEST(AddedListColumnsTest, VerdictElectronFeedAndUpdatesAfterTheFive) {
    const auto columns = AddedListColumns();
    // A fact that gains or loses its column shifts these numbers, and with them what the list
    // shows from column 5 on; 4 and 10 check the neighbours on both sides of the range.
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(AddedFactOfColumn(4), std::nullopt);
    EXPECT_EQ(AddedFactOfColumn(5), AddedFact::SignatureCheck);
    EXPECT_EQ(AddedFactOfColumn(6), AddedFact::ElectronVersion);
    EXPECT_EQ(AddedFactOfColumn(7), AddedFact::UpdateFeedURL);
    EXPECT_EQ(AddedFactOfColumn(8), AddedFact::UpdateStatus);
    EXPECT_EQ(AddedFactOfColumn(9), AddedFact::LatestVersion);
    EXPECT_EQ(AddedFactOfColumn(10), std::nullopt);
}

// A count of 0 has no wording of its own, and filtered titles ignore extendedFolders: the last
// case passes true and still ends like the one before.
TEST(ListTitleTest, English) {
    const UiText en = UiText::English();
    EXPECT_EQ(ListTitle(FilterView::All, 0, false, en),
              "Pivra found and scanned 0 user installed Apps");
    EXPECT_EQ(ListTitle(FilterView::All, 57, false, en),
              "Pivra found and scanned 57 user installed Apps");
    EXPECT_EQ(ListTitle(FilterView::All, 212, true, en), "Pivra found and scanned 212 Apps");
    EXPECT_EQ(ListTitle(FilterView::Unsigned, 12, false, en),
              "Pivra filtered view: 12 App(s) displayed");
    EXPECT_EQ(ListTitle(FilterView::Electron, 0, true, en),
              "Pivra filtered view: 0 App(s) displayed");
}

TEST(ListTitleTest, German) {
    const UiText de = UiText::German();
    EXPECT_EQ(ListTitle(FilterView::All, 57, false, de),
              "Pivra hat 57 installierte Benutzer-Apps gefunden und gescannt");
    EXPECT_EQ(ListTitle(FilterView::All, 212, true, de), "Pivra hat 212 Apps");
    EXPECT_EQ(ListTitle(FilterView::Sandboxed, 12, false, de),
              "Pivra \u2013 gefilterte Ansicht: 12 App(s) angezeigt");
}

}  // namespace
}  // namespace pivra
