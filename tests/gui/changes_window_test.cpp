/*
 * Drives the main window through repeated scans of a small made-up apps folder and checks what it
 * reports as changed between them. The helpers write or rewrite bundles, run a scan, pick a filter
 * entry and read the list back as plain text. Each stored scan becomes the basis for the next
 * comparison, so the order of folder edits and scans decides the expected rows. The tests also
 * cover storing switched off, forgotten, damaged or impossible, and comparison with a chosen file.
 */
#include <wx/menu.h>

#include <filesystem>

#include "reports/baseline.h"
#include "reports/app_list_json.h"
#include "tests/gui/gtk_only.h"
#include "tests/gui/window_capture.h"
#include "tests/gui/window_fixture.h"

namespace pivra::testing {
namespace {

namespace fs = std::filesystem;

// A test must call Open before it uses the helpers that read or drive the window; App needs just
// the folder root.
class ChangesWindowTest : public WindowTest {
  protected:
    // Calling this again with the same name and another version is how the tests update or
    // downgrade an app: the path and the identifier stay the same, so the scans see one app with
    // two versions.
    void App(const std::string& name, const std::string& version) {
        MakeBundle(root / "Applications" / (name + ".app"),
                   {{"CFBundleName", name}, {"CFBundleShortVersionString", version},
                    {"CFBundleIdentifier", "org.example." + name}});
    }
    void Lorem(const std::string& name) { App(name, "1.0"); }

    std::size_t StoredCount() const { return window->scanStore().List().size(); }

    // Setting the selection from code sends no event in wxWidgets, so the click is dispatched
    // separately to make the window apply the filter.
    void Filter(int index) {
        window->filterCombo()->SetSelection(index);
        Click(MainWindow::kFilterCombo);
    }
    // The changes view is appended after the other filter entries, so it is the last one, but just
    // when there is something to compare with. Before that the last entry is a different view.
    int LastEntry() const { return static_cast<int>(window->filterCombo()->GetCount()) - 1; }
    std::string LastEntryText() const {
        return Utf8(window->filterCombo()->GetString(static_cast<unsigned>(LastEntry())));
    }

    // Name and change of every row of the list.
    std::vector<std::string> ChangeRows() const {
        std::vector<std::string> rows;
        // The column exists in the changes view alone and its index is -1 elsewhere, so the view
        // must be chosen before the rows are read.
        const int column = window->appList()->ChangeColumn();
        for (std::size_t i = 0; i < window->appList()->RowCount(); ++i) {
            // Bare takes out the direction marks the cells carry around names and versions, so the
            // expected texts can be written plainly. The "greyed" suffix is this helper's own mark
            // for a removed app, not text from the window.
            rows.push_back(Bare(window->appList()->CellText(i, 0)) + " | " +
                           Bare(window->appList()->CellText(i, column)) +
                           (window->appList()->RowIsRemoved(i) ? " | greyed" : ""));
        }
        return rows;
    }

    // Scan, change the folder, scan again.
    void ScanChangeScan() {
        // Delta is left alone between the two scans, so it must be missing from the changes, while
        // the other four each show a different kind: Alpha updated, Bravo downgraded, Charlie
        // removed and Echo added.
        App("Alpha", "1.0");
        App("Bravo", "2.0");
        App("Charlie", "1.0");
        App("Delta", "3.0");
        RunScan();
        fs::remove_all(root / "Applications" / "Charlie.app");
        App("Alpha", "1.1");
        App("Bravo", "1.5");
        App("Echo", "0.9");
        RunScan();
    }

