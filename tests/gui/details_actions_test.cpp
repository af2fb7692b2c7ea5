/*
 * Drives the details window and the app list's context menu through the main window's own events.
 * Three small bundles are scanned, a row is selected, and a double-click, right-click or menu
 * command is dispatched. The effects are read from the fixture's recorders: desktop for launches,
 * reveals, trashing and sounds, dialogs for message boxes, and popups for menus. Selection must
 * precede each dispatch, and answers or modal handlers must be in place before the command that
 * needs them.
 */
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "tests/gui/window_fixture.h"
#include "views/details_window.h"

namespace pivra::testing {
namespace {

class DetailsActionsTest : public WindowTest {
protected:
    // The base fixture is set up first, and the bundles are then written under its root. Alpha
    // alone has a version, Beta carries an Apple identifier, and Gamma has only a name, which
    // gives the menu commands different cases to meet.
    void SetUp() override {
        WindowTest::SetUp();
        const auto apps = root / "Applications";
        MakeBundle(apps / "Alpha.app", {{"CFBundleName", "Alpha"},
                                         {"CFBundleShortVersionString", "2.1"},
                                         {"CFBundleIdentifier", "org.example.alpha"}});
        MakeBundle(apps / "Beta.app", {{"CFBundleName", "Beta"},
                                        {"CFBundleIdentifier", "com.apple.beta"}});
        MakeBundle(apps / "Gamma.app", {{"CFBundleName", "Gamma"}});
    }

    // Returns null when no shown top-level window has the name, which the test without a selection
    // relies on.
    wxDialog* FindModal(const char* name) {
        for (wxWindow* w : wxTopLevelWindows) {
            if (w->GetName() == name && w->IsShown()) return wxDynamicCast(w, wxDialog);
        }
        return nullptr;
    }
};

TEST_F(DetailsActionsTest, DoubleClickShowsDetailsAndReturnCloses) {
    Open();
    RunScan();
    window->appList()->SelectRow(0);
    std::string title, general, closeLabel;
    // Both start as true, so the checks for disabled controls fail if the handler does not run.
    bool mainEnabledInside = true, searchEnabledInside = true;
    int pages = 0;
    // Must be registered before the double-click: the dialog's modal loop holds Dispatch until
    // this handler presses Close.
    WhenModal([&] {
        wxDialog* dlg = FindModal(kDetailsWindowName);
        ASSERT_NE(dlg, nullptr);
        title = Utf8(dlg->GetTitle());
        // Read while the dialog is open; the same two controls are read again after it closes, to
        // show that they are enabled once more.
        mainEnabledInside = window->scanButton()->IsEnabled();
        searchEnabledInside = window->searchField()->IsEnabled();
        EXPECT_EQ(dlg->GetClientSize(), wxSize(500, 570));
        for (wxWindow* child : dlg->GetChildren()) {
            if (auto* book = wxDynamicCast(child, wxNotebook)) {
                pages = static_cast<int>(book->GetPageCount());
                auto* text = wxDynamicCast(book->GetPage(0)->GetChildren()[0], wxTextCtrl);
                if (text != nullptr) general = Utf8(text->GetValue());
            }
        }
        // Return presses the default button, "Close".
        auto* close = wxDynamicCast(dlg->GetDefaultItem(), wxButton);
        ASSERT_NE(close, nullptr);
        closeLabel = Utf8(close->GetLabel());
        wxCommandEvent press(wxEVT_BUTTON, close->GetId());
        press.SetEventObject(close);
        close->GetEventHandler()->ProcessEvent(press);
    });
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::DoubleClick);
    EXPECT_EQ(title, "Details for Alpha (2.1)");
    EXPECT_EQ(closeLabel, "Close");
    EXPECT_EQ(pages, 3);  // General, Security & Privacy, Components
    // A search limited to position 0 is a starts-with test. The path follows U+2068, a Unicode
    // isolate that keeps the direction of its letters from disturbing the label.
    EXPECT_EQ(general.rfind("File Path: \u2068" + (root / "Applications" / "Alpha.app").string(),
                            0),
              0u);
    EXPECT_FALSE(mainEnabledInside);
    EXPECT_FALSE(searchEnabledInside);
    EXPECT_TRUE(window->scanButton()->IsEnabled());
    EXPECT_TRUE(window->searchField()->IsEnabled());
    EXPECT_GE(desktop.activations, 1);
}

TEST_F(DetailsActionsTest, DoubleClickWithoutSelectionOnlyActivates) {
    Open();
    RunScan();
    window->appList()->UnselectAll();
    // Taken after the scan, so activations made while opening and scanning do not count towards
    // the one expected.
    const int before = desktop.activations;
    // No modal handler is registered, since this double-click is expected to return without
    // opening a dialog.
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::DoubleClick);
    EXPECT_EQ(desktop.activations, before + 1);
    EXPECT_EQ(FindModal(kDetailsWindowName), nullptr);
}

TEST_F(DetailsActionsTest, RightClickThenEachCommand) {
    Open();
    RunScan();
    // Fixes the row order that the numbers below depend on: 0 is Alpha, 1 is Beta and 2 is Gamma.
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Alpha (2.1)", "Beta", "Gamma"}));
    const std::string alpha = (root / "Applications" / "Alpha.app").string();
    const std::string gamma = (root / "Applications" / "Gamma.app").string();

    window->appList()->SelectRow(0);
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::RightClick);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0], window->appPopupMenu());
    // The right-click stores the row it was made on, here 0, and the two commands that follow
    // reach Alpha's path.
    EXPECT_EQ(context.view.PopupRow, 0);
    Menu(MainWindow::kMenuLaunchApp);
    EXPECT_EQ(desktop.launched, std::vector<std::string>{alpha});
    Menu(MainWindow::kMenuShowInFinder);
    EXPECT_EQ(desktop.revealed, std::vector<std::string>{alpha});

    // Apple's app is refused without a question.
    window->appList()->SelectRow(1);
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::RightClick);
    Menu(MainWindow::kMenuMoveToTrash);
    // A single box means that the refusal came without a confirmation before it.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "This app cannot be deleted because it is either from the Mac App Store or made by "
              "Apple.");

    // Gamma: confirmed and moved; the list and the title count shrink.
    dialogs.shown.clear();
    window->appList()->SelectRow(2);
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::RightClick);
    // Queued before the command, which asks its question while it runs.
    dialogs.yesNoAnswers = {true};
    Menu(MainWindow::kMenuMoveToTrash);
    // The question comes first and the success message second.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, "Are you sure you want to move 'Gamma' to the Trash?\n");
    EXPECT_EQ(dialogs.shown[1].title, "App was Trashed!");
    EXPECT_EQ(desktop.trashed, std::vector<std::string>{gamma});
    EXPECT_EQ(desktop.sounds.size(), 3u);  // scan complete, then 16 twice
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Alpha (2.1)", "Beta"}));
    // The count falls from three to two without another scan.
    EXPECT_EQ(Title(), "Pivra found and scanned 2 user installed Apps");
}

}  // namespace
}  // namespace pivra::testing
