// "Check for Updates" in the window against the local feed server: the status and latest
// version fill the list's columns, the update view and the details follow, the exports carry
// the keys pivra-scan writes with --check-updates, and choosing again or scanning stops it.
#include <dlfcn.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <fstream>
#include <sstream>

#include "tests/gui/gtk_only.h"
#include "tests/gui/window_capture.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/env_guard.h"
#include "tests/support/feed_server.h"
#include "views/details_text.h"

namespace pivra::testing {
namespace {

// Binary mode hands back the exported bytes unchanged. A file that was not written gives an empty
// string instead of an error, so the searches in it fail as ordinary test failures.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A Sparkle feed with a single release. `version` is the build number an app's CFBundleVersion is
// measured against, `shortVersion` the one shown to people: Cast("120", "1.2") makes build 100
// outdated while the list shows 1.2. The enclosure's host ends in .invalid, a reserved name that
// does not resolve, so a check must get along without the download itself.
std::string Cast(const std::string& version, const std::string& shortVersion) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
           "<item><enclosure url=\"https://example.invalid/a.zip\" sparkle:version=\"" +
           version + "\" sparkle:shortVersionString=\"" + shortVersion +
           "\" length=\"1\"/></item></channel></rss>\n";
}

// Columns after the five: verdict, Electron, feed, then the update status and latest version.
constexpr unsigned kStatusColumn = 8;
// Both constants count from the first of all columns, while AddedColumnShown counts from the first
// one after the five: 8 is 5 + 3 and 9 is 5 + 4, so AddedColumnShown(3) and (4) below mean these
// same two columns.
constexpr unsigned kLatestColumn = 9;

// One feed server serves the whole suite, while SetUp gives each test its own apps, cache folder
// and environment. The three apps stand for three outcomes: older than the feed, level with it,
// and without a feed. Tests open the window, scan, then start the check and drive it by calling
// UpdateTick themselves.
class UpdateWindowTest : public WindowTest {
  protected:
    static void SetUpTestSuite() {
        feeds = std::make_unique<TempDir>();
        WriteFile(feeds->path() + "/cast.xml", Cast("120", "1.2"));
        server = std::make_unique<FeedServer>(feeds->path());
    }
    static void TearDownTestSuite() {
        // The server goes first, because it serves files out of the folder that `feeds` removes.
        server.reset();
        feeds.reset();
    }

    void SetUp() override {
        WindowTest::SetUp();
        // A skip inside SetUp leaves SetUp at once and keeps the test body from running, so
        // nothing below is reached without a working server.
        if (!server->problem().empty()) GTEST_SKIP() << server->problem();
        // The cache moves into this test's own root, so an answer kept by another run cannot stand
        // in for a request. The proxy variables are cleared because a proxy set in the caller's
        // shell would be asked to reach a server that lives on this machine.
        env.Set("XDG_CACHE_HOME", (root / "cache").string())
            .Set("https_proxy", std::nullopt)
            .Set("HTTPS_PROXY", std::nullopt)
            .Set("http_proxy", std::nullopt)
            .Set("ALL_PROXY", std::nullopt)
            .Set("all_proxy", std::nullopt);
        const std::string apps = (root / "Applications").string();
        auto sparkle = [&](const char* name, const char* build) {
            BundleBuilder(apps, std::string(name) + ".app")
                .Info("CFBundleName", name)
                .Info("CFBundleVersion", build)
                .Info("SUFeedURL", server->Https("/files/cast.xml"))
                .Executable("main", "x")
                .Build();
        };
        // Against the feed's build 120, build 100 is behind and gets the update, and 120 is level
        // with it. Quiet below has no SUFeedURL, hence no source to ask.
        sparkle("Old", "100");
        sparkle("Same", "120");
        BundleBuilder(apps, "Quiet.app")
            .Info("CFBundleName", "Quiet")
            .Executable("main", "x")
            .Build();
        // The feed comes over HTTPS from a local server, so the check needs that server's own CA
        // file and leave to contact private addresses. Both go into the context before a test
        // opens the window.
        context.updateCaFile = server->caFile();
        context.allowPrivateFeeds = true;
    }

    // Runs a check from start to end, ticking by hand in place of a timer. The loop gives up after
    // 6000 waits of 5 ms, about 30 seconds plus the time the ticks take. A failed ASSERT here
    // leaves just this helper; the calling test carries on.
    void CheckUpdates() {
        Menu(MainWindow::kMenuCheckUpdates);
        ASSERT_TRUE(window->CheckingUpdates());
        for (int i = 0; i < 6000 && window->CheckingUpdates(); ++i) {
            wxMilliSleep(5);
            window->UpdateTick();
        }
        ASSERT_FALSE(window->CheckingUpdates());
    }

