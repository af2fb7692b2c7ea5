/*
 * Checks the app commands against a fake desktop and scripted dialogs, so no real app is launched
 * or moved. A test fills the scan and shown lists, sets state.PopupRow, scripts the yes/no answers
 * and runs a command. It then compares the boxes shown, the paths and sounds the desktop recorded,
 * the records left and the number of list rebuilds. The answers must be scripted before the
 * command runs, because the trash command asks its question in the middle of its work.
 */
#include "views/app_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fakes.h"
#include "tests/support/record_factory.h"

namespace pivra {
namespace {

using testing::FakeDesktop;
using testing::ScriptedDialogs;

AppRecord Rec(const std::string& name, const std::string& path, const std::string& vendor = "Acme",
              uint8_t appStore = 0) {
    return testing::RecordOf(name).Path(path).Vendor(vendor).AppStore(appStore);
}

// AppActions keeps references to these members, so a test can change rows, answers or texts right
// up to the command and read the effects here afterwards.
class AppActionsTest : public ::testing::Test {
  protected:
    // Shows every scan result, as the All view does.
    void SetResults(RecordList records) {
        data.ScanResults = std::move(records);
        // A separate copy, as the trash command erases from ScanResults alone; the shown list
        // follows only when the callback copies it again.
        data.ShownResults = data.ScanResults;
    }
    // Builds a new object on each call, so the record kept by one command is gone by the next. A
    // test that reads ActionRecord() has to hold on to one object.
    AppActions Actions() {
        // Stands in for the real list rebuild: it counts the calls, so a test can tell that a
        // refused or failed move rebuilt nothing.
        return AppActions(data, state, dialogs, desktop, texts, [this] {
            ++populations;
            data.ShownResults = data.ScanResults;
        });
    }
    // The vendor is added to the path because two records may share a path, and then only the
    // vendor shows which one is left.
    std::vector<std::string> ResultPaths() const {
        std::vector<std::string> out;
        for (const auto& r : data.ScanResults)
            out.push_back(r.Facts.FullPath + "|" + r.Facts.Vendor);
        return out;
    }

    ScanData data;
    ViewState state;
    ScriptedDialogs dialogs;
    FakeDesktop desktop;
    UiText texts = UiText::English();
    int populations = 0;
};

struct GuardCase {
    const char* vendor;
    uint8_t appStore;
    bool refused;
};

class TrashGuardTest : public ::testing::TestWithParam<GuardCase> {};

// The vendor is printed in quotes on failure, so that a leading or trailing space in the case can
// be seen.
TEST_P(TrashGuardTest, RefusesAppStoreAndApple) {
    const GuardCase& c = GetParam();
    const AppFacts f = testing::RecordOf().Vendor(c.vendor).AppStore(c.appStore).facts();
    EXPECT_EQ(TrashRefused(f), c.refused) << "'" << c.vendor << "'";
}

// The first case is refused by the store flag alone, the next four by the publisher in different
// letter case. The others differ by a missing comma, a missing full stop, an extra space or more,
// and must pass, which pins the comparison to the whole string.
INSTANTIATE_TEST_SUITE_P(
    Vendors, TrashGuardTest,
    ::testing::Values(GuardCase{"Acme", 1, true}, GuardCase{"Apple, Inc.", 0, true},
                      GuardCase{"apple, inc.", 0, true}, GuardCase{"APPLE, INC.", 0, true},
                      GuardCase{"aPPle, iNc.", 0, true}, GuardCase{"Apple Inc.", 0, false},
                      GuardCase{"Apple, Inc", 0, false}, GuardCase{"Apple, Inc. ", 0, false},
                      GuardCase{" Apple, Inc.", 0, false}, GuardCase{"Apple", 0, false},
                      GuardCase{"", 0, false}, GuardCase{"Acme", 0, false}));

// Row 0 is refused for its vendor and row 1 for its store flag, each with one error box, which
// makes the two boxes expected.
TEST_F(AppActionsTest, RefusalShowsErrorAndNeverAsks) {
    SetResults({Rec("Safari", "/Applications/Safari.app", "Apple, Inc."),
                Rec("Pages", "/Applications/Pages.app", "Acme", 1)});
    // Yes is scripted although no question is expected: if the guard let a row through, the move
    // would go ahead and show up in desktop.trashed.
    dialogs.yesNoAnswers = {true, true};
    for (int64_t row : {0, 1}) {
        state.PopupRow = row;
        Actions().MoveAppToTrash();
    }
    ASSERT_EQ(dialogs.shown.size(), 2u);
    for (const auto& s : dialogs.shown) {
        EXPECT_EQ(s.kind, "message");
        EXPECT_EQ(s.style, MessageStyle::Error);
        EXPECT_EQ(s.title, "Error!");
        EXPECT_EQ(s.text,
                  "This app cannot be deleted because it is either from the Mac App Store or made "
                  "by Apple.");
    }
    EXPECT_TRUE(desktop.trashed.empty());
    EXPECT_EQ(data.ScanResults.size(), 2u);
    EXPECT_EQ(populations, 0);
}

// Follows one successful move from end to end: question, move, two sounds, closing message,
// removal, one rebuild.
TEST_F(AppActionsTest, ConfirmedMoveReportsRemovesAndRebuilds) {
    SetResults({Rec("Tabby", "/Applications/Tabby.app"), Rec("Cabin", "/Applications/Cabin.app")});
    state.PopupRow = 1;
    dialogs.yesNoAnswers = {true};
    Actions().MoveAppToTrash();

    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].kind, "yesno");
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Caution);
    EXPECT_EQ(dialogs.shown[0].title, "Confirm Trashing App");
    EXPECT_EQ(dialogs.shown[0].text, "Are you sure you want to move 'Cabin' to the Trash?\n");
    EXPECT_EQ(dialogs.shown[1].kind, "message");
    EXPECT_EQ(dialogs.shown[1].style, MessageStyle::Plain);
    EXPECT_EQ(dialogs.shown[1].title, "App was Trashed!");
    EXPECT_EQ(dialogs.shown[1].text,
              "Cabin was moved to the Trash. You can still retrieve it before emptying the Trash "
              "and deleting it permanently.\n");
    EXPECT_EQ(desktop.trashed, (std::vector<std::string>{"/Applications/Cabin.app"}));
    EXPECT_EQ(desktop.sounds, (std::vector<int>{16, 16}));
    EXPECT_EQ(ResultPaths(), (std::vector<std::string>{"/Applications/Tabby.app|Acme"}));
    EXPECT_EQ(populations, 1);
    // With one record left, row 1 now lies outside the shown list, so another command on it would
    // do nothing until a new row is set.
    EXPECT_EQ(state.PopupRow, 1);  // not adjusted
}

