#include <dlfcn.h>
#include <wx/srchctrl.h>

#include "tests/gui/gtk_only.h"
#include "tests/gui/window_fixture.h"

namespace pivra::testing {
namespace {

class ScanWindowTest : public WindowTest {
protected:
    void MakeTree() {
        const auto apps = root / "Applications";
        MakeBundle(apps / "Zebra.app", {{"CFBundleName", "Zebra"}, {"CFBundleShortVersionString", "2.0"}});
        MakeBundle(apps / "Tools" / "Tabby.app", {{"CFBundleName", "Tabby"}});
        MakeBundle(apps / "Cabin.app", {{"CFBundleDisplayName", "Cabin"},
                                         {"NSCameraUsageDescription", "Video calls"}});
        MakeBundle(apps / "alpha.app", {{"CFBundleName", "alpha"},
                                         {"CFBundleShortVersionString", "1.0"}},
                   std::string(5000, 'y'));
        // Not usable: no Contents/MacOS folder.
        std::filesystem::create_directories(apps / "Broken.app" / "Contents");
        std::ofstream(apps / "Broken.app" / "Contents" / "Info.plist") << "<plist/>";
    }
};

TEST_F(ScanWindowTest, FullScanFillsTheListSortedByName) {
    MakeTree();
    Open();
    Click(MainWindow::kScanButton);
    // During the scan most controls are disabled.
    EXPECT_FALSE(window->scanButton()->IsEnabled());
    EXPECT_FALSE(window->appList()->IsEnabled());
    EXPECT_FALSE(window->searchField()->IsEnabled());
    EXPECT_FALSE(window->helpButton()->IsEnabled());
    EXPECT_TRUE(context.data->ScanInProgress);
    EXPECT_EQ(context.data->BundlesFound, 5);
    // Double-clicks and right-clicks are ignored while scanning.
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::RightClick);
    EXPECT_TRUE(popups.empty());

    for (int i = 0; i < 3000 && context.data->ScanInProgress; ++i) {
        wxMilliSleep(10);
        window->ProgressTick();
    }
    ASSERT_FALSE(context.data->ScanInProgress);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"alpha (1.0)", "Cabin", "Tabby", "Zebra (2.0)"}));
    EXPECT_EQ(Title(), "Pivra found and scanned 4 user installed Apps");
    EXPECT_EQ(Utf8(window->statusText()->GetLabel()),
              "Double-click on any App to view its scan results");
    // 4 of 5 queued were usable; the finished scan shows the bar full all the same.
    EXPECT_EQ(window->progressBar()->GetValue(), 100);
    EXPECT_EQ(window->appList()->ColumnTitle(0), "Display Name ▲");
    EXPECT_EQ(window->appList()->ColumnTitle(1), "Type");
    EXPECT_TRUE(window->scanButton()->IsEnabled());
    EXPECT_TRUE(window->summaryButton()->IsEnabled());
    EXPECT_TRUE(window->exportButton()->IsEnabled());
    EXPECT_TRUE(window->filterCombo()->IsEnabled());
    EXPECT_TRUE(window->searchField()->IsEnabled());
    EXPECT_TRUE(window->extendedFoldersBox()->IsEnabled());
    EXPECT_EQ(desktop.sounds, std::vector<int>{22});
    ASSERT_FALSE(desktop.badges.empty());
    EXPECT_EQ(desktop.badges.back(), "");
    // No tool output on this fixture: unsigned, so every row is red.
    EXPECT_TRUE(window->appList()->RowIsRed(0));
    EXPECT_EQ(window->appList()->CellText(0, 1), "Desktop App");
}

