#include "views/sort.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tests/support/record_factory.h"
#include "text/name_order.h"
#include "text/utf16.h"
#include "views/added_facts.h"
#include "views/list_logic.h"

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
    // The texts of the type, architecture and date columns: U+00E9 (one unit, 0xE9) sorts
    // before U+FB01 (0xFB01) and after ASCII; the astral U+1F600 is a surrogate pair
    // (0xD83D...) and so sorts before U+FB01 in UTF-16 order, although its UTF-8 bytes are
    // larger.
    RecordList list = {Rec("fi", "A").Arch("\uFB01"), Rec("emoji", "B").Arch("\U0001F600"),
                       Rec("e", "C").Arch("\u00C9"), Rec("z", "D").Arch("z")};
    SortResults(list, 2, true);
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

// Versions in the update check's order, betas before their release.
TEST(SortResultsTest, VersionColumnsInTheOneVersionOrder) {
    auto rec = [](const std::string& id, const std::string& latest) {
        AppRecord r = Rec(id, id);
        r.Facts.LatestVersion = latest;
        return r;
    };
    RecordList list = {rec("2.0", "2.0"), rec("none", ""), rec("2.0b3", "2.0b3"),
                       rec("1.10", "1.10"), rec("2.0.1", "2.0.1"), rec("1.2", "1.2")};
    const int64_t latest = 5 + static_cast<int64_t>(std::find(AddedListColumns().begin(),
                                                              AddedListColumns().end(),
                                                              AddedFact::LatestVersion) -
                                                    AddedListColumns().begin());
    SortResults(list, latest, true);
    EXPECT_EQ(Ids(list), (Ids_{"none", "1.2", "1.10", "2.0b3", "2.0", "2.0.1"}));
    SortResults(list, latest, false);
    EXPECT_EQ(Ids(list), (Ids_{"2.0.1", "2.0", "2.0b3", "1.10", "1.2", "none"}));
}

// Names as the Finder lists them: umlauts beside their letter in either language, numbers by
// value; names differing only in case keep their order both ways.
TEST(SortResultsTest, NamesInFinderOrder) {
    RecordList list = {Rec("z", "Zoom"), Rec("ue", "\u00DCber"), Rec("ae", "\u00C4rger"),
                       Rec("a", "Apfel"), Rec("10", "App 10"), Rec("9", "App 9"),
                       Rec("u", "Uhr"), Rec("zl", "zoom")};
    SortResults(list, 0, true);
    EXPECT_EQ(Ids(list), (Ids_{"a", "9", "10", "ae", "ue", "u", "z", "zl"}));
    SortResults(list, 0, false);
    EXPECT_EQ(Ids(list), (Ids_{"z", "zl", "u", "ue", "ae", "10", "9", "a"}));
}