    void Capture(const std::string& name) {
        // A second look after scrolling, so the rows past the first screen are seen too.
        CaptureWindow(window, name);
        // The count is made signed before 1 is taken off, so an empty list gives -1 instead of
        // wrapping to a huge row number.
        window->appList()->ScrollRowIntoView(static_cast<int64_t>(window->appList()->RowCount()) - 1);
        CaptureWindow(window, name + "-scrolled");
    }
};

TEST_F(ChangesWindowTest, TheViewListsExactlyWhatChanged) {
    Open();
    App("Alpha", "1.0");
    App("Bravo", "2.0");
    App("Charlie", "1.0");
    App("Delta", "3.0");
    RunScan();
    // The first scan has nothing to compare with, and is stored.
    EXPECT_EQ(StoredCount(), 1u);
    EXPECT_EQ(window->changes(), nullptr);
    // Taken after the first scan, when the changes view is not offered yet, so the second scan
    // must raise the count by exactly one.
    const unsigned entries = window->filterCombo()->GetCount();
    EXPECT_NE(LastEntryText(), "Changes Since Last Scan");

    fs::remove_all(root / "Applications" / "Charlie.app");
    App("Alpha", "1.1");
    App("Bravo", "1.5");
    App("Echo", "0.9");
    RunScan();
    EXPECT_EQ(StoredCount(), 2u);
    ASSERT_EQ(window->filterCombo()->GetCount(), entries + 1);
    EXPECT_EQ(LastEntryText(), "Changes Since Last Scan");
    EXPECT_EQ(window->appList()->ChangeColumn(), -1);  // only in its view

    Filter(LastEntry());
    EXPECT_EQ(window->appList()->ColumnTitle(window->appList()->ChangeColumn()), "Change");
    // Changed and added apps stand in name order and the removed one follows them, although
    // Charlie would sort before Echo.
    EXPECT_EQ(ChangeRows(), (std::vector<std::string>{
                                "Alpha (1.1) | updated 1.0 \u2192 1.1",
                                "Bravo (1.5) | \u26A0\uFE0E downgraded 2.0 \u2192 1.5",
                                "Echo (0.9) | added",
                                "Charlie (1.0) | removed | greyed",
                            }));
    EXPECT_EQ(Title(), "Pivra filtered view: 4 App(s) displayed");

    // The details name the app's changes; the summary counts them by kind, worst first.
    const AppRecord& bravo = context.data->ShownResults[1];
    EXPECT_NE(window->ChangeDetails(bravo).find("\n\r\u2022 downgraded \u2068" "2.0\u2069 \u2192 "
                                                "\u2068" "1.5\u2069"),
              std::string::npos);
    const AppRecord& charlie = context.data->ShownResults[3];
    EXPECT_NE(window->ChangeDetails(charlie).find("This app is gone"), std::string::npos);
    const std::string summary = window->ChangesSummary();
    // The summary opens with a line break of its own, so the search starts at 3 to pass it and
    // find the end of the headline. What remains is the list of counts, without the scan's time.
    EXPECT_EQ(summary.substr(summary.find('\n', 3)),
              "\nDowngraded: 1\nAdded: 1\nRemoved: 1\nUpdated: 1");
    EXPECT_EQ(summary.rfind("\n\rChanges since ", 0), 0u);

    // A removed app cannot be launched or moved to the Trash.
    window->appList()->SelectRow(3);
    Click(MainWindow::kAppList);
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::RightClick);
    EXPECT_TRUE(popups.empty());
    if (kGtkToolkit) Capture("changes-en");

    // The HTML export carries the same section and marks.
    const std::string html = (root / "report.html").string();
    dialogs.savePaths = {html};
    Menu(MainWindow::kMenuExportHtml);
    std::ifstream in(html);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(page.find("<h2>Changes since "), std::string::npos);
    EXPECT_NE(page.find("data-metric=\"change-VersionDowngraded\""), std::string::npos);
    EXPECT_NE(page.find("<bdi>Charlie (1.0)</bdi>"), std::string::npos);