TEST_F(ScanWindowTest, FilterColumnClickAndSearch) {
    MakeTree();
    Open();
    RunScan();

    // Camera view.
    window->filterCombo()->SetSelection(12);
    Click(MainWindow::kFilterCombo);
    EXPECT_EQ(context.view.CurrentFilter, FilterView::CameraPerms);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Cabin"});
    EXPECT_EQ(Title(), "Pivra filtered view: 1 App(s) displayed");

    // Back to all, then sort by size twice.
    window->filterCombo()->SetSelection(0);
    Click(MainWindow::kFilterCombo);
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::ColumnClick, 4);
    EXPECT_EQ(Rows().back(), "alpha (1.0)");
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::ColumnClick, 4);
    EXPECT_EQ(Rows().front(), "alpha (1.0)");
    // The arrow stands on the column sorted.
    EXPECT_EQ(window->appList()->ColumnTitle(0), "Display Name");
    EXPECT_EQ(window->appList()->ColumnTitle(4), "File Size ▼");

    // Search by name moves the selection: "a" finds the first row, "ab" the next match.
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::ColumnClick, 0);
    ASSERT_EQ(Rows(), (std::vector<std::string>{"alpha (1.0)", "Cabin", "Tabby", "Zebra (2.0)"}));
    window->searchField()->SetValue("ta");
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(window->appList()->SelectedRow(), 2);
    EXPECT_EQ(context.view.SearchPosition, 2);
    window->searchField()->SetValue("nothing here");
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(window->appList()->SelectedRow(), 2);
    EXPECT_EQ(context.view.SearchPosition, -1);
    window->searchField()->SetValue("A");
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(window->appList()->SelectedRow(), 0);
}

TEST_F(ScanWindowTest, NoBundlesFound) {
    Open();
    Click(MainWindow::kScanButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "No Apps Found!");
    EXPECT_EQ(dialogs.shown[0].text, "No .app directories were found to scan.");
    EXPECT_FALSE(context.data->ScanInProgress);
    EXPECT_TRUE(window->scanButton()->IsEnabled());
    EXPECT_FALSE(window->appList()->IsEnabled());
    EXPECT_FALSE(window->helpButton()->IsEnabled());
    EXPECT_FALSE(window->scanTimer().IsRunning());
}

TEST_F(ScanWindowTest, SecondScanReplacesTheFirst) {
    MakeTree();
    Open();
    RunScan();
    std::filesystem::remove_all(root / "Applications" / "Zebra.app");
    window->filterCombo()->SetSelection(12);
    Click(MainWindow::kFilterCombo);
    RunScan();
    EXPECT_EQ(context.view.CurrentFilter, FilterView::All);
    EXPECT_EQ(window->filterCombo()->GetSelection(), 0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"alpha (1.0)", "Cabin", "Tabby"}));
}

// GTK reports typing over a selection as a deletion and an insertion; the search runs once.
TEST_F(ScanWindowTest, TypingOverASelectionSearchesOnce) {
    if (!kGtkToolkit) GTEST_SKIP() << "types through GTK's entry, as GTK's own typing does";
    const auto apps = root / "Applications";
    // Sorted by size: Max, Mail, Maxi.
    MakeBundle(apps / "Max.app", {{"CFBundleName", "Max"}}, std::string(100, 'x'));
    MakeBundle(apps / "Mail.app", {{"CFBundleName", "Mail"}}, std::string(2000, 'x'));
    MakeBundle(apps / "Maxi.app", {{"CFBundleName", "Maxi"}}, std::string(4000, 'x'));
    Open();
    RunScan();
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::ColumnClick, 4);
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Max", "Mail", "Maxi"}));
    wxSearchCtrl* field = window->searchField();
    field->SetValue("mail");
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(window->appList()->SelectedRow(), 1);

    int changes = 0;
    field->Bind(wxEVT_TEXT, [&changes](wxCommandEvent& e) {
        ++changes;
        e.Skip();
    });
    // What GTK's entry does for a key typed over a selection: delete it, then insert.
    using DeleteSelection = void (*)(void*);
    using InsertText = void (*)(void*, const char*, int, int*);
    const auto deleteSelection = reinterpret_cast<DeleteSelection>(
        dlsym(RTLD_DEFAULT, "gtk_editable_delete_selection"));
    const auto insertText =
        reinterpret_cast<InsertText>(dlsym(RTLD_DEFAULT, "gtk_editable_insert_text"));
    ASSERT_NE(deleteSelection, nullptr);
    ASSERT_NE(insertText, nullptr);
    field->SetSelection(2, 4);  // "mail" with "il" selected
    deleteSelection(field->GetHandle());
    int position = 2;
    insertText(field->GetHandle(), "x", 1, &position);
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(Utf8(field->GetValue()), "max");
    EXPECT_EQ(changes, 2);
    // One step for "max" from Mail finds Maxi; a step on the in-between "ma" would have
    // stopped at Maxi first and wrapped round to Max.
    EXPECT_EQ(window->appList()->SelectedRow(), 2);
    EXPECT_EQ(context.view.SearchPosition, 2);
}

}  // namespace
}  // namespace pivra::testing