TEST(SortResultsTest, MatchesAReferenceStableSortOnManyRecords) {
    // Few distinct keys, so long runs of ties; the reference compares names by NameSortKey,
    // the other texts with CompareFolded.
    const char* names[] = {"b", "B", "a", "Ab", "ab", "\u00C4", "\u00E4x", ""};
    RecordList list;
    for (int i = 0; i < 300; ++i) {
        list.push_back(Rec(std::to_string(i), names[(i * 7) % 8])
                           .Arch(names[(i * 3) % 8])
                           .Size((i * 13) % 5));
    }
    for (int64_t column : {0, 2, 4}) {
        for (bool ascending : {true, false}) {
            RecordList expected = list;
            std::stable_sort(
                expected.begin(), expected.end(), [&](const AppRecord& a, const AppRecord& b) {
                    if (column == 4) return ascending ? a.Size < b.Size : b.Size < a.Size;
                    if (column == 0) {
                        const auto ka = NameSortKey(a.DisplayName), kb = NameSortKey(b.DisplayName);
                        return ascending ? ka < kb : kb < ka;
                    }
                    const int d = CompareFolded(ToUtf16(a.Architecture), ToUtf16(b.Architecture));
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
    auto five = [&en](const ViewState& st) {
        const auto all = ListColumnTitles(st, en, false);
        return std::vector<std::string>(all.begin(), all.begin() + 5);
    };
    EXPECT_EQ(five(state), (std::vector<std::string>{"Display Name", "Type \u25B2",
                                                     "Architecture", "Created On", "File Size"}));

    // Second click on "Type": descending, arrow down on the first title.
    ColumnClick(state, list, 1);
    EXPECT_FALSE(state.SortAscending);
    EXPECT_EQ(Ids(list), (Ids_{"c", "a", "b"}));
    EXPECT_EQ(five(state)[1], "Type \u25BC");
    EXPECT_EQ(five(state)[0], "Display Name");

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

TEST(ColumnTitlesTest, GermanWithTheArrowOnAnAddedColumn) {
    ViewState state;
    state.SortedColumn = 5;
    state.SortAscending = false;
    const auto titles = ListColumnTitles(state, UiText::German(), true);
    ASSERT_GT(titles.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 6),
              (std::vector<std::string>{"Anzeigename", "Typ", "Architektur", "Erstellt am",
                                        "Dateigröße",
                                        std::string(AddedFactTitle(AddedListColumns()[0], true)) +
                                            " \u25BC"}));
}

// A sort by one of the five holds in every view; a sort by an added column stays with the
// view it was chosen in, gives way to the five's order elsewhere and when its column is
// hidden, and a new scan starts by name everywhere.
TEST(ColumnClickTest, SortsKeptPerViewAsChosen) {
    auto rec = [](const std::string& id, int64_t size, const std::string& verdict) {
        AppRecord r = Rec(id, id).Size(size);
        r.Facts.SignatureCheck = verdict;
        return r;
    };
    ViewState state;
    RecordList list = {rec("a", 30, "valid"), rec("b", 10, "modified"), rec("c", 20, "")};
    auto all = [](int64_t) { return true; };

    ColumnClick(state, list, 4);  // size, in All
    EXPECT_EQ(Ids(list), (Ids_{"b", "c", "a"}));
    state.CurrentFilter = FilterView::Unsigned;
    SortForView(state, list, all);
    EXPECT_EQ(Ids(list), (Ids_{"b", "c", "a"}));  // still by size
    EXPECT_EQ(state.SortedColumn, 4);

    ColumnClick(state, list, 5);  // the verdict, in Unsigned
    EXPECT_EQ(Ids(list), (Ids_{"c", "b", "a"}));
    EXPECT_EQ(state.SortedColumn, 5);
    state.CurrentFilter = FilterView::All;
    SortForView(state, list, all);
    EXPECT_EQ(Ids(list), (Ids_{"b", "c", "a"}));  // back to size
    EXPECT_EQ(state.SortedColumn, 4);
    EXPECT_TRUE(state.SortAscending);
    state.CurrentFilter = FilterView::Unsigned;
    SortForView(state, list, all);
    EXPECT_EQ(Ids(list), (Ids_{"c", "b", "a"}));  // the verdict again
    SortForView(state, list, [](int64_t column) { return column != 5; });  // column hidden
    EXPECT_EQ(state.SortedColumn, 4);
    EXPECT_EQ(Ids(list), (Ids_{"b", "c", "a"}));

    SortAfterScan(state, list);
    EXPECT_EQ(Ids(list), (Ids_{"a", "b", "c"}));
    EXPECT_EQ(state.SortedColumn, 0);
    EXPECT_TRUE(state.AddedSorts.empty());
}

TEST(ColumnClickTest, ExportSortsByNameAndTheArrowFollows) {
    ViewState state;
    RecordList list = {Rec("b", "Bee").Size(1), Rec("a", "Ant").Size(2)};
    ColumnClick(state, list, 4);
    ColumnClick(state, list, 4);  // descending
    SortByNameForExport(state, list);
    EXPECT_EQ(Ids(list), (Ids_{"b", "a"}));  // by name, still descending
    EXPECT_EQ(ListColumnTitles(state, UiText::English(), false)[0], "Display Name \u25BC");
    EXPECT_EQ(ListColumnTitles(state, UiText::English(), false)[4], "File Size");
}

}  // namespace
}  // namespace pivra