    // The next scan starts over in all apps; with nothing changed the view is empty.
    RunScan();
    EXPECT_EQ(window->filterCombo()->GetSelection(), 0);
    Filter(LastEntry());
    EXPECT_TRUE(ChangeRows().empty());
}

TEST_F(ChangesWindowTest, GermanWords) {
    // The language is set both in the context and in the texts given to Open, and before the
    // window exists.
    context.german = true;
    Open(UiText::German());
    ScanChangeScan();
    EXPECT_EQ(LastEntryText(), "\u00c4nderungen seit dem letzten Scan");
    Filter(LastEntry());
    EXPECT_EQ(window->appList()->ColumnTitle(window->appList()->ChangeColumn()), "\u00c4nderung");
    // Same folder edits as in the English test, so the rows match it one for one; "greyed" stays
    // English because ChangeRows adds it.
    EXPECT_EQ(ChangeRows(), (std::vector<std::string>{
                                "Alpha (1.1) | aktualisiert 1.0 \u2192 1.1",
                                "Bravo (1.5) | \u26A0\uFE0E auf \u00e4ltere Version 2.0 \u2192 1.5",
                                "Echo (0.9) | hinzugef\u00fcgt",
                                "Charlie (1.0) | entfernt | greyed",
                            }));
    EXPECT_NE(window->ChangesSummary().find("\nAuf \u00e4ltere Version: 1"), std::string::npos);
    if (kGtkToolkit) Capture("changes-de");
}

TEST_F(ChangesWindowTest, ALongViewSortsAndScrollsWithRemovedAppsLast) {
    context.german = true;
    Open(UiText::German());
    // Numbering from 10 to 39 keeps all names at two digits, so sorting by name matches sorting by
    // number. The version's last part is i, which lets the expected rows be worked out: App 35 is
    // i = 25 and has version 1.25.
    for (int i = 0; i < 30; ++i) App("App " + std::to_string(10 + i), "1." + std::to_string(i));
    RunScan();
    // The even steps update fifteen apps. The removal below takes i = 1, 7, 13, 19 and 25, all
    // odd, so no app is both updated and removed: 15 + 5 gives the 20 rows, and ten apps stay
    // unchanged.
    for (int i = 0; i < 30; i += 2) App("App " + std::to_string(10 + i), "2.0");
    for (int i = 1; i < 30; i += 6) fs::remove_all(root / "Applications" / ("App " + std::to_string(10 + i) + ".app"));
    RunScan();
    Filter(LastEntry());
    const auto rows = ChangeRows();
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.front(), "App 10 (2.0) | aktualisiert 1.0 → 2.0");
    EXPECT_EQ(rows.back(), "App 35 (1.25) | entfernt | greyed");
    // Sorted by name the other way: the changed apps turn round, the removed stay below them.
    for (int click = 0; click < 2 && Utf8(window->appList()->ColumnTitle(0)).find("\u25BC") ==
                                         std::string::npos;
         ++click) {
        Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
                 MainWindow::ControlEvent::ColumnClick, 0);
    }
    const auto sorted = ChangeRows();
    // Index 14 is the last of the fifteen updated apps and index 15 the first removed one. The
    // updated apps now run from App 38 down to App 10, while the removed ones still start with App
    // 11.
    EXPECT_EQ(sorted.front(), "App 38 (2.0) | aktualisiert 1.28 → 2.0");
    EXPECT_EQ(sorted[14], "App 10 (2.0) | aktualisiert 1.0 → 2.0");
    EXPECT_EQ(sorted[15], "App 11 (1.1) | entfernt | greyed");
    if (kGtkToolkit) Capture("changes-long-de");
}

// The menu item is a switch: the first use turns storing off, the second turns it on again. Two
// scans of an unchanged folder still count as two stored scans.
TEST_F(ChangesWindowTest, StoringTurnedOffForgottenOrImpossible) {
    Open();
    App("Alpha", "1.0");
    Menu(MainWindow::kMenuKeepScans);
    EXPECT_FALSE(window->scanStore().StoringOn());
    RunScan();
    EXPECT_EQ(StoredCount(), 0u);
    Menu(MainWindow::kMenuKeepScans);
    RunScan();
    RunScan();
    EXPECT_EQ(StoredCount(), 2u);

    // Forgetting asks first, and the answer "no" must leave both scans in place.
    dialogs.yesNoAnswers = {false};
    Menu(MainWindow::kMenuForgetScans);
    EXPECT_EQ(StoredCount(), 2u);
    dialogs.yesNoAnswers = {true};
    Menu(MainWindow::kMenuForgetScans);
    EXPECT_EQ(StoredCount(), 0u);
    EXPECT_EQ(Utf8(window->statusText()->GetLabel()), "Stored scans forgotten.");

    // A damaged stored scan, the newest: passed over for the one before, and named.
    RunScan();
    RunScan();
    ASSERT_EQ(StoredCount(), 2u);
    // The store lists the newest scan first, so front() is the one the next comparison would
    // normally use.
    const std::string newest = window->scanStore().List().front().path;
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the next scan reads it. JSON forbids a raw control character in a string; counted
    // from zero the escape character sits at byte 17, the position the message below gives.
    std::ofstream(newest, std::ios::trunc) << "[{\"FullPath\": \"/a\x1b[31m.app\"";
    // Both stored scans held Alpha alone, so falling back to the older one leaves Bravo as the
    // single change.
    App("Bravo", "1.0");
    RunScan();
    // The control character in the string is named, not shown.
    EXPECT_EQ(Utf8(window->statusText()->GetLabel())
                  .rfind("A stored scan could not be read and was passed over: " +
                             newest.substr(newest.rfind('/') + 1) + ": not valid JSON at byte 17",
                         0),
              0u);
    ASSERT_NE(window->changes(), nullptr);
    EXPECT_EQ(window->changes()->rows.size(), 1u);  // Bravo added since the readable one
    EXPECT_EQ(StoredCount(), 3u);                   // and nothing deleted

    // A data folder that cannot be made: the scan shows, one line says it was not stored.
    fs::remove_all(root / "data");
    // A regular file now has the folder's name, so creating the folder must fail.
    std::ofstream(root / "data") << "in the way";
    RunScan();
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_EQ(Utf8(window->statusText()->GetLabel()).rfind("This scan was not stored: cannot create ", 0),
              0u);
}

