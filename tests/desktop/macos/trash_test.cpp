// The Trash through the real workspace. macOS has no Trash to point elsewhere: the bundle moved
// is made in the home folder under a name no one else uses, so it lands in the user's own
// Trash under that name, and the test removes it from there again. Since macOS 10.15 a program
// started from a terminal reads or changes ~/.Trash only with Full Disk Access; without it the
// test could not take its bundle back, so it moves nothing then.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/desktop_wx.h"
#include "platform/locale.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/fakes.h"
#include "views/app_actions.h"

namespace pivra {
namespace {

namespace fs = std::filesystem;

// Empty when the Trash folder can be listed (or is not there yet: the move makes it); else why not.
std::string TrashUnreadable(const fs::path& trash) {
    std::error_code ec;
    fs::directory_iterator it(trash, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) return {};
    return trash.string() + " cannot be listed (" + ec.message() +
           "): give the terminal or the IDE that runs the tests Full Disk Access (System "
           "Settings > Privacy & Security > Full Disk Access); nothing was moved";
}

class MacTrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        name = "PivraTrashTest-" + std::to_string(::getpid()) + "-" + std::to_string(stamp);
        folder = fs::path(HomeFolder()) / name;
        fs::create_directories(folder);
        trashed = fs::path(HomeFolder()) / ".Trash" / (name + ".app");
        desktop = MakeSystemDesktop();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
        // Whatever happened above, nothing of the test stays in the Trash.
        if (fs::exists(trashed, ec)) {
            fs::remove_all(trashed, ec);
            EXPECT_FALSE(ec) << "could not remove " << trashed
                             << " from the Trash: " << ec.message();
        }
    }

    std::string name;
    fs::path folder, trashed;
    std::unique_ptr<Desktop> desktop;
};

TEST_F(MacTrashTest, MovesTheBundleIntoTheUsersTrash) {
    if (const std::string why = TrashUnreadable(trashed.parent_path()); !why.empty()) {
        // A CI runner is set up to run it: there a skip would go unseen.
        if (std::getenv("CI") != nullptr) FAIL() << why << " (CI is set, so this fails)";
        GTEST_SKIP() << why;
    }
    const std::string bundle = testing::BundleBuilder(folder.string(), name + ".app")
                                   .Info("CFBundleName", "Trash Test")
                                   .Build();
    std::string error;
    // The move itself first; only then is the Trash read.
    ASSERT_TRUE(desktop->MoveToTrash(bundle, &error)) << error;
    EXPECT_FALSE(fs::exists(bundle));
    std::error_code ec;
    EXPECT_TRUE(fs::is_directory(trashed, ec)) << trashed << " " << ec.message();
}

TEST_F(MacTrashTest, MissingItemFailsWithAReasonAndTheRecordStays) {
    const std::string missing = (folder / "Gone.app").string();
    std::string error;
    EXPECT_FALSE(desktop->MoveToTrash(missing, &error));
    EXPECT_FALSE(error.empty());

    AppFacts f;
    f.DisplayName = "Gone";
    f.FullPath = missing;
    ScanData data;
    data.ScanResults = {MakeRecord(f)};
    data.ShownResults = data.ScanResults;
    ViewState view;
    view.PopupRow = 0;
    testing::ScriptedDialogs dialogs;
    dialogs.yesNoAnswers = {true};
    const UiText texts = UiText::English();
    int populated = 0;
    AppActions actions(data, view, dialogs, *desktop, texts, [&] { ++populated; });
    actions.MoveAppToTrash();
    EXPECT_EQ(data.ScanResults.size(), 1u);
    EXPECT_EQ(populated, 0);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].title, "Error!");
    EXPECT_EQ(dialogs.shown[1].text,
              "Could not move the app to the Trash. Try running with elevated permissions.\n");
}

}  // namespace
}  // namespace pivra
