/*
 * Checks the CSV, JSON, HTML and summary exports from menu or button to the bytes on disk. Each
 * test scans two bundles, queues the save paths the dialogs will hand back, triggers the command,
 * then compares the recorded dialogs and reads the written file. Paths and answers are used in the
 * order queued, so they must match the order of the commands. The summary export runs inside a
 * modal window, and its handler must also close that window.
 */
#include <wx/dialog.h>

#include <sstream>

#include "reports/summary_window.h"
#include "tests/gui/window_fixture.h"

namespace pivra::testing {
namespace {

// Binary mode keeps the byte order mark and line endings exactly as written. A file that cannot be
// opened yields an empty string, which then fails the content checks.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ExportWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MakeBundle(root / "Applications" / "Alpha.app",
                   {{"CFBundleName", "Alpha"}, {"CFBundleIdentifier", "org.example.alpha"}});
        // The quotes in the name make each format show its own escaping. Neither app has a
        // version, so that field is tested empty.
        MakeBundle(root / "Applications" / "Beta.app", {{"CFBundleName", "Beta \"Quoted\""}});
    }
};

TEST_F(ExportWindowTest, ExportButtonPopsUpTheExportMenu) {
    Open();
    RunScan();
    Click(MainWindow::kExportButton);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0], window->exportPopupMenu());
}

TEST_F(ExportWindowTest, CsvAndJsonThroughTheMenu) {
    Open();
    RunScan();
    const auto csv = root / "out.csv";
    const auto json = root / "out.json";
    // The first path goes to the CSV export and the second to the JSON export.
    dialogs.savePaths = {csv.string(), json.string()};
    Menu(MainWindow::kMenuExportCsv);
    Menu(MainWindow::kMenuExportJson);

    // Two entries per export, the save dialog and then the completion message. For a save entry,
    // text holds the proposed file name.
    ASSERT_EQ(dialogs.shown.size(), 4u);
    EXPECT_EQ(dialogs.shown[0].kind, "save");
    EXPECT_EQ(dialogs.shown[0].title, "Save App Scan CSV");
    // Only the start is compared; the rest of the proposed name is left open.
    EXPECT_EQ(dialogs.shown[0].text.rfind("Pivra_App_Scanner_Report_All_", 0), 0u);
    EXPECT_EQ(dialogs.shown[1].title, "Export Complete!");
    EXPECT_EQ(dialogs.shown[1].text, "Pivra report was successfully exported!\n" + csv.string() + "\n");
    EXPECT_EQ(dialogs.shown[2].title, "Save App Scan JSON");
    EXPECT_EQ(dialogs.shown[3].title, "Export Complete!");

    const std::string csvText = ReadFile(csv);
    EXPECT_EQ(csvText.rfind("DisplayName,Version,AppType,", 0), 0u);
    // The leading line break ties the match to the start of a row. The missing version appears as
    // an empty quoted field, not as a gap.
    EXPECT_NE(csvText.find("\n\"Alpha\",\"\",\"Desktop App\""), std::string::npos);
    // CSV doubles a quote inside a quoted field, so Beta "Quoted" is written as "Beta ""Quoted""".
    EXPECT_NE(csvText.find("\n\"Beta \"\"Quoted\"\"\""), std::string::npos);
    const std::string jsonText = ReadFile(json);
    // The file begins with the UTF-8 byte order mark, EF BB BF, before the array opens.
    EXPECT_EQ(jsonText.rfind("\xEF\xBB\xBF[\n  {\n    \"DisplayName\": \"Alpha\",\n", 0), 0u);
    // JSON puts a backslash before each inner quote instead.
    EXPECT_NE(jsonText.find("\"DisplayName\": \"Beta \\\"Quoted\\\"\""), std::string::npos);
}