TEST_F(ChangesWindowTest, CompareWithAFileOrAMovedVolume) {
    Open();
    App("Alpha", "1.0");
    App("Bravo", "2.0");
    RunScan();

    // Not an app list, cut short, a pipe: refused with a message; nothing else changes.
    const std::string bad = (root / "bad.json").string();
    // The text ends inside the object, so reading it as JSON fails.
    std::ofstream(bad) << "[{\"FullPath\": \"/x\"";
    dialogs.openPaths = {bad};
    Menu(MainWindow::kMenuCompareWith);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, "message");
    EXPECT_EQ(dialogs.shown.back().title, "Cannot Compare");
    EXPECT_NE(dialogs.shown.back().text.find(bad + ": not valid JSON at byte"), std::string::npos);
    // Just one scan has run, so there is no earlier comparison that could hide a wrongly accepted
    // file.
    EXPECT_EQ(window->changes(), nullptr);
    EXPECT_EQ(Rows().size(), 2u);

    // The same apps, listed where another Mac's disk was mounted.
    RecordList moved = context.data->ScanResults;
    // The trailing slash belongs to the prefix that is cut off: what is left of a path is
    // "Alpha.app", which then follows the other volume's folder.
    const std::string apps = (root / "Applications").string() + "/";
    for (AppRecord& r : moved) {
        r.Facts.FullPath = "/Volumes/Old Mac/Applications/" + r.Facts.FullPath.substr(apps.size());
    }
    // Index 1 is Bravo. The file counts as the earlier state, so 2.5 there against 2.0 in the scan
    // reads as a downgrade.
    moved[1].Facts.Version = "2.5";
    const std::string file = (root / "other.json").string();
    {
        // The inner block closes the stream, so the file is complete before the window opens it.
        std::ofstream out(file);
        WriteAppListJson(out, moved, false);
    }
    dialogs.openPaths = {file};
    dialogs.yesNoAnswers = {true};
    Menu(MainWindow::kMenuCompareWith);
    EXPECT_EQ(dialogs.shown.back().kind, "yesno");
    // The question names the parts that differ: both sides end in "Applications/", which is left
    // out, so the other volume stands against the test's root folder.
    EXPECT_EQ(dialogs.shown.back().text, "The file's apps were under /Volumes/Old Mac/. Compare "
                                         "them as if they were under " + root.string() + "/?");
    // No filter was chosen here, so a comparison with a file switches to the changes view by
    // itself. Alpha matches once its path is mapped and drops out.
    EXPECT_EQ(ChangeRows(), (std::vector<std::string>{
                                "Bravo (2.0) | \u26A0\uFE0E downgraded 2.5 \u2192 2.0"}));
    EXPECT_EQ(Utf8(window->statusText()->GetLabel()), "Changes since the last scan: 1");

    // Declined: every app counts as added and removed.
    dialogs.openPaths = {file};
    dialogs.yesNoAnswers = {false};
    Menu(MainWindow::kMenuCompareWith);
    // Without the mapping no path matches: two apps from the scan count as added and two from the
    // file as removed.
    EXPECT_EQ(ChangeRows().size(), 4u);
}

}  // namespace
}  // namespace pivra::testing
