// The list's columns as a person meets them: the arrow on the column sorted, names in the
// Finder's order, the facts beside the name with titles never cut, widths and hidden columns
// kept for the next start, right-to-left names that read from the left, and a stopped
// signature check that says how far it got.
#include <wx/dialog.h>
#include <wx/stattext.h>

#include <algorithm>
#include <atomic>
#include <sstream>

#include "reports/summary_window.h"
#include "tests/gui/gtk_only.h"
#include "tests/gui/window_capture.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/bundle_builder.h"
#include "views/list_logic.h"

namespace pivra::testing {
namespace {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ListColumnsWindowTest : public WindowTest {
  protected:
    void AddApp(const std::string& bundle, const std::string& name,
                const std::string& version = "1.0") {
        BundleBuilder((root / "Applications").string(), bundle)
            .Info("CFBundleName", name)
            .Info("CFBundleShortVersionString", version)
            .Executable("main", "x")
            .Build();
    }

    void Click(int64_t column) {
        Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
                 MainWindow::ControlEvent::ColumnClick, column);
    }

    void Filter(int index) {
        window->filterCombo()->SetSelection(index);
        WindowTest::Click(MainWindow::kFilterCombo);
    }

    void CheckSignatures() {
        Menu(MainWindow::kMenuCheckSignatures);
        for (int i = 0; i < 3000 && window->CheckingSignatures(); ++i) {
            wxMilliSleep(5);
            window->CheckTick();
        }
        ASSERT_FALSE(window->CheckingSignatures());
    }

    // GTK gives columns their widths when it lays the list out.
    static void Settle() {
        for (int i = 0; i < 10; ++i) {
            wxYield();
            wxMilliSleep(10);
        }
    }

    // The titles of the columns on show, by column number, and where one is cut.
    std::vector<std::string> ShownTitles() const {
        Settle();
        std::vector<std::string> titles;
        AppListCtrl* list = window->appList();
        for (int column = 0;
             column < kListColumnCount + static_cast<int>(AddedListColumns().size()); ++column) {
            if (column >= kListColumnCount &&
                !list->AddedColumnShown(static_cast<std::size_t>(column - kListColumnCount))) {
                continue;
            }
            const std::string title = list->ColumnTitle(column);
            titles.push_back(title);
            EXPECT_GE(list->ColumnWidth(column), list->TitleWidth(title)) << "cut: " << title;
        }
        return titles;
    }
};

// The arrow stands on the column sorted, whichever it is; names sort as the Finder sorts them.
TEST_F(ListColumnsWindowTest, ArrowOnTheSortedColumnAndNamesInFinderOrder) {
    AddApp("Z.app", "Zebra");
    AddApp("Ue.app", "\u00DCber");
    AddApp("Ae.app", "\u00C4rger");
    AddApp("A.app", "apfel");
    AddApp("B.app", "Beta", "2.0b3");
    context.verify = [](const std::string& bundle, const VerifyOptions&) {
        return bundle.find("Ue.app") != std::string::npos
                   ? SignatureVerdict{SignatureCheck::Modified, "code (arm64, page 1)"}
                   : SignatureVerdict{SignatureCheck::ValidAdhoc, {}};
    };
    Open();
    AppListCtrl* list = window->appList();
    EXPECT_EQ(list->ColumnTitle(0), "Display Name");  // nothing sorted yet
    RunScan();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"apfel (1.0)", "\u00C4rger (1.0)", "Beta (2.0b3)",
                                                "\u00DCber (1.0)", "Zebra (1.0)"}));
    EXPECT_EQ(list->ColumnTitle(0), "Display Name \u25B2");

    Click(4);
    EXPECT_EQ(list->ColumnTitle(0), "Display Name");
    EXPECT_EQ(list->ColumnTitle(4), "File Size \u25B2");
    Click(4);
    EXPECT_EQ(list->ColumnTitle(4), "File Size \u25BC");

    CheckSignatures();
    Click(5);  // the verdicts, in All
    EXPECT_EQ(list->ColumnTitle(4), "File Size");
    EXPECT_EQ(list->ColumnTitle(5), "Signature Check \u25B2");
    EXPECT_EQ(Rows().front(), "\u00DCber (1.0)");  // the modified app first
    ShownTitles();

    // Another view shows the five columns' order; back in All the verdicts' order returns.
    Filter(1);  // Unsigned: none here
    EXPECT_EQ(list->ColumnTitle(5), "Signature Check");
    EXPECT_EQ(list->ColumnTitle(4), "File Size \u25BC");
    Filter(0);
    EXPECT_EQ(list->ColumnTitle(5), "Signature Check \u25B2");
    EXPECT_EQ(Rows().front(), "\u00DCber (1.0)");

    // A new scan starts by name, ascending, in every view.
    RunScan();
    EXPECT_EQ(list->ColumnTitle(0), "Display Name \u25B2");
    EXPECT_EQ(list->ColumnTitle(5), "Signature Check");
    EXPECT_EQ(Rows().front(), "apfel (1.0)");
}