// No answer is scripted. The single box shows that the command stopped at the question, since a
// yes would have brought a second box whether the move worked or not.
TEST_F(AppActionsTest, GermanConfirmationKeepsTheEnglishEnding) {
    texts = UiText::German();
    SetResults({Rec("Karten", "/Applications/Karten.app")});
    state.PopupRow = 0;
    Actions().MoveAppToTrash();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "Löschen der App bestätigen");
    EXPECT_EQ(dialogs.shown[0].text, "Sind Sie sicher, dass Sie 'Karten' to the Trash?\n");
}

// A no must end the command before the desktop is called, so there is no sound, no removal and no
// rebuild.
TEST_F(AppActionsTest, AnsweringNoChangesNothing) {
    SetResults({Rec("Tabby", "/Applications/Tabby.app")});
    state.PopupRow = 0;
    dialogs.yesNoAnswers = {false};
    Actions().MoveAppToTrash();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(desktop.trashed.empty());
    EXPECT_TRUE(desktop.sounds.empty());
    EXPECT_EQ(data.ScanResults.size(), 1u);
    EXPECT_EQ(populations, 0);
}

// Records are matched by path alone. Rows 1 and 2 are equal in that, so row 1 with vendor First
// goes, while dup.app stays because the comparison heeds letter case.
TEST_F(AppActionsTest, SamePathTwiceLosesOnlyTheFirst) {
    SetResults(
        {Rec("Other", "/Applications/Other.app"), Rec("Dup", "/Applications/Dup.app", "First"),
         Rec("Dup", "/Applications/Dup.app", "Second"), Rec("Case", "/Applications/dup.app")});
    state.PopupRow = 2;  // the second copy was right-clicked; the walk still removes the first
    dialogs.yesNoAnswers = {true};
    Actions().MoveAppToTrash();
    EXPECT_EQ(ResultPaths(), (std::vector<std::string>{"/Applications/Other.app|Acme",
                                                       "/Applications/Dup.app|Second",
                                                       "/Applications/dup.app|Acme"}));
}

// The first box is the question and the second the error. The record has to stay, as the app is
// still where it was.
TEST_F(AppActionsTest, FailedMoveShowsErrorAndKeepsTheRecord) {
    SetResults({Rec("Tabby", "/Applications/Tabby.app")});
    state.PopupRow = 0;
    dialogs.yesNoAnswers = {true};
    desktop.trashSucceeds = false;
    Actions().MoveAppToTrash();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].style, MessageStyle::Error);
    EXPECT_EQ(dialogs.shown[1].title, "Error!");
    EXPECT_EQ(dialogs.shown[1].text,
              "Could not move the app to the Trash. Try running with elevated permissions.\n");
    EXPECT_TRUE(desktop.sounds.empty());
    EXPECT_EQ(data.ScanResults.size(), 1u);
    EXPECT_EQ(populations, 0);
}

