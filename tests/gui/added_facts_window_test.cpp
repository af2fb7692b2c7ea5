// The added facts in the window: "Check Signatures" on the worker threads fills the verdict
// column and marks problem rows, the added views hold the right apps, the exports carry the
// keys pivra-scan writes and name the folders, and a bundle's name cannot reorder its row.
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "tests/gui/gtk_only.h"
#include "tests/gui/window_capture.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/bundle_builder.h"
#include "views/details_window.h"
#include "views/list_logic.h"

namespace pivra::testing {
namespace {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Rows (y of the image) holding at least `wide` pixels of exactly `rgb`.
int RowsOfColour(const wxImage& image, const uint8_t (&rgb)[3], int wide) {
    int rows = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        int run = 0;
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (image.GetRed(x, y) == rgb[0] && image.GetGreen(x, y) == rgb[1] &&
                image.GetBlue(x, y) == rgb[2]) {
                ++run;
            }
        }
        if (run >= wide) ++rows;
    }
    return rows;
}

class AddedFactsWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        const std::string apps = (root / "Applications").string();
        for (const char* name : {"Clean", "Modified", "Plain"}) {
            BundleBuilder(apps, std::string(name) + ".app")
                .Info("CFBundleName", name)
                .Executable("main", "x")
                .Build();
        }
        // An Electron app on an old release whose updates come over plain http.
        BundleBuilder(apps, "Chat.app")
            .Info("CFBundleName", "Chat")
            .Info("SUFeedURL", "http://updates.example/chat.xml")
            .Executable("main", "x")
            .File("Contents/Frameworks/Electron Framework.framework/Resources/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>CFBundleShortVersionString</key><string>12.0.0</string>"
                  "</dict></plist>\n")
            .Build();
        // A right-to-left override in the name, version 2.0.
        BundleBuilder(apps, "Trick.app")
            .Info("CFBundleName", "gnp.\u202Eexe")
            .Info("CFBundleShortVersionString", "2.0")
            .Executable("main", "x")
            .Build();
        context.verify = [this](const std::string& bundle, const VerifyOptions&) {
            ++verifications;
            if (bundle.find("Modified.app") != std::string::npos) {
                return SignatureVerdict{SignatureCheck::Modified, "code (arm64, page 3)"};
            }
            if (bundle.find("Clean.app") != std::string::npos) {
                return SignatureVerdict{SignatureCheck::Valid, {}};
            }
            return SignatureVerdict{SignatureCheck::NotSigned, {}};
        };
    }

    void CheckSignatures() {
        Menu(MainWindow::kMenuCheckSignatures);
        for (int i = 0; i < 3000 && window->CheckingSignatures(); ++i) {
            wxMilliSleep(5);
            window->CheckTick();
        }
        ASSERT_FALSE(window->CheckingSignatures());
    }

    int64_t RowOf(const std::string& name) const {
        for (std::size_t i = 0; i < window->appList()->RowCount(); ++i) {
            if (NameOf(window->appList()->CellText(i, 0)).rfind(name, 0) == 0) {
                return static_cast<int64_t>(i);
            }
        }
        return -1;
    }

    void Filter(int index) {
        window->filterCombo()->SetSelection(index);
        Click(MainWindow::kFilterCombo);
    }

    std::atomic<int> verifications{0};
};

