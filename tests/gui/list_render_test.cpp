#include <wx/image.h>
#include <functional>

#include "tests/gui/gtk_only.h"
#include "tests/gui/window_capture.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/record_factory.h"

namespace pivra::testing {
namespace {

// What `window` shows, read back from the X server; kept under the test's name with
// PIVRA_SHOT=folder.
wxImage Capture(wxWindow* window) {
    return CaptureWindow(window, ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Pixels of `image` within `box` whose colour is close to `colour`.
int CountNear(const wxImage& image, const wxRect& box, wxColour colour) {
    int count = 0;
    const wxRect clipped = box.Intersect(wxRect(image.GetSize()));
    for (int y = clipped.y; y < clipped.GetBottom(); ++y) {
        for (int x = clipped.x; x < clipped.GetRight(); ++x) {
            if (std::abs(image.GetRed(x, y) - colour.Red()) < 24 &&
                std::abs(image.GetGreen(x, y) - colour.Green()) < 24 &&
                std::abs(image.GetBlue(x, y) - colour.Blue()) < 24) {
                ++count;
            }
        }
    }
    return count;
}

class ListRenderTest : public WindowTest {};

const Rgba kIconGreen = {0, 200, 0, 255};

constexpr const char* kNoCapture = "pixels are read back from the X server through GDK";

TEST_F(ListRenderTest, IconOfARowScrolledIntoViewIsDrawn) {
    if (!kGtkToolkit) GTEST_SKIP() << kNoCapture;
    const std::string apps = (root / "Applications").string();
    // Plain bundles fill the first screens; the one with an icon sorts last.
    for (int i = 1; i <= 60; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "u%02d", i);
        BundleBuilder(apps, std::string(name) + ".app")
            .Info("CFBundleName", name)
            .Executable("main", "x")
            .Build();
    }
    BundleBuilder(apps, "Last.app")
        .Info("CFBundleName", "zzz last")
        .Info("CFBundleIconFile", "Terminal")
        .Icon("Terminal.icns", IcnsBuilder().Png("icp5", 32, kIconGreen).Bytes())
        .Executable("main", "x")
        .Build();
    Open();
    // The list draws while the scan fills it, as it does for the user.
    Click(MainWindow::kScanButton);
    for (int i = 0; i < 3000 && context.data->ScanInProgress; ++i) {
        wxMilliSleep(10);
        wxYield();
    }
    ASSERT_FALSE(context.data->ScanInProgress);
    ASSERT_EQ(window->appList()->RowCount(), 61u);
    ASSERT_EQ(Bare(window->appList()->CellText(60, 0)), "zzz last");

    window->appList()->SelectRow(60);
    window->appList()->ScrollRowIntoView(60);
    const wxImage shot = Capture(window->appList());
    ASSERT_TRUE(shot.IsOk());
    // The last row is at the bottom of the list once scrolled there; the icon sits at the
    // left of its first column.
    const wxRect bottomRows(0, shot.GetHeight() - 100, 80, 100);
    EXPECT_GT(CountNear(shot, bottomRows, wxColour(0, 200, 0)), 24 * 24 / 2);
}

// An icon of one colour: `side` pixels square, opaque.
std::vector<uint8_t> Square(int side, wxColour colour) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < side * side; ++i) {
        rgba.insert(rgba.end(), {colour.Red(), colour.Green(), colour.Blue(), 255});
    }
    return rgba;
}

// The colour at the middle of the bundle's bitmap `side` pixels square.
wxColour MiddleOf(const wxBitmapBundle& bundle, int side) {
    const wxImage image = bundle.GetBitmap(wxSize(side, side)).ConvertToImage();
    if (!image.IsOk()) return wxNullColour;
    return wxColour(image.GetRed(side / 2, side / 2), image.GetGreen(side / 2, side / 2),
                    image.GetBlue(side / 2, side / 2));
}

TEST_F(ListRenderTest, IconsDrawnAtTwiceTheSizeServeHighDensityScreens) {
    const wxColour green(0, 200, 0);
    const wxColour blue(0, 0, 200);
    auto icon = [&](std::vector<uint8_t> twice) {
        auto image = std::make_shared<IconImage>();
        image->rgba = Square(24, green);
        image->rgba2x = std::move(twice);
        return IconHandle(std::move(image));
    };
    const RecordList records = {
        RecordOf("both sizes").Path("/a").Icon(icon(Square(48, blue))),
        RecordOf("24 pixels only").Path("/b").Icon(icon({})),
        RecordOf("a second image of the wrong size").Path("/c").Icon(icon(Square(40, blue))),
    };
    Open();
    window->appList()->SetRows(&records);
    auto* model = static_cast<wxDataViewVirtualListModel*>(window->appList()->GetModel());
    auto bundleOf = [&](unsigned row) {
        wxVariant value;
        model->GetValue(value, model->GetItem(row), 0);
        wxDataViewIconText cell;
        cell << value;
        return cell.GetBitmapBundle();
    };
    // The icon keeps its 24 points; a screen of twice the density takes the large image
    // rather than the small one scaled up.
    const wxBitmapBundle both = bundleOf(0);
    EXPECT_EQ(both.GetDefaultSize(), wxSize(24, 24));
    EXPECT_EQ(MiddleOf(both, 24), green);
    EXPECT_EQ(MiddleOf(both, 48), blue);
    for (unsigned row : {1u, 2u}) {
        const wxBitmapBundle one = bundleOf(row);
        EXPECT_EQ(one.GetDefaultSize(), wxSize(24, 24)) << row;
        EXPECT_EQ(MiddleOf(one, 48), green) << row;
    }
}

// The colours of the long runs (20 pixels or more) down the column of pixels at `x`, from the
// list's top: the row backgrounds, where the text leaves room.
std::vector<wxColour> BackgroundRuns(const wxImage& image, int x) {
    std::vector<wxColour> runs;
    int length = 0;
    for (int y = 1; y < image.GetHeight(); ++y) {
        const bool same = image.GetRed(x, y) == image.GetRed(x, y - 1) &&
                          image.GetGreen(x, y) == image.GetGreen(x, y - 1) &&
                          image.GetBlue(x, y) == image.GetBlue(x, y - 1);
        length = same ? length + 1 : 0;
        if (length == 20)
            runs.emplace_back(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }
    return runs;
}

TEST_F(ListRenderTest, RowsAlternateTheirBackgroundAndUnsignedRowsStayRed) {
    if (!kGtkToolkit) GTEST_SKIP() << kNoCapture;
    const std::string apps = (root / "Applications").string();
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta"}) {
        BundleBuilder(apps, std::string(name) + ".app")
            .Info("CFBundleName", name)
            .Executable("main", "x")
            .Build();
    }
    Open();
    RunScan();
    ASSERT_EQ(window->appList()->RowCount(), 4u);
    const wxImage shot = Capture(window->appList());
    ASSERT_TRUE(shot.IsOk());

    // Somewhere down the first column (the header first, the empty list last) the runs of
    // the four rows alternate between two colours.
    const std::vector<wxColour> runs = BackgroundRuns(shot, 250);
    bool alternates = false;
    for (std::size_t i = 0; i + 3 < runs.size(); ++i) {
        alternates = alternates || (runs[i] != runs[i + 1] && runs[i] == runs[i + 2] &&
                                    runs[i + 1] == runs[i + 3]);
    }
    EXPECT_TRUE(alternates);
    // No tool output here, so every row is unsigned and its text red, shaded rows too.
    EXPECT_GT(CountNear(shot, wxRect(0, 0, 290, shot.GetHeight()), wxColour(255, 51, 102)), 40);
}

TEST_F(ListRenderTest, TheListHasNoHorizontalScrollBar) {
    if (!kGtkToolkit) GTEST_SKIP() << "reads the policy of GTK's scrolled window";
    Open();
    // GTK shows its scroll bars over the content only while the pointer moves, so read back
    // the scrolled window's policy rather than pixels.
    using GetPolicy = void (*)(void*, int*, int*);
    const auto getPolicy =
        reinterpret_cast<GetPolicy>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_get_policy"));
    ASSERT_NE(getPolicy, nullptr);
    AppListCtrl* list = window->appList();
    list->GetColumn(0)->SetWidth(1500);
    int horizontal = -1;
    int vertical = -1;
    getPolicy(list->GetHandle(), &horizontal, &vertical);
    EXPECT_EQ(horizontal, 2);  // GTK_POLICY_NEVER
    EXPECT_EQ(vertical, 1);    // GTK_POLICY_AUTOMATIC: shown when needed
}

// The row at the top of the list once the toolkit has laid it out.
int64_t TopRow(AppListCtrl* list) {
    for (int i = 0; i < 5; ++i) {
        wxYield();
        wxMilliSleep(10);
    }
    const wxDataViewItem top = list->GetTopItem();
    if (!top.IsOk()) return -1;
    return static_cast<wxDataViewVirtualListModel*>(list->GetModel())->GetRow(top);
}

TEST_F(ListRenderTest, RebuildsKeepTheScrollPositionAndTheSelectedApp) {
    const std::string apps = (root / "Applications").string();
    for (int i = 1; i <= 40; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "u%02d", i);
        BundleBuilder(apps, std::string(name) + ".app")
            .Info("CFBundleName", name)
            .Executable("main", std::string(static_cast<std::size_t>(i), 'x'))
            .Build();
    }
    Open();
    RunScan();
    AppListCtrl* list = window->appList();
    ASSERT_EQ(list->RowCount(), 40u);
    list->SelectRow(25);
    list->ScrollRowIntoView(39);
    list->ScrollRowIntoView(20);
    const int64_t top = TopRow(list);
    ASSERT_GT(top, 0);

    struct Step {
        const char* what;
        std::function<void()> rebuild;
    };
    const Step steps[] = {
        {"sort by name, descending",
         [&] {
             Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
                      MainWindow::ControlEvent::ColumnClick, 0);
         }},
        {"sort by size",
         [&] {
             Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
                      MainWindow::ControlEvent::ColumnClick, 4);
         }},
        {"the same filter again", [&] { Click(MainWindow::kFilterCombo); }},
        {"a rebuild as a scan tick makes it", [&] { window->PopulateList(); }},
    };
    for (const Step& step : steps) {
        step.rebuild();
        EXPECT_EQ(TopRow(list), top) << step.what;
        ASSERT_GE(list->SelectedRow(), 0) << step.what;
        EXPECT_EQ(Bare(list->CellText(static_cast<std::size_t>(list->SelectedRow()), 0)), "u26")
            << step.what;
    }
}

}  // namespace
}  // namespace pivra::testing
