#include "views/sort.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tests/support/record_factory.h"
#include "text/utf16.h"

namespace pivra {
namespace {

// A record with an id in BundleID so ties can be traced.
testing::RecordBuilder Rec(const std::string& id, const std::string& name) {
    return testing::RecordOf(name).Id(id).Created("Unknown").Arch("Universal");
}

std::vector<std::string> Ids(const RecordList& list) {
    std::vector<std::string> ids;
    for (const auto& r : list) ids.push_back(r.Facts.BundleID);
    return ids;
}

using Ids_ = std::vector<std::string>;

TEST(SortResultsTest, ByNameIgnoringCase) {
    RecordList list = {Rec("1", "beta"), Rec("2", "Alpha"), Rec("3", "alp"), Rec("4", "Gamma")};
    SortResults(list, 0, true);
    EXPECT_EQ(Ids(list), (Ids_{"3", "2", "1", "4"}));
    SortResults(list, 0, false);
    EXPECT_EQ(Ids(list), (Ids_{"4", "1", "2", "3"}));
}

TEST(SortResultsTest, CaseOnlyDifferencesKeepTheirOrderBothWays) {
    RecordList list = {Rec("a", "zoom"), Rec("b", "Mail"), Rec("c", "Zoom")};
    SortResults(list, 0, true);
    EXPECT_EQ(Ids(list), (Ids_{"b", "a", "c"}));
    SortResults(list, 0, false);
    EXPECT_EQ(Ids(list), (Ids_{"a", "c", "b"}));
}

TEST(SortResultsTest, EqualSizesKeepPreviousOrderAlsoDescending) {
    RecordList list = {Rec("a", "A").Size(5), Rec("b", "B").Size(7), Rec("c", "C").Size(5),
                       Rec("d", "D").Size(7)};
    SortResults(list, 4, false);
    EXPECT_EQ(Ids(list), (Ids_{"b", "d", "a", "c"}));
    SortResults(list, 4, true);
    EXPECT_EQ(Ids(list), (Ids_{"a", "c", "b", "d"}));
}

TEST(SortResultsTest, SizeIsSigned64Bit) {
    RecordList list = {Rec("big", "A").Size(int64_t{1} << 40), Rec("neg", "B").Size(-1),
                       Rec("zero", "C")};
    SortResults(list, 4, true);
    EXPECT_EQ(Ids(list), (Ids_{"neg", "zero", "big"}));
}

TEST(SortResultsTest, TiesFollowThePreviousSort) {
    // By type after by name: each type's apps stay in name order.
    RecordList list = {Rec("c", "Cat").TypeCode(1), Rec("a", "Ant"), Rec("d", "Dog"),
                       Rec("b", "Bee").TypeCode(1)};
    SortResults(list, 0, true);
    SortResults(list, 1, true);  // "Desktop App" < "Menu Bar App"
    EXPECT_EQ(Ids(list), (Ids_{"a", "d", "b", "c"}));
    SortResults(list, 1, false);
    EXPECT_EQ(Ids(list), (Ids_{"b", "c", "a", "d"}));
}

TEST(SortResultsTest, UnknownDatesLastAscendingFirstDescending) {
    RecordList list = {Rec("u", "A"), Rec("new", "B").Created("2024-05-01 10:00:00"),
                       Rec("old", "C").Created("2019-12-31 23:59:59")};
    SortResults(list, 3, true);
    EXPECT_EQ(Ids(list), (Ids_{"old", "new", "u"}));
    SortResults(list, 3, false);
    EXPECT_EQ(Ids(list), (Ids_{"u", "new", "old"}));
}

TEST(SortResultsTest, ArchitectureColumnAndPrefixFirst) {
    RecordList list = {Rec("u", "A").Arch("Universal"), Rec("i", "B").Arch("Intel"),
                       Rec("s", "C").Arch("Apple Silicon"), Rec("a", "D").Arch("Apple")};
    SortResults(list, 2, true);
    EXPECT_EQ(Ids(list), (Ids_{"a", "s", "i", "u"}));
}

TEST(SortResultsTest, ComparesUtf16UnitsNotBytes) {
    // U+00E9 (one unit, 0xE9) sorts before U+FB01 (0xFB01) and after ASCII; the astral
    // U+1F600 is a surrogate pair (0xD83D...) and so sorts before U+FB01 in UTF-16 order,
    // although its UTF-8 bytes are larger.
    RecordList list = {Rec("fi", "\uFB01"), Rec("emoji", "\U0001F600"), Rec("e", "\u00C9"),
                       Rec("z", "z")};
    SortResults(list, 0, true);
    EXPECT_EQ(Ids(list), (Ids_{"z", "e", "emoji", "fi"}));
}

TEST(SortResultsTest, ColumnOutsideRangeLeavesOrder) {
    RecordList list = {Rec("b", "B"), Rec("a", "A")};
    for (int64_t column : {int64_t{-1}, int64_t{8}, int64_t{99}}) {
        SortResults(list, column, true);
        EXPECT_EQ(Ids(list), (Ids_{"b", "a"})) << column;
    }
    RecordList empty;
    SortResults(empty, 0, true);
    EXPECT_TRUE(empty.empty());
}

// The added columns after the five: verdicts worst first, versions as versions, empty first;
// stable both ways.
TEST(SortResultsTest, AddedColumnsByTheirFactsKey) {
    auto rec = [](const std::string& id, const std::string& verdict, const std::string& electron) {
        AppRecord r = Rec(id, id);
        r.Facts.SignatureCheck = verdict;
        r.Facts.ElectronVersion = electron;
        return r;
    };
    RecordList list = {rec("a", "valid", "9.0.0"), rec("b", "modified", "10.1.0"),
                       rec("c", "", "1.10.0"), rec("d", "not-signed", ""),
                       rec("e", "modified", "1.2.0")};
    SortResults(list, 5, true);  // the verdict
    EXPECT_EQ(Ids(list), (Ids_{"c", "b", "e", "d", "a"}));
    SortResults(list, 5, false);
    EXPECT_EQ(Ids(list), (Ids_{"a", "d", "b", "e", "c"}));
    SortResults(list, 6, true);  // the Electron version
    EXPECT_EQ(Ids(list), (Ids_{"d", "e", "c", "a", "b"}));
}

TEST(SortResultsTest, MatchesAReferenceStableSortOnManyRecords) {
    // Few distinct keys, so long runs of ties; the reference compares with CompareFolded.
    const char* names[] = {"b", "B", "a", "Ab", "ab", "\u00C4", "\u00E4x", ""};
    RecordList list;
    for (int i = 0; i < 300; ++i) {
        list.push_back(Rec(std::to_string(i), names[(i * 7) % 8]).Size((i * 13) % 5));
    }
    for (int64_t column : {0, 4}) {
        for (bool ascending : {true, false}) {
            RecordList expected = list;
            std::stable_sort(
                expected.begin(), expected.end(), [&](const AppRecord& a, const AppRecord& b) {
                    if (column == 4) return ascending ? a.Size < b.Size : b.Size < a.Size;
                    const int d = CompareFolded(ToUtf16(a.DisplayName), ToUtf16(b.DisplayName));
                    return ascending ? d < 0 : d > 0;
                });
            SortResults(list, column, ascending);
            EXPECT_EQ(Ids(list), Ids(expected)) << column << " " << ascending;
        }
    }
}

TEST(ColumnClickTest, TheClickSequence) {
    const UiText en = UiText::English();
    ViewState state;
    RecordList list = {Rec("c", "Cat").TypeCode(1).Size(30), Rec("a", "Ant").Size(10),
                       Rec("b", "Bee").TypeCode(2).Size(20)};

    // First click on "Type" after start-up: ascending.
    ColumnClick(state, list, 1);
    EXPECT_TRUE(state.SortAscending);
    EXPECT_EQ(state.LastSortColumn, 1);
    EXPECT_EQ(Ids(list), (Ids_{"b", "a", "c"}));  // Background, Desktop, Menu Bar
    EXPECT_EQ(ColumnTitles(state.SortAscending, en),
              (std::array<std::string, 5>{"Display Name \u25B2", "Type", "Architecture",
                                          "Created On", "File Size"}));

    // Second click on "Type": descending, arrow down on the first title.
    ColumnClick(state, list, 1);
    EXPECT_FALSE(state.SortAscending);
    EXPECT_EQ(Ids(list), (Ids_{"c", "a", "b"}));
    EXPECT_EQ(ColumnTitles(state.SortAscending, en)[0], "Display Name \u25BC");

    // "File Size" after "Type": ascending whatever the previous direction.
    ColumnClick(state, list, 4);
    EXPECT_TRUE(state.SortAscending);
    EXPECT_EQ(state.LastSortColumn, 4);
    EXPECT_EQ(Ids(list), (Ids_{"a", "b", "c"}));

    // A third click on the same column flips back again.
    ColumnClick(state, list, 4);
    EXPECT_FALSE(state.SortAscending);
    ColumnClick(state, list, 4);
    EXPECT_TRUE(state.SortAscending);
}

TEST(ColumnClickTest, AfterScanTheLastColumnFlips) {
    // Scan completion sets ascending and sorts by name but keeps LastSortColumn.
    ViewState state;
    state.LastSortColumn = 2;
    state.SortAscending = true;
    RecordList list;
    ColumnClick(state, list, 2);
    EXPECT_FALSE(state.SortAscending);
}

TEST(ColumnTitlesTest, German) {
    EXPECT_EQ(ColumnTitles(false, UiText::German()),
              (std::array<std::string, 5>{"Anzeigename \u25BC", "Typ", "Architektur", "Erstellt am",
                                          "Dateigröße"}));
}

}  // namespace
}  // namespace pivra