TEST_F(AddedFactsWindowTest, CheckFillsTheVerdictColumnAndMarksTheModifiedRow) {
    Open();
    RunScan();
    AppListCtrl* list = window->appList();
    EXPECT_FALSE(list->AddedColumnShown(0));  // no verdict yet: no column
    EXPECT_TRUE(list->AddedColumnShown(1));   // Electron: the window's scan looks inside
    EXPECT_TRUE(list->AddedColumnShown(2));   // the update feed
    EXPECT_EQ(list->ColumnTitle(5), "Signature Check");
    const int before =
        kGtkToolkit ? RowsOfColour(CaptureWindow(list), AppListCtrl::kMarkedBackground, 40) : 0;
    EXPECT_EQ(before, 0);

    CheckSignatures();
    EXPECT_EQ(verifications.load(), 5);
    EXPECT_TRUE(list->AddedColumnShown(0));
    EXPECT_EQ(window->progressBar()->GetValue(), 100);
    EXPECT_EQ(Utf8(window->statusText()->GetLabel()), "Signatures checked: 5, problems found: 1");
    struct Case {
        const char* name;
        const char* cell;
        bool marked;
    };
    const Case cases[] = {
        {"Clean", "Valid (certificate)", false},
        {"Modified", "\u26A0\uFE0E Modified", true},
        {"Plain", "Not signed", false},
    };
    for (const Case& c : cases) {
        const int64_t row = RowOf(c.name);
        ASSERT_GE(row, 0) << c.name;
        EXPECT_EQ(list->CellText(static_cast<std::size_t>(row), 5), c.cell) << c.name;
        EXPECT_EQ(list->RowIsMarked(static_cast<std::size_t>(row)), c.marked) << c.name;
        // The mark stands beside the name too, so it is seen without scrolling.
        EXPECT_EQ(Bare(list->CellText(static_cast<std::size_t>(row), 0)),
                  (c.marked ? "\u26A0\uFE0E " : "") + std::string(c.name))
            << c.name;
    }
    if (kGtkToolkit) {
        // The modified row's background is drawn across the list; no other row has it.
        const int rows = RowsOfColour(CaptureWindow(list), AppListCtrl::kMarkedBackground, 200);
        EXPECT_GE(rows, 16);
        EXPECT_LE(rows, 40);
    }

    // The details window shows the known verdict with its detail and checks nothing again.
    list->SelectRow(RowOf("Modified"));
    std::string security;
    WhenModal([&] {
        wxDialog* dlg = nullptr;
        for (wxWindow* top : wxTopLevelWindows) {
            if (top->GetName() == kDetailsWindowName && top->IsShown()) {
                dlg = wxDynamicCast(top, wxDialog);
            }
        }
        ASSERT_NE(dlg, nullptr);
        for (wxWindow* child : dlg->GetChildren()) {
            if (auto* book = wxDynamicCast(child, wxNotebook)) {
                auto* text = wxDynamicCast(book->GetPage(1)->GetChildren()[0], wxTextCtrl);
                if (text != nullptr) security = Utf8(text->GetValue());
            }
        }
        dlg->EndModal(wxID_OK);
    });
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::DoubleClick);
    // The verdict is the tab's first line.
    EXPECT_EQ(security.substr(0, security.find("\n\r")),
              "Signature check: Modified: code (arm64, page 3)");
    EXPECT_EQ(verifications.load(), 5);
}

TEST_F(AddedFactsWindowTest, AddedViewsHoldTheRightApps) {
    Open();
    RunScan();
    CheckSignatures();
    // After the fifteen fixed entries (the launch-agent view is off).
    ASSERT_EQ(window->filterCombo()->GetCount(), 18u);
    EXPECT_EQ(Utf8(window->filterCombo()->GetString(15)), "Signature Problems");
    Filter(15);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Modified"});
    Filter(16);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Chat"});
    EXPECT_EQ(Bare(window->appList()->CellText(0, 6)), "\u26A0\uFE0E 12.0.0");
    Filter(17);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Chat"});

    // With the launch-agent view on, it stands sixteenth and the added views follow it.
    Click(MainWindow::kLaunchAgentsCheckBox);
    ASSERT_EQ(window->filterCombo()->GetCount(), 19u);
    Filter(16);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Modified"});
}

