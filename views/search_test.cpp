#include "views/search.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tests/support/record_factory.h"

namespace pivra {
namespace {

RecordList Rows(std::initializer_list<std::pair<const char*, const char*>> namesAndVersions) {
    RecordList list;
    for (const auto& [name, version] : namesAndVersions)
        list.push_back(testing::RecordOf(name).Version(version));
    return list;
}

// One edit of the field: the text, the row expected selected (-1: none) and the position after.
struct Edit {
    std::string text;
    int64_t selected;
    int64_t positionAfter;
};

void Type(const RecordList& rows, int64_t startPosition, std::initializer_list<Edit> edits) {
    int64_t position = startPosition;
    for (const Edit& e : edits) {
        const std::optional<int64_t> row = SearchStep(e.text, position, rows);
        EXPECT_EQ(row.value_or(-1), e.selected) << "text '" << e.text << "'";
        EXPECT_EQ(position, e.positionAfter) << "text '" << e.text << "'";
    }
}

TEST(SearchStepTest, TypingMovesPastTheLastMatch) {
    // "ab" selects Cabin although Tabby also contains it: the search starts after Tabby.
    Type(Rows({{"Tabby", ""}, {"Cabin", ""}}), -1, {{"a", 0, 0}, {"ab", 1, 1}, {"abb", 0, 0}});
}

TEST(SearchStepTest, NoMatchResetsPositionAndNextSearchStartsAtTop) {
    const RecordList rows = Rows({{"Mail", ""}, {"Maps", ""}, {"Notes", ""}});
    Type(rows, 1, {{"zzz", -1, -1}, {"ma", 0, 0}});
}

TEST(SearchStepTest, EmptyOrBlankQueryChangesNothing) {
    const RecordList rows = Rows({{"Mail", ""}});
    Type(rows, 0, {{"", -1, 0}, {"   ", -1, 0}});
    Type(rows, -1, {{"", -1, -1}});
}

TEST(SearchStepTest, TrimsBlanksOnlyAndIgnoresCase) {
    const RecordList rows = Rows({{"Text Edit", ""}, {"Mail", ""}});
    Type(rows, -1, {{"  MAIL  ", 1, 1}});
    // Inner blanks belong to the query; a tab is not trimmed.
    Type(rows, -1, {{" t e", 0, 0}});
    Type(rows, -1, {{"\tmail", -1, -1}});
}

TEST(SearchStepTest, MatchesTheNameNotTheVersion) {
    const RecordList rows = Rows({{"Pages", "14.1"}, {"Safari 14", ""}});
    Type(rows, -1, {{"14", 1, 1}, {"14", 1, 1}});
}

TEST(SearchStepTest, EmptyListAndEmptyNames) {
    Type(RecordList{}, 3, {{"a", -1, -1}});
    Type(Rows({{"", ""}, {"Xcode", ""}}), -1, {{"x", 1, 1}});
}

TEST(SearchStepTest, SingleMatchingRowIsSelectedEveryTime) {
    Type(Rows({{"Calendar", ""}}), -1, {{"c", 0, 0}, {"ca", 0, 0}, {"cal", 0, 0}});
}

TEST(SearchStepTest, WrapsRoundTheList) {
    const RecordList rows = Rows({{"Books", ""}, {"Books Two", ""}});
    // A position beyond a shorter list: (5 + 1) mod 2 = 0.
    Type(rows, 5, {{"books", 0, 0}});
    Type(rows, 6, {{"books", 1, 1}});
    // From row 1 the search runs on from row 2 and wraps to the rows before the start.
    Type(Rows({{"Mail", ""}, {"Maps", ""}, {"Notes", ""}}), 1, {{"mail", 0, 0}});
}

// The added columns on show are searched like the name, in the language shown; hidden ones
// are not.
TEST(SearchStepTest, FindsTextOfTheAddedColumnsOnShow) {
    RecordList rows = Rows({{"Alpha", "1"}, {"Beta", "1"}, {"Gamma", "1"}});
    rows[1].Facts.SignatureCheck = "modified";
    rows[2].Facts.UpdateFeedURL = "http://feeds.example/gamma.xml";
    const AddedFact verdictAndFeed[] = {AddedFact::SignatureCheck, AddedFact::UpdateFeedURL};
    int64_t position = -1;
    EXPECT_EQ(SearchStep("MODIFIED", position, rows, verdictAndFeed, false), 1);
    position = -1;
    EXPECT_EQ(SearchStep("verändert", position, rows, verdictAndFeed, true), 1);
    position = -1;
    EXPECT_EQ(SearchStep("feeds.example", position, rows, verdictAndFeed, false), 2);
    position = -1;
    EXPECT_EQ(SearchStep("modified", position, rows), std::nullopt);  // column hidden
}

TEST(SearchQueryTest, CutsToSixtyUnitsAfterTrimming) {
    const std::string sixty(60, 'a');
    EXPECT_EQ(SearchQuery("  " + sixty + "bbb  "), std::u16string(60, u'a'));
    // A row whose name holds the first 60 characters matches although the pasted text is longer.
    const RecordList rows =
        Rows({{"zz aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa zz", ""}});
    Type(rows, -1, {{sixty + "XYZ", 0, 0}});
}

TEST(SearchQueryTest, DoesNotSplitASurrogatePair) {
    // 59 units then an astral character (two units): the pair is dropped whole.
    const std::string text = std::string(59, 'a') + "\U0001F600";
    EXPECT_EQ(SearchQuery(text), std::u16string(59, u'a'));
    // Counting units, not characters: two-unit characters fill the 60 units with 30.
    std::string emojis;
    for (int i = 0; i < 31; ++i) emojis += "\U0001F600";
    EXPECT_EQ(SearchQuery(emojis).size(), 60u);
}

TEST(SearchQueryTest, LowerCasesBeyondAscii) {
    const RecordList rows = Rows({{"Übersicht", ""}});
    Type(rows, -1, {{"ÜBER", 0, 0}});
}

}  // namespace
}  // namespace pivra