// The added columns stand right after the name, whose column makes room for them, so the
// name and its facts are seen together at the window's size; no title is cut, in English or
// German.
TEST_F(ListColumnsWindowTest, FactsBesideTheNameTitlesWhole) {
    for (const bool german : {false, true}) {
        SCOPED_TRACE(german ? "German" : "English");
        if (window != nullptr) {
            window->Destroy();
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
            window = nullptr;
        }
        AddApp("Modified.app", "Modified");
        AddApp("Clean.app", "Clean");
        context = AppContext();
        context.german = german;
        context.verify = [](const std::string& bundle, const VerifyOptions&) {
            return bundle.find("Modified.app") != std::string::npos
                       ? SignatureVerdict{SignatureCheck::Modified, "data between slices"}
                       : SignatureVerdict{SignatureCheck::Valid, {}};
        };
        Open(german ? UiText::German() : UiText::English());
        RunScan();
        CheckSignatures();
        AppListCtrl* list = window->appList();
        ASSERT_TRUE(list->AddedColumnShown(0));
        Settle();
        EXPECT_EQ(list->ColumnPosition(0), 0);
        EXPECT_EQ(list->ColumnPosition(5), 1);
        EXPECT_GT(list->ColumnPosition(1), list->ColumnPosition(5));
        EXPECT_EQ(list->ColumnWidth(0), AppListCtrl::kNameWidthBesideFacts);
        EXPECT_LE(list->ColumnWidth(0) + list->ColumnWidth(5), list->GetClientSize().x);
        ShownTitles();
        if (kGtkToolkit) CaptureWindow(window, german ? "facts-de" : "facts-en");
    }
}

// Widths the user drags and columns the user hides are there again at the next start.
TEST_F(ListColumnsWindowTest, WidthsAndHiddenColumnsKeptForTheNextStart) {
    AddApp("One.app", "One");
    context.verify = [](const std::string&, const VerifyOptions&) {
        return SignatureVerdict{SignatureCheck::Valid, {}};
    };
    context.settingsFile = (root / "settings" / "list.ini").string();
    Open();
    RunScan();
    CheckSignatures();
    AppListCtrl* list = window->appList();
    ASSERT_TRUE(list->AddedColumnShown(0));
    // A drag on the header sets the column's width.
    list->GetColumn(static_cast<unsigned>(list->ColumnPosition(2)))->SetWidth(181);
    Settle();
    Menu(MainWindow::kMenuColumnFirst);  // hides the verdicts
    EXPECT_FALSE(list->AddedColumnShown(0));
    window->QuitSequence(false);
    window->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    window = nullptr;

    Open();
    RunScan();
    CheckSignatures();
    Settle();
    EXPECT_EQ(window->appList()->ColumnWidth(2), 181);
    EXPECT_FALSE(window->appList()->AddedColumnShown(0));
    EXPECT_EQ(window->appList()->ColumnWidth(3), AppListCtrl::kColumnWidths[3]);
}