    // The row's position among the rows now shown, so it changes with the filter; -1 when there is
    // none. A row matches by its bare name or by the name followed by " (": "Old" finds "Old (x)"
    // but not "Older".
    int64_t RowOf(const std::string& name) const {
        const auto rows = Rows();
        const auto at = std::find_if(rows.begin(), rows.end(), [&name](const std::string& row) {
            return row == name || row.rfind(name + " (", 0) == 0;
        });
        return at == rows.end() ? -1 : at - rows.begin();
    }

    // A missing row comes back as a text naming it, which then shows up in the failed comparison.
    // The test for a negative row must stay before the cast, which would turn -1 into a huge
    // index.
    std::string Cell(const std::string& name, unsigned column) const {
        const int64_t row = RowOf(name);
        if (row < 0) return "<no row " + name + ">";
        return Bare(window->appList()->CellText(static_cast<std::size_t>(row), column));
    }

    // The window scrolled to the update columns, kept with PIVRA_SHOT for a look.
    void Capture(const std::string& name) {
        // Scrolled through GTK's own adjustment: the columns stand past the window's width.
        using Adjustment = void* (*)(void*);
        using SetValue = void (*)(void*, double);
        using Upper = double (*)(void*);
        const auto adjustment = reinterpret_cast<Adjustment>(
            dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_hadjustment"));
        const auto setValue =
            reinterpret_cast<SetValue>(dlsym(RTLD_DEFAULT, "gtk_adjustment_set_value"));
        const auto upper = reinterpret_cast<Upper>(dlsym(RTLD_DEFAULT, "gtk_adjustment_get_upper"));
        // About 200 ms of event handling, so that GTK has laid out the new columns before the
        // scroll range is read.
        for (int i = 0; i < 10; ++i) {
            wxYield();
            wxMilliSleep(20);
        }
        if (adjustment && setValue && upper) {
            void* h = adjustment(window->appList()->GetHandle());
            // GTK clamps the value to the upper bound less the page size, so passing the upper
            // bound itself scrolls to the far right.
            if (h != nullptr) setValue(h, upper(h));
        }
        CaptureWindow(window, name);
    }

    // Setting the selection from code sends no event in wx, so the click is dispatched separately
    // to make the window act on it.
    void Filter(int index) {
        window->filterCombo()->SetSelection(index);
        Click(MainWindow::kFilterCombo);
    }

    static std::unique_ptr<TempDir> feeds;
    static std::unique_ptr<FeedServer> server;
    EnvGuard env;
};

std::unique_ptr<TempDir> UpdateWindowTest::feeds;
std::unique_ptr<FeedServer> UpdateWindowTest::server;

TEST_F(UpdateWindowTest, MenuItemFillsTheColumnsViewDetailsAndExports) {
    Open();
    RunScan();
    AppListCtrl* list = window->appList();
    EXPECT_FALSE(list->AddedColumnShown(3));  // nothing asked yet, nothing shown
    EXPECT_EQ(window->filterCombo()->GetCount(), 18u);
    // A scan alone must not contact the feed. The server is shared by the suite, so this zero
    // relies on no earlier test having asked for the cast.
    EXPECT_EQ(server->RequestCount("/files/cast.xml"), 0);

    CheckUpdates();
    EXPECT_TRUE(list->AddedColumnShown(3));
    EXPECT_TRUE(list->AddedColumnShown(4));
    EXPECT_EQ(list->ColumnTitle(kStatusColumn), "Update Status");
    EXPECT_EQ(list->ColumnTitle(kLatestColumn), "Latest Version");
    EXPECT_EQ(window->progressBar()->GetValue(), 100);
    EXPECT_EQ(Utf8(window->statusText()->GetLabel()), "Updates available: 1");
    struct Case {
        const char* name;
        const char* status;
        const char* latest;
    };
    const Case cases[] = {
        // An update on offer: bold, without the problem mark.
        {"Old", "Update available", "1.2"},
        {"Same", "Up to date", "1.2"},
        {"Quiet", "No update source", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cell(c.name, kStatusColumn), c.status) << c.name;
        EXPECT_EQ(Cell(c.name, kLatestColumn), c.latest) << c.name;
    }

    if (kGtkToolkit) Capture("updates-en");

    // The update view comes last in the drop-down, once there is something to show.
    ASSERT_EQ(window->filterCombo()->GetCount(), 19u);
    EXPECT_EQ(Utf8(window->filterCombo()->GetString(18)), "Updates Available");
    // The 19th entry has index 18. Of the three apps just Old has an update, so one row remains
    // and it moves to row 0.
    Filter(18);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(RowOf("Old"), 0);

    // ShownResults follows the filter, so its first record is Old here. This is a reference into
    // that list, so finish with it before the filter or the scan changes again.
    const AppRecord& old = context.data->ShownResults.at(0);
    const std::string general = BuildDetailsText(old, *context.texts, false, false).general;
    // The version stands between U+2068 and U+2069, the Unicode marks that isolate its writing
    // direction from the text around it.
    EXPECT_NE(general.find("Update Status: Update available\n\rLatest Version: \u20681.2\u2069\n\r"
                           "Update Source: Sparkle"),
              std::string::npos)
        << general;

    // The window's exports carry the update keys, as pivra-scan --check-updates writes them.
    const auto json = root / "out.json";
    const auto html = root / "out.html";
    // The paths are in the order of the two exports below: JSON first, then HTML.
    dialogs.savePaths = {json.string(), html.string()};
    dialogs.alertAnswers = {0};
    Filter(0);
    Menu(MainWindow::kMenuExportJson);
    Menu(MainWindow::kMenuExportHtml);
    const std::string jsonText = ReadAll(json);
    EXPECT_NE(jsonText.find("\"UpdateStatus\": \"available\""), std::string::npos);
    EXPECT_NE(jsonText.find("\"LatestVersion\": \"1.2\""), std::string::npos);
    EXPECT_NE(jsonText.find("\"UpdateSource\": \"sparkle\""), std::string::npos);
    const std::string htmlText = ReadAll(html);
    EXPECT_NE(htmlText.find("data-metric=\"updates\""), std::string::npos);
    EXPECT_NE(htmlText.find(">Latest Version</button>"), std::string::npos);

    // A new scan forgets the results and the view they offered.
    RunScan();
    EXPECT_EQ(window->filterCombo()->GetCount(), 18u);
    EXPECT_FALSE(list->AddedColumnShown(3));
}

TEST_F(UpdateWindowTest, ChoosingAgainOrScanningStopsTheCheck) {
    Open();
    RunScan();
    Menu(MainWindow::kMenuCheckUpdates);
    ASSERT_TRUE(window->CheckingUpdates());
    // One check at a time: they share the progress bar and the status line.
    Menu(MainWindow::kMenuCheckSignatures);
    EXPECT_FALSE(window->CheckingSignatures());
    Menu(MainWindow::kMenuCheckUpdates);  // now "Stop Update Check"
    // The check may still be winding down after the menu choice, so the window is ticked until it
    // reports the end, with the same limit of about 30 seconds.
    for (int i = 0; i < 6000 && window->CheckingUpdates(); ++i) {
        wxMilliSleep(5);
        window->UpdateTick();
    }
    ASSERT_FALSE(window->CheckingUpdates());
    EXPECT_EQ(Utf8(window->statusText()->GetLabel()), "Update check stopped");
    // A stopped check says nothing about the apps.
    for (const AppRecord& r : context.data->ScanResults) EXPECT_EQ(r.Facts.UpdateStatus, "");
    EXPECT_FALSE(window->appList()->AddedColumnShown(3));

    Menu(MainWindow::kMenuCheckUpdates);
    ASSERT_TRUE(window->CheckingUpdates());
    // No ticking by hand this time: the check has to be over by the time RunScan returns, and its
    // results must not reach the new records.
    RunScan();
    EXPECT_FALSE(window->CheckingUpdates());
    for (const AppRecord& r : context.data->ScanResults) EXPECT_EQ(r.Facts.UpdateStatus, "");
}

// The same apps and feed as in the English test, so the statuses and the view's index 18 stay and
// just the words change.
TEST_F(UpdateWindowTest, GermanWords) {
    context.german = true;
    Open(UiText::German());
    RunScan();
    CheckUpdates();
    AppListCtrl* list = window->appList();
    EXPECT_EQ(list->ColumnTitle(kStatusColumn), "Update-Status");
    EXPECT_EQ(list->ColumnTitle(kLatestColumn), "Neueste Version");
    EXPECT_EQ(Cell("Old", kStatusColumn), "Update verfügbar");
    EXPECT_EQ(Cell("Same", kStatusColumn), "Aktuell");
    EXPECT_EQ(Utf8(window->statusText()->GetLabel()), "Updates verfügbar: 1");
    EXPECT_EQ(Utf8(window->filterCombo()->GetString(18)), "Updates verfügbar");
    if (kGtkToolkit) Capture("updates-de");
}

}  // namespace
}  // namespace pivra::testing
