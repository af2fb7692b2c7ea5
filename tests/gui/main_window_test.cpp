/*
 * Checks the main window through the WindowTest fixture: first its layout, labels and starting
 * states in both languages, then how it reacts to the check boxes, About, help and quitting. A
 * test opens the window, sends it events with Click, Menu or Dispatch, and reads the outcome from
 * the controls, the context and the fixture's records of dialogs and opened addresses. Some
 * handlers post their work, so pending events must be processed before those records say anything.
 */
#include <wx/panel.h>
#include <wx/platinfo.h>

#include <algorithm>

#include "platform/control_fit_wx.h"
#include "tests/gui/window_fixture.h"
#include "text/more_text.h"

namespace pivra::testing {
namespace {

// Left, top, width and height in pixels; the brace lists below rely on this order.
struct Geometry {
    int x, y, w, h;
};

Geometry GeometryOf(wxWindow* w) {
    const wxPoint p = w->GetPosition();
    const wxSize s = w->GetSize();
    return {p.x, p.y, s.x, s.y};
}

// `name` is added to each failure, since the same four checks run for many controls.
void ExpectGeometry(wxWindow* w, Geometry expected, const char* name) {
    const Geometry g = GeometryOf(w);
    EXPECT_EQ(g.x, expected.x) << name;
    EXPECT_EQ(g.y, expected.y) << name;
    EXPECT_EQ(g.w, expected.w) << name;
    EXPECT_EQ(g.h, expected.h) << name;
}

// A control that GTK may grow to fit its text: exactly as laid out elsewhere; on GTK at least
// that large, at the same height on the window, never further right and inside the window.
void ExpectPlaced(wxWindow* w, Geometry expected, const char* name) {
    if (!ControlsGrowToFitText()) return ExpectGeometry(w, expected, name);
    const Geometry g = GeometryOf(w);
    EXPECT_EQ(g.y, expected.y) << name;
    EXPECT_GE(g.h, expected.h) << name;
    EXPECT_GE(g.w, expected.w) << name;
    // Together with the next check this makes a grown control expand to the left: the English
    // export button ends at 640 + 144 = 784, so more than 16 extra pixels must come from a smaller
    // x.
    EXPECT_LE(g.x, expected.x) << name;
    EXPECT_LE(g.x + g.w, 800) << name;
}

// What differs between the languages. The widths are the layout's own, before GTK grows a control.
struct LanguageCase {
    // Chooses the text table to open with and also the name of the test instance.
    bool german;
    const char* scan;
    int scanWidth;
    const char* exportText;
    int exportWidth;
    const char* summary;
    int summaryWidth;
    const char* status;
    const char* firstFilter;
    const char* column0;
};

class MainWindowLanguageTest : public WindowTest,
                               public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(MainWindowLanguageTest, ControlsAsBuilt) {
    const LanguageCase& c = GetParam();
    Open(c.german ? UiText::German() : UiText::English());
    MainWindow& w = *window;

    EXPECT_EQ(Title(), "Pivra");
    EXPECT_EQ(w.GetClientSize(), wxSize(800, 630));
    EXPECT_EQ(Utf8(w.scanButton()->GetLabel()), c.scan);
    // The German width of 170 ends at 180, exactly where the search field starts; the English one
    // leaves 20 pixels free.
    ExpectPlaced(w.scanButton(), {10, 4, c.scanWidth, 40}, "scan");
    ExpectGeometry(w.helpButton(), {390, 10, 32, 32}, "help");
    EXPECT_EQ(Utf8(w.helpButton()->GetLabel()), "?");
    EXPECT_EQ(Utf8(w.exportButton()->GetLabel()), c.exportText);
    ExpectPlaced(w.exportButton(), {640, 10, c.exportWidth, 30}, "export");
    ExpectGeometry(w.searchField(), {180, 12, 200, 24}, "search");
    ExpectGeometry(w.appList(), {10, 70, 780, 478}, "list");
    EXPECT_EQ(Utf8(w.summaryButton()->GetLabel()), c.summary);
    ExpectPlaced(w.summaryButton(), {440, 10, c.summaryWidth, 30}, "summary");
    ExpectGeometry(w.progressBar(), {10, 42, 780, 20}, "progress");
    EXPECT_EQ(w.progressBar()->GetRange(), 100);
    EXPECT_EQ(w.progressBar()->GetValue(), 0);
    if (ControlsGrowToFitText()) {
        // Centred between the drop-down and the check boxes where they grew into its room.
        EXPECT_GE(w.statusText()->GetPosition().x, 20);
        EXPECT_EQ(w.statusText()->GetPosition().y, 578);
        EXPECT_EQ(w.statusText()->GetSize().y, 25);
    } else {
        // From 20 to 800 the label runs across the same band as the drop-down and the check boxes,
        // so its bounds overlap theirs.
        ExpectGeometry(w.statusText(), {20, 578, 780, 25}, "status");
    }
    EXPECT_EQ(Utf8(w.statusText()->GetLabel()), c.status);
    // 12 points: a point size on macOS; under GTK, where the layout is in pixels, 12 pixels,
    // which is 9 points on Xvfb's 96 dpi screen.
    const double points = w.statusText()->GetFont().GetFractionalPointSize();
    if (wxPlatformInfo::Get().GetPortId() == wxPORT_OSX) {
        EXPECT_DOUBLE_EQ(points, 12.0);
    } else if (wxGetDisplayPPI().y == 96) {
        // 12 pixels * 72 / 96 dpi = 9 points; another density would give another number, hence the
        // explicit failure below.
        EXPECT_DOUBLE_EQ(points, 9.0);
    } else {
        ADD_FAILURE() << "the window tests expect Xvfb's 96 dpi screen, not "
                      << wxGetDisplayPPI().y;
    }
    ExpectPlaced(w.filterCombo(), {10, 574, 190, 25}, "filter");
    ExpectPlaced(w.extendedFoldersBox(), {570, 564, 220, 25}, "extended");
    // The boxes start 20 pixels apart but are 25 high, so their bounds overlap by 5.
    ExpectPlaced(w.launchAgentsBox(), {570, 584, 180, 25}, "agents");

    // The drop-down holds entries 0 to 14, the first selected, then the added views.
    ASSERT_EQ(w.filterCombo()->GetCount(), 18u);
    EXPECT_EQ(w.filterCombo()->GetSelection(), 0);
    EXPECT_EQ(Utf8(w.filterCombo()->GetString(0)), c.firstFilter);
    // Only entries 0 to 14 come from the slot table; the three added views at 15 to 17 are left
    // out here.
    for (unsigned i = 0; i < 15; ++i) {
        EXPECT_EQ(Utf8(w.filterCombo()->GetString(i)), (*context.texts)[kFilterEntrySlots[i]]);
    }

    // Initial states.
    EXPECT_TRUE(w.scanButton()->IsEnabled());
    EXPECT_TRUE(w.helpButton()->IsEnabled());
    EXPECT_TRUE(w.appList()->IsEnabled());
    // The four controls checked from here on start disabled, which is why a test that uses the
    // drop-down has to enable it first.
    EXPECT_FALSE(w.summaryButton()->IsEnabled());
    EXPECT_FALSE(w.exportButton()->IsEnabled());
    EXPECT_FALSE(w.filterCombo()->IsEnabled());
    EXPECT_FALSE(w.searchField()->IsEnabled());
    EXPECT_TRUE(w.extendedFoldersBox()->IsEnabled());
    EXPECT_FALSE(w.extendedFoldersBox()->GetValue());
    EXPECT_FALSE(w.launchAgentsBox()->GetValue());
    EXPECT_EQ(Utf8(w.extendedFoldersBox()->GetToolTipText()), (*context.texts)[10]);

    // Columns and widths.
    EXPECT_EQ(w.appList()->ColumnTitle(0), c.column0);
    // They add up to 770 of the list's 780 pixels.
    const int widths[] = {290, 120, 100, 150, 110};
    // The layout's widths, wider only where a title would be cut.
    for (int col = 0; col < 4; ++col) {
        // Measured at run time, as the width of a title depends on font and language. A title
        // narrower than 290 leaves column 0 at 290.
        const int title = w.appList()->TitleWidth(w.appList()->ColumnTitle(col));
        EXPECT_EQ(w.appList()->ColumnWidth(col), std::max(widths[col], title)) << col;
    }
    // GTK stretches the last column over the rest of the list's width.
    EXPECT_GE(w.appList()->ColumnWidth(4), widths[4]);

    // Popup menus.
    wxMenu* app = w.appPopupMenu();
    // The separator counts as an item, so the three entries sit at positions 0, 1 and 3. ASSERT
    // stops the test before a missing item would be dereferenced.
    ASSERT_EQ(app->GetMenuItemCount(), 4u);
    EXPECT_EQ(Utf8(app->FindItemByPosition(0)->GetItemLabelText()), (*context.texts)[103]);
    EXPECT_EQ(Utf8(app->FindItemByPosition(1)->GetItemLabelText()), (*context.texts)[34]);
    EXPECT_TRUE(app->FindItemByPosition(2)->IsSeparator());
    EXPECT_EQ(Utf8(app->FindItemByPosition(3)->GetItemLabelText()), (*context.texts)[35]);
    ASSERT_EQ(w.exportPopupMenu()->GetMenuItemCount(), 3u);
    // This label comes from the additional texts, chosen by the context's language flag, not from
    // the numbered table used above.
    EXPECT_EQ(Utf8(w.exportPopupMenu()->FindItemByPosition(2)->GetItemLabelText()),
              MoreTextFor(MoreText::kHtmlMenuEntry, context.german));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, MainWindowLanguageTest,
    ::testing::Values(LanguageCase{false, " Scan All Apps ", 150, "Export Scan Data", 144,
                                   "Show Scan Summary", 170,
                                   "Click the 'Scan All Apps' button to begin", "All Apps",
                                   "Display Name"},
                      LanguageCase{true, "Alle Apps scannen", 170, "Daten exportieren", 153,
                                   "Zusammenfassung", 150,
                                   "Klicken Sie auf die Schaltfläche „Alle Apps scannen“",
                                   "Alle Apps", "Anzeigename"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
        return std::string(info.param.german ? "German" : "English");
    });

// Ticking the box inserts an entry at position 15 and moves the later ones down, 18 entries
// becoming 19; unticking reverses that.
TEST_F(WindowTest, LaunchAgentBoxAddsAndRemovesItsFilterEntry) {
    Open();
    Click(MainWindow::kLaunchAgentsCheckBox);
    EXPECT_TRUE(context.data->ScanLaunchAgents);
    EXPECT_TRUE(window->launchAgentsBox()->GetValue());
    ASSERT_EQ(window->filterCombo()->GetCount(), 19u);
    EXPECT_EQ(Utf8(window->filterCombo()->GetString(15)), "Apps with LaunchAgents");
    EXPECT_EQ(Utf8(window->filterCombo()->GetString(16)), "Signature Problems");

    // Unticking while entry 15 is the chosen view keeps the view until another is chosen.
    window->filterCombo()->Enable();
    // SetSelection sends no event by itself, so the click on the next line is what makes the
    // window read the new choice.
    window->filterCombo()->SetSelection(15);
    Click(MainWindow::kFilterCombo);
    EXPECT_EQ(context.view.CurrentFilter, FilterView::LaunchAgents);
    const std::string title = Title();
    Click(MainWindow::kLaunchAgentsCheckBox);
    EXPECT_FALSE(context.data->ScanLaunchAgents);
    EXPECT_EQ(window->filterCombo()->GetCount(), 18u);
    // Position 15 now names a different view, so the checks below fail if the current view is
    // worked out again from the old position.
    EXPECT_EQ(Utf8(window->filterCombo()->GetString(15)), "Signature Problems");
    EXPECT_EQ(context.view.CurrentFilter, FilterView::LaunchAgents);
    EXPECT_EQ(Title(), title);
}

TEST_F(WindowTest, ExtendedFoldersBoxToggles) {
    Open();
    Click(MainWindow::kExtendedFoldersCheckBox);
    EXPECT_TRUE(context.data->ScanExtendedFolders);
    EXPECT_TRUE(window->extendedFoldersBox()->GetValue());
    Click(MainWindow::kExtendedFoldersCheckBox);
    EXPECT_FALSE(context.data->ScanExtendedFolders);
    EXPECT_FALSE(window->extendedFoldersBox()->GetValue());
}

TEST_F(WindowTest, AboutIsIgnoredWhileScanning) {
    Open();
    // Set by hand: no scan runs, only the flag is under test.
    context.data->ScanInProgress = true;
    Menu(MainWindow::kAppMenuAbout);
    // Without this the empty list would prove nothing, because a posted dialog would still be
    // waiting.
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(dialogs.shown.empty());

    context.data->ScanInProgress = false;
    // Answers with button index 1, "See My Other Apps", which leads to the address checked at the
    // end.
    dialogs.alertAnswers = {1};
    Menu(MainWindow::kAppMenuAbout);
    EXPECT_TRUE(dialogs.shown.empty());  // posted, handled by a later wait
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "alert");
    ASSERT_EQ(dialogs.shown[0].buttons.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].buttons[0], "Ok");
    EXPECT_EQ(dialogs.shown[0].buttons[1], "See My Other Apps");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the text open.
    EXPECT_EQ(dialogs.shown[0].text.rfind("\nAn app scanner for macOS\nmade with great angst\n\n", 0),
              0u);
    EXPECT_EQ(desktop.openedUrls, std::vector<std::string>{"https://example.invalid/apps"});
}

TEST_F(WindowTest, HelpOpensTheGuide) {
    Open();
    Click(MainWindow::kHelpButton);
    // Comparing the whole vector also rules out a second opened address.
    EXPECT_EQ(desktop.openedUrls, std::vector<std::string>{"https://example.invalid/guide.pdf"});
}

// Quits by closing the window and by the menu, once accepting the prompt and once declining it;
// only the accepted one may open an address.
TEST_F(WindowTest, QuitShowsTheSupportPromptFirst) {
    struct Case {
        MainWindow::EventKind kind;
        int id;
        bool yes;
    };
    const Case cases[] = {{MainWindow::EventKind::Close, 0, true},
                          {MainWindow::EventKind::Menu, MainWindow::kAppMenuQuit, false}};
    for (const auto& c : cases) {
        // Each pass needs a new window, as the previous one was taken apart by quitting.
        Open(UiText::German());
        dialogs.yesNoAnswers = {c.yes};
        Dispatch(c.kind, c.id);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].title, "Gönn mir ’nen Kaffee!");
        EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Note);
        EXPECT_EQ(desktop.openedUrls.size(), c.yes ? 1u : 0u);
        if (c.yes) {
            EXPECT_EQ(desktop.openedUrls[0], "https://example.invalid/donate");
        }
        // One entry per quit, false here because no scan was marked as running.
        EXPECT_EQ(endedWithWorkers, std::vector<bool>{false});
        EXPECT_EQ(window->searchField(), nullptr);  // unregistered
        // The window and the records are reset by hand, otherwise the second pass would count the
        // first one's dialog and quit as well.
        window->Destroy();
        window = nullptr;
        dialogs.shown.clear();
        desktop.openedUrls.clear();
        endedWithWorkers.clear();
    }
}

TEST_F(WindowTest, QuitDuringAScanDoesNotWaitForTheWorkers) {
    Open();
    context.data->ScanInProgress = true;
    Dispatch(MainWindow::EventKind::Close, 0);
    // The prompt appears during a scan too; what changes is the value recorded on the next line.
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(endedWithWorkers, std::vector<bool>{true});
    // The flag was raised by hand, so it is lowered again before the fixture is torn down.
    context.data->ScanInProgress = false;
}

}  // namespace
}  // namespace pivra::testing