// A right-to-left name, plain or through an override, keeps its row reading from the left:
// its text starts where the Latin names' text starts.
TEST_F(ListColumnsWindowTest, RightToLeftNamesReadFromTheLeft) {
    AddApp("Latin.app", "Latin", "7.0");
    AddApp("Arabic.app", "\u062A\u0637\u0628\u064A\u0642 \u0639\u0631\u0628\u064A", "7.0");
    AddApp("Trick.app", "gnp.\u202Eexe", "2.0");
    Open();
    RunScan();
    AppListCtrl* list = window->appList();
    ASSERT_EQ(list->RowCount(), 3u);
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(list->CellText(row, 0).rfind("\u200E\u2068", 0), 0u) << row;
    }
    if (!kGtkToolkit) return;
    const wxImage image = CaptureWindow(list, "rtl");
    ASSERT_TRUE(image.IsOk());
    // Text in any colour: the unsigned rows' red as well as the header's grey.
    auto ink = [&image](int x, int y) {
        return std::min({image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)}) < 170;
    };
    const int left = 30, right = list->ColumnWidth(0) - 4;
    // The bands of text lines in the name column: the header first, then the rows.
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < image.GetHeight(); ++y) {
        bool any = false;
        for (int x = left; x < right && !any; ++x) any = ink(x, y);
        if (any && (bands.empty() || bands.back().second != y - 1)) bands.push_back({y, y});
        if (any) bands.back().second = y;
    }
    ASSERT_EQ(bands.size(), 4u);
    // Each row's words, as runs of inked columns apart by a blank of 3 pixels or more.
    auto words = [&](std::pair<int, int> band) {
        std::vector<std::pair<int, int>> runs;
        int blank = 99;
        for (int x = left; x < right; ++x) {
            bool any = false;
            for (int y = band.first; y <= band.second && !any; ++y) any = ink(x, y);
            if (any && blank >= 3) runs.push_back({x, x});
            if (any) runs.back().second = x;
            blank = any ? 0 : blank + 1;
        }
        return runs;
    };
    const auto latin = words(bands[2]);   // "Latin (7.0)"
    const auto arabic = words(bands[3]);  // the Arabic name, then "(7.0)"
    ASSERT_GE(latin.size(), 2u);
    ASSERT_GE(arabic.size(), 2u);
    // Both start at the cell's left, and both end with the version: a row turned right to
    // left would start with "(7.0)" and end with the name.
    EXPECT_LE(std::abs(arabic.front().first - latin.front().first), 3);
    const int latinVersion = latin.back().second - latin.back().first;
    EXPECT_LE(std::abs((arabic.back().second - arabic.back().first) - latinVersion), 1)
        << "the last word of the Arabic row is not its version";
}

// "Stop Signature Check" part-way: the status line and the summary say how far it got, and
// the exports leave the unchecked apps empty.
TEST_F(ListColumnsWindowTest, StoppedCheckSaysHowFarItGot) {
    for (int i = 0; i < 6; ++i)
        AddApp("App" + std::to_string(i) + ".app", "App " + std::to_string(i));
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};
    context.verify = [&](const std::string&, const VerifyOptions&) {
        // Two answers at once, then the workers wait until the check has been stopped.
        if (++calls > 2) {
            while (!release.load()) wxMilliSleep(2);
        }
        return SignatureVerdict{SignatureCheck::ValidAdhoc, {}};
    };
    Open();
    RunScan();
    Menu(MainWindow::kMenuCheckSignatures);
    for (int i = 0; i < 3000 && calls.load() < 3; ++i) {
        wxMilliSleep(2);
        window->CheckTick();
    }
    Menu(MainWindow::kMenuCheckSignatures);  // "Stop Signature Check"
    release = true;
    for (int i = 0; i < 3000 && window->CheckingSignatures(); ++i) {
        wxMilliSleep(5);
        window->CheckTick();
    }
    ASSERT_FALSE(window->CheckingSignatures());

    int checked = 0;
    for (const AppRecord& r : context.data->ScanResults) checked += !r.Facts.SignatureCheck.empty();
    ASSERT_GE(checked, 2);
    ASSERT_LT(checked, 6);
    const std::string reached = std::to_string(checked);
    EXPECT_EQ(Utf8(window->statusText()->GetLabel()),
              "Signatures checked: " + reached + " of 6 (stopped), problems found: 0");

    std::string summary;
    WhenModal([&] {
        for (wxWindow* top : wxTopLevelWindows) {
            auto* dlg = wxDynamicCast(top, wxDialog);
            if (dlg == nullptr || top->GetName() != kSummaryWindowName || !top->IsShown()) continue;
            for (wxWindow* child : dlg->GetChildren()) {
                if (auto* text = wxDynamicCast(child, wxStaticText))
                    summary += Utf8(text->GetLabel());
            }
            dlg->EndModal(wxID_OK);
        }
    });
    WindowTest::Click(MainWindow::kSummaryButton);
    EXPECT_NE(summary.find("\n\rSignatures checked: " + reached +
                           " of 6 (stopped)\nSignature "
                           "Problems: 0 (0.0% of " +
                           reached + " checked)"),
              std::string::npos)
        << summary;

    const auto json = root / "out.json";
    dialogs.savePaths = {json.string()};
    Menu(MainWindow::kMenuExportJson);
    const std::string text = ReadAll(json);
    std::size_t empty = 0;
    for (std::size_t at = 0; (at = text.find("\"SignatureCheck\": \"\"", at)) != std::string::npos;
         ++at) {
        ++empty;
    }
    EXPECT_EQ(empty, static_cast<std::size_t>(6 - checked));
}

}  // namespace
}  // namespace pivra::testing
