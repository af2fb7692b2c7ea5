/*
 * Runs the window's move-to-Trash action with the real desktop service and scripted dialogs, then
 * compares three results: the files on disk, the records in memory and the messages shown. The
 * fixture rebuilds an empty Trash and an apps folder before each test and removes both afterwards.
 * Each test fills the scan data, points the popup row at a record, scripts a "yes" and then calls
 * the action.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/desktop_wx.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/fakes.h"
#include "tests/support/record_factory.h"
#include "views/app_actions.h"

namespace pivra {
namespace {

namespace fs = std::filesystem;

// A move to the Trash through the real desktop service, into a Trash inside the build tree.
class RealTrashTest : public ::testing::Test {
protected:
    // The environment check comes first because the desktop service finds the Trash through
    // XDG_DATA_HOME; with another value the move would go into a different Trash. A failed
    // assertion here makes the test framework skip the test body. Clearing the old Trash also
    // keeps names free, so a moved Tool.app keeps its name there.
    void SetUp() override {
        ASSERT_STREQ(std::getenv("XDG_DATA_HOME"), PIVRA_TEST_DATA_HOME)
            << "run through ctest, which points the data folder at the build tree";
        trash = fs::path(PIVRA_TEST_DATA_HOME) / "Trash";
        fs::remove_all(trash);
        fs::create_directories(PIVRA_TEST_DATA_HOME);
        // Bundles next to the Trash, so the move stays on one file system.
        apps = fs::path(PIVRA_TEST_DATA_HOME) / "apps";
        fs::remove_all(apps);
        fs::create_directories(apps);
        desktop = MakeSystemDesktop();
    }
    void TearDown() override {
        fs::remove_all(trash);
        fs::remove_all(apps);
    }

    AppRecord Record(const std::string& name, const std::string& path) {
        return testing::RecordOf(name).Path(path).Vendor("Example");
    }

    fs::path trash, apps;
    std::unique_ptr<Desktop> desktop;
    ScanData data;
    ViewState view;
    testing::ScriptedDialogs dialogs;
    const UiText texts = UiText::English();
    int populated = 0;
};

TEST_F(RealTrashTest, ConfirmedMoveLandsInTheTrashAndDropsTheFirstRecord) {
    const std::string bundle =
        testing::BundleBuilder(apps.string(), "Tool.app").Info("CFBundleName", "Tool").Build();
    // Two records share one path, with another between them, so the test can tell removal of one
    // entry from removal by path.
    data.ScanResults = {Record("Tool", bundle), Record("Other", "/x/Other.app"),
                        Record("Tool again", bundle)};
    data.ShownResults = data.ScanResults;
    view.PopupRow = 0;
    dialogs.yesNoAnswers = {true};
    // Stands in for the window's refill of its list: it counts the calls and copies the remaining
    // scan results into the shown ones.
    AppActions actions(data, view, dialogs, *desktop, texts, [&] {
        ++populated;
        data.ShownResults = data.ScanResults;
    });
    actions.MoveAppToTrash();

    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_TRUE(fs::is_directory(trash / "files" / "Tool.app"));
    std::ifstream info(trash / "info" / "Tool.app.trashinfo");
    std::stringstream text;
    text << info.rdbuf();
    EXPECT_NE(text.str().find("[Trash Info]"), std::string::npos);
    EXPECT_NE(text.str().find("Path="), std::string::npos);
    // Only the first of the two records with that path goes.
    ASSERT_EQ(data.ScanResults.size(), 2u);
    EXPECT_EQ(data.ScanResults[0].DisplayName, "Other");
    EXPECT_EQ(data.ScanResults[1].DisplayName, "Tool again");
    EXPECT_EQ(populated, 1);
    // The first dialog is the question answered by the scripted "yes", the second the outcome.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].title, "App was Trashed!");
    EXPECT_EQ(dialogs.shown[1].text,
              "Tool was moved to the Trash. You can still retrieve it before emptying the Trash "
              "and deleting it permanently.\n");
}

// Gone.app is named but not created, so the move fails after the user has agreed. The record must
// stay and the list must not be refilled, which the counter at 0 shows.
TEST_F(RealTrashTest, FailedMoveShowsTheErrorAndKeepsTheRecord) {
    const std::string missing = (apps / "Gone.app").string();
    data.ScanResults = {Record("Gone", missing)};
    data.ShownResults = data.ScanResults;
    view.PopupRow = 0;
    dialogs.yesNoAnswers = {true};
    AppActions actions(data, view, dialogs, *desktop, texts, [&] { ++populated; });
    actions.MoveAppToTrash();

    EXPECT_EQ(data.ScanResults.size(), 1u);
    EXPECT_EQ(populated, 0);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].style, MessageStyle::Error);
    EXPECT_EQ(dialogs.shown[1].title, "Error!");
    EXPECT_EQ(dialogs.shown[1].text,
              "Could not move the app to the Trash. Try running with elevated permissions.\n");
}

}  // namespace
}  // namespace pivra