TEST_F(ExportWindowTest, HtmlReportThroughTheMenuOpensOnlyWhenAsked) {
    Open();
    RunScan();
    wxMenu* menu = window->exportPopupMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 3u);
    EXPECT_EQ(Utf8(menu->FindItemByPosition(2)->GetItemLabelText()), "Export HTML Report\u2026");
    const auto html = root / "report.html";
    // Both exports write to the same path, so the second replaces the first.
    dialogs.savePaths = {html.string(), html.string()};
    // The first answer, 0, leaves the report closed; the second, 1, opens it. That is why
    // openedUrls is checked between the two commands.
    dialogs.alertAnswers = {0, 1};
    Menu(MainWindow::kMenuExportHtml);
    EXPECT_TRUE(desktop.openedUrls.empty());
    Menu(MainWindow::kMenuExportHtml);
    ASSERT_EQ(dialogs.shown.size(), 4u);
    EXPECT_EQ(dialogs.shown[0].title, "Save HTML Report");
    EXPECT_EQ(dialogs.shown[0].text.rfind("Pivra_App_Scanner_Report_All_", 0), 0u);
    EXPECT_EQ(dialogs.shown[1].kind, "alert");
    EXPECT_EQ(desktop.openedUrls, std::vector<std::string>{"file://" + html.string()});
    const std::string text = ReadFile(html);
    EXPECT_EQ(text.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
    // In HTML element text a double quote needs no escaping, so the name appears unchanged.
    EXPECT_NE(text.find(">Beta \"Quoted\"</td>"), std::string::npos);
    EXPECT_NE(text.find((root / "Applications").string()), std::string::npos);
}

TEST_F(ExportWindowTest, GermanHtmlMenuEntry) {
    context.german = true;
    Open(UiText::German());
    wxMenu* menu = window->exportPopupMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 3u);
    EXPECT_EQ(Utf8(menu->FindItemByPosition(2)->GetItemLabelText()),
              "HTML-Bericht exportieren\u2026");
}

TEST_F(ExportWindowTest, UnwritableFolderShowsTheFailure) {
    Open();
    RunScan();
    // The folder named missing is not created, so neither file can be opened for writing.
    dialogs.savePaths = {(root / "missing" / "out.csv").string(),
                         (root / "missing" / "out.json").string()};
    Menu(MainWindow::kMenuExportCsv);
    Menu(MainWindow::kMenuExportJson);
    ASSERT_EQ(dialogs.shown.size(), 4u);
    // Entries 0 and 2 are the save dialogs; 1 and 3 are the messages that follow them.
    for (int i : {1, 3}) {
        EXPECT_EQ(dialogs.shown[i].style, MessageStyle::Error);
        EXPECT_EQ(dialogs.shown[i].title, "Error!");
        EXPECT_EQ(dialogs.shown[i].text, "Unable to export the file!\n");
    }
}

TEST_F(ExportWindowTest, SummaryWindowOpensExportsAndCloses) {
    Open();
    RunScan();
    const auto csv = root / "summary.csv";
    dialogs.savePaths = {csv.string()};
    std::string title;
    bool mainBlocked = false;
    // Registered before the button click, which returns only when the summary window has closed.
    WhenModal([&] {
        wxDialog* dlg = nullptr;
        for (wxWindow* w : wxTopLevelWindows) {
            if (w->GetName() == kSummaryWindowName && w->IsShown()) dlg = wxDynamicCast(w, wxDialog);
        }
        ASSERT_NE(dlg, nullptr);
        title = Utf8(dlg->GetTitle());
        // Read while the window is open. It starts as false, so a handler that does not run fails
        // the check.
        mainBlocked = !window->summaryButton()->IsEnabled();
        EXPECT_EQ(dlg->GetClientSize(), wxSize(500, 460));
        // Sends a button event straight to the control with this id. The ASSERT leaves only this
        // small lambda, so the handler carries on to the next step.
        auto press = [&](int id) {
            wxWindow* button = dlg->FindWindow(id);
            ASSERT_NE(button, nullptr);
            wxCommandEvent e(wxEVT_BUTTON, id);
            e.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(e);
        };
        // The export has to come before Close, while the window and its button still exist.
        press(wxID_SAVE);
        auto* close = wxDynamicCast(dlg->GetDefaultItem(), wxButton);
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(Utf8(close->GetLabel()), "Close");
        press(close->GetId());
    });
    Click(MainWindow::kSummaryButton);
    // The title goes on after this prefix with text that the test does not fix.
    EXPECT_EQ(title.rfind("Summary of Your Pivra Scan at ", 0), 0u);
    EXPECT_TRUE(mainBlocked);
    EXPECT_TRUE(window->summaryButton()->IsEnabled());
    const std::string text = ReadFile(csv);
    // Both scanned apps count towards the total: 2 of 2 is 100.0%.
    EXPECT_EQ(text.rfind("Metric,Count,Percentage\n\"Total Apps\",2,100.0%\n", 0), 0u);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].title, "Export Complete!");
}

}  // namespace
}  // namespace pivra::testing