// The desktop is not told to fail here, so the error can only come from the check for an empty
// path, which runs after the question and before the desktop call.
TEST_F(AppActionsTest, EmptyPathShowsErrorWithoutTrying) {
    SetResults({Rec("Ghost", "")});
    state.PopupRow = 0;
    dialogs.yesNoAnswers = {true};
    Actions().MoveAppToTrash();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].text,
              "Could not move the app to the Trash. Try running with elevated permissions.\n");
    EXPECT_TRUE(desktop.trashed.empty());
    EXPECT_EQ(data.ScanResults.size(), 1u);
}

TEST_F(AppActionsTest, RowsOutsideTheListDoNothing) {
    SetResults({Rec("Tabby", "/Applications/Tabby.app")});
    dialogs.yesNoAnswers = {true};
    // One record makes 0 the only valid row: -1 lies before it, 1 is the first past the end and
    // 1000 is far beyond.
    for (int64_t row : {int64_t{-1}, int64_t{1}, int64_t{1000}}) {
        state.PopupRow = row;
        Actions().LaunchApp();
        Actions().MoveAppToTrash();
        Actions().ShowInFinder(row);
    }
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(desktop.launched.empty());
    EXPECT_TRUE(desktop.revealed.empty());
    EXPECT_TRUE(desktop.trashed.empty());
    EXPECT_EQ(populations, 0);
}

TEST_F(AppActionsTest, LaunchAndRevealUseTheirRows) {
    SetResults({Rec("Tabby", "/Applications/Tabby.app"), Rec("Cabin", "/Applications/Cabin.app"),
                Rec("Ghost", "")});
    state.PopupRow = 1;
    // One object is kept for the whole test, because the record read through ActionRecord() lives
    // in it.
    AppActions actions = Actions();
    actions.LaunchApp();
    EXPECT_EQ(actions.ActionRecord().DisplayName, "Cabin");
    // PopupRow is still 1 here, so Tabby being revealed shows that this command goes by its
    // argument alone.
    actions.ShowInFinder(0);
    actions.ShowInFinder(2);  // empty path: nothing
    state.PopupRow = 2;
    actions.LaunchApp();  // empty path: nothing
    EXPECT_EQ(desktop.launched, (std::vector<std::string>{"/Applications/Cabin.app"}));
    EXPECT_EQ(desktop.revealed, (std::vector<std::string>{"/Applications/Tabby.app"}));
    EXPECT_TRUE(dialogs.shown.empty());
}

// Runs both commands in both languages. The expected text is the translated sentence, then the
// desktop's reason unchanged, then a line break.
TEST_F(AppActionsTest, LaunchOrRevealTheDesktopCannotDoSaysWhy) {
    struct Case {
        bool german;
        bool launch;
        const char* text;
    };
    const Case cases[] = {
        {false, true,
         "The app could not be launched. The desktop reports: no handler for folders\n"},
        {false, false,
         "The app could not be shown in the file manager. The desktop reports: no handler for "
         "folders\n"},
        {true, true,
         "Die App konnte nicht gestartet werden. Der Desktop meldet: no handler for folders\n"},
        {true, false,
         "Die App konnte nicht im Dateimanager gezeigt werden. Der Desktop meldet: no handler "
         "for folders\n"},
    };
    for (const Case& c : cases) {
        texts = c.german ? UiText::German() : UiText::English();
        // The cases share one fixture, so boxes from the case before would spoil the count of one.
        dialogs.shown.clear();
        SetResults({Rec("Tabby", "/Applications/Tabby.app")});
        desktop.openFailure = "no handler for folders";
        state.PopupRow = 0;
        if (c.launch) {
            Actions().LaunchApp();
        } else {
            Actions().ShowInFinder(0);
        }
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, "message");
        EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Error);
        EXPECT_EQ(dialogs.shown[0].title, c.german ? "Fehler" : "Error!");
        EXPECT_EQ(dialogs.shown[0].text, c.text);
        EXPECT_EQ(populations, 0);
    }
}

// Reading PopupRow as an index into ScanResults would trash Tabby. The row must pick Cabin from
// the shown list, and the removal must then find Cabin at index 1 of the scan list by its path.
TEST_F(AppActionsTest, ActsOnTheShownRowNotTheScanRow) {
    // A filtered view: shown row 0 is the second scan record.
    data.ScanResults = {Rec("Tabby", "/Applications/Tabby.app"),
                        Rec("Cabin", "/Applications/Cabin.app")};
    data.ShownResults = {data.ScanResults[1]};
    state.PopupRow = 0;
    dialogs.yesNoAnswers = {true};
    Actions().MoveAppToTrash();
    EXPECT_EQ(desktop.trashed, (std::vector<std::string>{"/Applications/Cabin.app"}));
    EXPECT_EQ(ResultPaths(), (std::vector<std::string>{"/Applications/Tabby.app|Acme"}));
}

}  // namespace
}  // namespace pivra