TEST_F(AddedFactsWindowTest, SearchFindsTheVerdictAndSortGroupsProblemsFirst) {
    Open();
    RunScan();
    CheckSignatures();
    window->searchField()->ChangeValue("modified");
    window->SearchStep();
    EXPECT_EQ(window->appList()->SelectedRow(), RowOf("Modified"));
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::ColumnClick, 5);
    // Verdicts from the worst: the modified app first, the clean one last.
    ASSERT_EQ(Rows().size(), 5u);
    EXPECT_EQ(Rows().front(), "Modified");
    EXPECT_EQ(Rows().back(), "Clean");
}

TEST_F(AddedFactsWindowTest, GermanWordsTitlesAndViews) {
    context.german = true;
    Open(UiText::German());
    RunScan();
    CheckSignatures();
    AppListCtrl* list = window->appList();
    EXPECT_EQ(list->ColumnTitle(5), "Signaturprüfung");
    EXPECT_EQ(list->ColumnTitle(6), "Electron-Version");
    EXPECT_EQ(list->ColumnTitle(7), "Update-Feed");
    EXPECT_EQ(list->CellText(static_cast<std::size_t>(RowOf("Clean")), 5), "Gültig (Zertifikat)");
    EXPECT_EQ(list->CellText(static_cast<std::size_t>(RowOf("Modified")), 5),
              "\u26A0\uFE0E Verändert");
    EXPECT_EQ(Utf8(window->statusText()->GetLabel()), "Signaturen geprüft: 5, Probleme gefunden: 1");
    EXPECT_EQ(Utf8(window->filterCombo()->GetString(15)), "Signaturprobleme");
    EXPECT_EQ(Utf8(window->filterCombo()->GetString(16)), "Veraltetes Electron");
    EXPECT_EQ(Utf8(window->filterCombo()->GetString(17)), "Unsichere Update-Feeds");
    if (kGtkToolkit) CaptureWindow(list);  // kept with PIVRA_SHOT for a look
}

TEST_F(AddedFactsWindowTest, ExportsCarryTheAddedKeysAndNameTheFolders) {
    Open();
    RunScan();
    CheckSignatures();
    const auto csv = root / "out.csv";
    const auto json = root / "out.json";
    const auto html = root / "out.html";
    dialogs.savePaths = {csv.string(), json.string(), html.string()};
    dialogs.alertAnswers = {0};
    Menu(MainWindow::kMenuExportCsv);
    Menu(MainWindow::kMenuExportJson);
    Menu(MainWindow::kMenuExportHtml);

    const std::string csvText = ReadAll(csv);
    const std::string header = csvText.substr(0, csvText.find('\n'));
    // As pivra-scan's CSV: the verdict column, then the Electron version and the feed the
    // window's views are about.
    EXPECT_EQ(header.substr(header.rfind(",SignatureCheck,")),
              ",SignatureCheck,ElectronVersion,UpdateFeedURL");
    EXPECT_NE(csvText.find("\"modified\""), std::string::npos);
    EXPECT_NE(csvText.find(",\"12.0.0\",\"http://updates.example/chat.xml\"\n"),
              std::string::npos);
    const std::string jsonText = ReadAll(json);
    EXPECT_NE(jsonText.find("\"SignatureCheck\": \"modified\""), std::string::npos);
    EXPECT_NE(jsonText.find("\"ElectronVersion\": \"12.0.0\""), std::string::npos);
    EXPECT_NE(jsonText.find("\"UpdateFeedInsecure\": 1"), std::string::npos);
    const std::string htmlText = ReadAll(html);
    EXPECT_NE(htmlText.find((root / "Applications").string()), std::string::npos);
}

TEST_F(AddedFactsWindowTest, RightToLeftOverrideCannotReorderTheRow) {
    Open();
    RunScan();
    const int64_t row = RowOf("gnp.");
    ASSERT_GE(row, 0);
    EXPECT_EQ(window->appList()->CellText(static_cast<std::size_t>(row), 0),
              "\u200E\u2068gnp.\uFFFDexe\u2069 (\u20682.0\u2069)");
}

}  // namespace
}  // namespace pivra::testing
