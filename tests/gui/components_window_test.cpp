// The details window's Components tab of a scanned Electron app, in English and German. With
// PIVRA_SCREENSHOT_DIR set, the screen is saved there with the tab open (ImageMagick's import).
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <cstdlib>

#include "tests/gui/window_fixture.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/env_guard.h"
#include "views/components_tab_window.h"
#include "views/components_text.h"
#include "views/details_window.h"

namespace pivra::testing {
namespace {

// One language run. The german flag picks the UiText and is passed to the text builders, while tab
// and electronLine are literal expectations that do not depend on those builders.
struct Case {
    bool german;
    const char* language;
    const char* tab;
    const char* electronLine;
};

// Each test body runs once per Case, on a fresh fixture whose app is written only when the test
// calls MakeElectronApp.
class ComponentsWindowTest : public WindowTest, public ::testing::WithParamInterface<Case> {
  protected:
    // Electron's own framework and helper property lists (tests/fixtures/electron) in the
    // layout its build makes, with Squirrel, a login item and a Sparkle-style http feed.
    void MakeElectronApp() {
        const std::string apps = (root / "Applications").string();
        // Relative to the bundle and ending in a slash, so the same prefix serves both the
        // bundle's files and the links made after it is built.
        const std::string fw = "Contents/Frameworks/Electron Framework.framework/";
        const std::string app =
            BundleBuilder(apps, "Chat.app")
                .Info("CFBundleName", "Chat")
                .Info("CFBundleShortVersionString", "4.36")
                .Info("SUFeedURL", "http://updates.chat.example/appcast.xml")
                .File(fw + "Versions/A/Resources/Info.plist",
                      ReadFile(FixturePath("electron/framework-Info.plist")))
                .File("Contents/Frameworks/Chat Helper (Renderer).app/Contents/Info.plist",
                      ReadFile(FixturePath("electron/helper-Info.plist")))
                .File("Contents/Frameworks/Squirrel.framework/Resources/Info.plist",
                      PlistBuilder()
                          .String("CFBundleIdentifier", "com.github.Squirrel")
                          .String("CFBundleShortVersionString", "1.0")
                          .Xml())
                .File("Contents/Frameworks/libffmpeg.dylib", "x")
                .File("Contents/Library/LoginItems/Chat Login.app/Contents/Info.plist",
                      PlistBuilder()
                          .String("CFBundleIdentifier", "com.chat.login")
                          .String("CFBundleShortVersionString", "4.36")
                          .Xml())
                .Build();
        // Link targets are relative to the folder holding the link. Resources leads to
        // Versions/Current/Resources and Current leads to A, so Resources/Info.plist ends at the
        // one real file, Versions/A/Resources/Info.plist.
        MakeSymlink("A", app + "/" + fw + "Versions/Current");
        MakeSymlink("Versions/Current/Resources", app + "/" + fw + "Resources");
    }

