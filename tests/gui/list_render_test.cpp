#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

#include "tests/gui/window_fixture.h"
#include "tests/support/bundle_builder.h"

namespace pivra::testing {
namespace {

// What the screen shows of `window` (its client area), read back after the window has drawn.
wxImage Capture(wxWindow* window) {
    window->Refresh();
    window->Update();
    for (int i = 0; i < 5; ++i) {
        wxYield();
        wxMilliSleep(20);
    }
    const wxSize size = window->GetClientSize();
    const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
    wxBitmap bitmap(size);
    wxMemoryDC memory(bitmap);
    wxScreenDC screen;
    memory.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
    memory.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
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

TEST_F(ListRenderTest, IconOfARowScrolledIntoViewIsDrawn) {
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
    ASSERT_EQ(window->appList()->CellText(60, 0), "zzz last");

    window->appList()->SelectRow(60);
    window->appList()->ScrollRowIntoView(60);
    const wxImage shot = Capture(window->appList());
    ASSERT_TRUE(shot.IsOk());
    if (const char* out = std::getenv("PIVRA_SHOT")) {
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
        shot.SaveFile(out, wxBITMAP_TYPE_PNG);
    }
    // The last row is at the bottom of the list once scrolled there; the icon sits at the
    // left of its first column.
    const wxRect bottomRows(0, shot.GetHeight() - 100, 80, 100);
    EXPECT_GT(CountNear(shot, bottomRows, wxColour(0, 200, 0)), 24 * 24 / 2);
}

}  // namespace
}  // namespace pivra::testing