    // Takes the first shown top-level window with this name. The result is null when there is
    // none, and also when the match is not a wxDialog.
    wxDialog* FindModal(const char* name) {
        for (wxWindow* w : wxTopLevelWindows) {
            if (w->GetName() == name && w->IsShown()) return wxDynamicCast(w, wxDialog);
        }
        return nullptr;
    }
};

TEST_P(ComponentsWindowTest, ElectronAppTab) {
    const Case& c = GetParam();
    EnvGuard env;
    // Set before the window opens and the scan runs, so both see the case's language.
    env.Language(c.language);
    context.german = c.german;
    MakeElectronApp();
    Open(c.german ? UiText::German() : UiText::English());
    RunScan();
    // One result means that the helper and login item, which are .app bundles too, got no rows of
    // their own. The assertion also guards the index on the next line.
    ASSERT_EQ(context.data->ScanResults.size(), 1u);
    const AppFacts& facts = context.data->ScanResults[0].Facts;
    // Built from the same facts and flag that the window should use. Comparing with these proves
    // that the tab shows the builders' output; the literals in Case check part of what that output
    // says.
    const std::string want = BuildComponentsSummaryText(facts, c.german);
    const ComponentsTable table = BuildComponentsTable(facts, c.german);

    // The double-click below acts on the selected row, so the selection has to come first.
    window->appList()->SelectRow(0);
    // These outlive the dialog, so they can be checked once it has closed. Their starting values
    // fail the checks below if the handler never fills them.
    int pages = 0;
    std::string tab, text;
    bool sameFont = false;
    std::vector<std::string> titles;
    int rows = 0;
    std::vector<std::string> cut;  // cells or titles wider than their column
    std::string detailText;
    // Registered before the double-click, because the details window is modal and Dispatch returns
    // only after it has closed. An ASSERT in here leaves the lambda, not the test.
    WhenModal([&] {
        wxDialog* dlg = FindModal(kDetailsWindowName);
        ASSERT_NE(dlg, nullptr);
        for (wxWindow* child : dlg->GetChildren()) {
            auto* book = wxDynamicCast(child, wxNotebook);
            if (book == nullptr) continue;
            pages = static_cast<int>(book->GetPageCount());
            // Page index 2 needs three pages. Breaking out rather than returning still reaches the
            // code that closes the dialog, and the page count is then reported at the end.
            if (pages < 3) break;
            tab = Utf8(book->GetPageText(2));
            auto* view =
                wxDynamicCast(book->GetPage(2)->FindWindow(kComponentsTextName), wxTextCtrl);
            // The General page's text serves only as the reference for the font comparison.
            auto* general = wxDynamicCast(book->GetPage(0)->GetChildren()[0], wxTextCtrl);
            if (view != nullptr && general != nullptr) {
                text = Utf8(view->GetValue());
                sameFont = view->GetFont() == general->GetFont();
            }
            auto* list =
                wxDynamicCast(book->GetPage(2)->FindWindow(kComponentsListName), wxListCtrl);
            ASSERT_NE(list, nullptr);
            rows = list->GetItemCount();
            // The first component's identifier and path in full below the list.
            if (auto* detail = wxDynamicCast(
                    book->GetPage(2)->FindWindow(kComponentsDetailName), wxTextCtrl)) {
                detailText = Utf8(detail->GetValue());
            }
            for (int col = 0; col < list->GetColumnCount(); ++col) {
                wxListItem item;
                // The mask names the fields wanted from GetColumn, here just the text.
                item.SetMask(wxLIST_MASK_TEXT);
                list->GetColumn(col, item);
                titles.push_back(Utf8(item.GetText()));
                const int width = list->GetColumnWidth(col);
                // Measured in the list's own font. Text exactly as wide as its column passes: at a
                // width of 80, 80 pixels fit and 81 are recorded as cut.
                if (list->GetTextExtent(item.GetText()).x > width) cut.push_back(titles.back());
                for (int row = 0; row < rows; ++row) {
                    const wxString cell = list->GetItemText(row, col);
                    if (list->GetTextExtent(cell).x > width) cut.push_back(Utf8(cell));
                }
            }
            // Brings the tab to the front so that the screenshot shows it.
            book->SetSelection(2);
        }
        if (const char* dir = std::getenv("PIVRA_SCREENSHOT_DIR")) {
            // Twenty rounds of event handling with 20 ms pauses give the page about 400 ms to be
            // painted. Passing true makes a nested Yield return quietly instead of raising an
            // error.
            for (int i = 0; i < 20; ++i) {
                wxTheApp->Yield(true);
                wxMilliSleep(20);
            }
            const std::string png =
                std::string(dir) + "/components-" + (c.german ? "de" : "en") + ".png";
            // The single quotes keep a path with spaces together as one shell argument.
            EXPECT_EQ(std::system(("import -window root '" + png + "'").c_str()), 0);
        }
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        auto* close = wxDynamicCast(dlg->GetDefaultItem(), wxButton);
        ASSERT_NE(close, nullptr);
        press.SetEventObject(close);
        // The event goes to the button's handler and, being a command event, can travel up to the
        // dialog, as a real click would.
        close->GetEventHandler()->ProcessEvent(press);
    });
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::DoubleClick);

    EXPECT_EQ(pages, 3);
    EXPECT_EQ(tab, c.tab);
    EXPECT_EQ(text, want);
    // The summary was compared with the builder's own output above; this pins the version numbers
    // from the fixture property lists.
    EXPECT_NE(text.find(c.electronLine), std::string::npos) << text;
    EXPECT_TRUE(sameFont);
    EXPECT_EQ(rows, static_cast<int>(table.rows.size()));
    // The bundle holds five parts: the Electron framework, the renderer helper, Squirrel,
    // libffmpeg.dylib and the login item.
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(titles, std::vector<std::string>(table.titles.begin(), table.titles.end()));
    // The message is evaluated only on failure, so front() is not called on an empty vector.
    EXPECT_TRUE(cut.empty()) << cut.front();
    // Columns 3 and 4 of the first row, each as title, colon and value, on two lines.
    EXPECT_EQ(detailText, table.titles[3] + ": " + table.rows[0][3] + "\n" + table.titles[4] +
                              ": " + table.rows[0][4]);
}

// The last argument names the runs English and German; googletest allows only letters, digits and
// underscores in such names.
INSTANTIATE_TEST_SUITE_P(
    Languages, ComponentsWindowTest,
    ::testing::Values(Case{false, "en_US.UTF-8", "Components",
                           "Electron Version: 28.0.0\n"
                           "Chromium Version: 120.0.6099.56\n"},
                      Case{true, "de_DE.UTF-8", "Komponenten",
                           "Electron-Version: 28.0.0\nChromium-Version: 120.0.6099.56\n"}),
    [](const auto& info) { return std::string(info.param.german ? "German" : "English"); });

}  // namespace
}  // namespace pivra::testing
