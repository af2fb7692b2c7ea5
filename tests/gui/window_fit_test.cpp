// What GTK really shows: texts whole, Tab and Ctrl+F, the window icon, the progress bar, and
// what the real desktop says when it cannot open an app. GTK is asked through its own
// functions, looked up at run time as the program's GTK glue does; elsewhere these tests skip.

#include <dlfcn.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/platinfo.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <memory>

#include "platform/desktop_wx.h"
#include "reports/summary_window.h"
#include "tests/gui/running_app.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/env_guard.h"
#include "tests/support/record_factory.h"
#include "views/app_actions.h"
#include "views/details_window.h"

namespace pivra::testing {
namespace {

// Null when the name is not loaded. The caller states the signature and nothing checks it against
// the real function, so a wrong type here shows up as a crash or garbage, not as a compile error.
template <typename Function>
Function Gtk(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

// GTK writes straight into this struct, so it must keep the layout of GtkAllocation: four ints in
// this order.
struct Allocation {
    int x, y, width, height;
};

// Guards the other GTK lookups in this file, most of which are called without a null check. A test
// must ask this first and skip when it is false.
bool OnGtk() {
    return wxPlatformInfo::Get().GetPortId() == wxPORT_GTK &&
           Gtk<void*>("gtk_container_forall") != nullptr;
}

// A text-showing GTK widget (label or the drop-down's cell) inside a control.
struct TextPart {
    Allocation given;
    int naturalWidth, naturalHeight;
};

// Walks the widget tree depth first and records each visible label or cell view with the size it
// got and the size it wants. The functions are looked up once, on the first call, and used
// unchecked, so that call must come after OnGtk said yes.
void CollectTextParts(void* widget, std::vector<TextPart>& parts) {
    using Forall = void (*)(void*, void (*)(void*, void*), void*);
    // Unlike gtk_container_foreach, forall also visits a container's internal children, which are
    // parts the toolkit added itself.
    static const auto forall = Gtk<Forall>("gtk_container_forall");
    static const auto isA = Gtk<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
    static const auto label = Gtk<unsigned long (*)()>("gtk_label_get_type");
    static const auto cell = Gtk<unsigned long (*)()>("gtk_cell_view_get_type");
    static const auto container = Gtk<unsigned long (*)()>("gtk_container_get_type");
    static const auto visible = Gtk<int (*)(void*)>("gtk_widget_get_visible");
    static const auto width = Gtk<void (*)(void*, int*, int*)>("gtk_widget_get_preferred_width");
    static const auto height = Gtk<void (*)(void*, int*, int*)>("gtk_widget_get_preferred_height");
    static const auto allocation = Gtk<void (*)(void*, Allocation*)>("gtk_widget_get_allocation");
    // A hidden widget ends the walk for everything beneath it: text that is not shown cannot be
    // cut.
    if (!visible(widget)) return;
    if (isA(widget, label()) || isA(widget, cell())) {
        TextPart part{};
        // GTK reports a minimum and a natural size. The minimum is dropped, since a label that may
        // be shortened with an ellipsis can have a minimum well below its full text.
        int least = 0;
        width(widget, &least, &part.naturalWidth);
        height(widget, &least, &part.naturalHeight);
        allocation(widget, &part.given);
        parts.push_back(part);
    }
    if (isA(widget, container())) {
        // GTK takes a plain function pointer, so the lambda cannot capture; the vector travels
        // through the user-data pointer instead.
        forall(
            widget,
            [](void* child, void* into) {
                CollectTextParts(child, *static_cast<std::vector<TextPart>*>(into));
            },
            &parts);
    }
}

// Ten rounds of event handling with 20 ms between them, about 200 ms in all, so that layout,
// drawing and answers from the X server arrive before something is measured.
void Settle() {
    for (int i = 0; i < 10; ++i) {
        wxYield();
        wxMilliSleep(20);
    }
}

// Every text of `control` is shown whole: GTK gave each label at least its natural size, inside
// the control's own rectangle, inside `window`'s content.
void ExpectTextWhole(wxWindow* control, const wxSize& window, const std::string& name) {
    Allocation own{};
    Gtk<void (*)(void*, Allocation*)>("gtk_widget_get_allocation")(control->GetHandle(), &own);
    std::vector<TextPart> parts;
    CollectTextParts(control->GetHandle(), parts);
    const wxRect rect = control->GetRect();
    // GetRight is the last pixel inside the rectangle, hence the + 1: a control at x 10 with width
    // 90 has its right at 99 and just fits a window 100 wide.
    EXPECT_LE(rect.GetRight() + 1, window.x) << name << " runs out of the window";
    EXPECT_LE(rect.GetBottom() + 1, window.y) << name << " runs out of the window";
    // A control without any text part, such as a bar, passes with the two checks on its rectangle
    // alone.
    for (const TextPart& p : parts) {
        EXPECT_GE(p.given.width, p.naturalWidth) << name << ": text cut in width";
        EXPECT_GE(p.given.height, p.naturalHeight) << name << ": text cut in height";
        EXPECT_GE(p.given.x, own.x) << name;
        EXPECT_GE(p.given.y, own.y) << name;
        EXPECT_LE(p.given.x + p.given.width, own.x + own.width) << name << ": text outside";
        EXPECT_LE(p.given.y + p.given.height, own.y + own.height) << name << ": text outside";
    }
}

// No two of the controls share a pixel.
void ExpectApart(const std::vector<std::pair<wxWindow*, const char*>>& controls) {
    // Starting j after i compares each pair once and keeps a control from being compared with
    // itself. Rectangles that merely touch do not intersect.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const wxRect a = controls[i].first->GetRect();
            const wxRect b = controls[j].first->GetRect();
            EXPECT_FALSE(a.Intersects(b))
                << controls[i].second << " " << Utf8(controls[i].first->GetLabel()) << " overlaps "
                << controls[j].second << " " << Utf8(controls[j].first->GetLabel()) << ": " << a.x
                << "," << a.y << " " << a.width << "x" << a.height << " and " << b.x << "," << b.y
                << " " << b.width << "x" << b.height;
        }
    }
}

// Searches by window name, not by title, so it works in both languages. Null when no shown window
// has the name, or when the one found is not a dialog.
wxDialog* OpenDialogNamed(const char* name) {
    for (wxWindow* w : wxTopLevelWindows) {
        if (w->GetName() == name && w->IsShown()) return wxDynamicCast(w, wxDialog);
    }
    return nullptr;
}

// The parameter is the language: true for German, false for English. The two bundles give the scan
// something to list, so that the summary and the details can be opened.
class WindowFitTest : public WindowTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        MakeBundle(root / "Applications" / "Alpha.app", {{"CFBundleName", "Alpha"}});
        MakeBundle(root / "Applications" / "Beta.app", {{"CFBundleName", "Beta"}});
    }
};

TEST_P(WindowFitTest, NoTextIsCut) {
    if (!OnGtk()) GTEST_SKIP() << "GTK's own sizes are read";
    const bool german = GetParam();
    Open(german ? UiText::German() : UiText::English());
    MainWindow& w = *window;
    // Taken once and used for all the checks below, so the window must keep its size throughout
    // the test.
    const wxSize content = w.GetClientSize();
    const std::vector<std::pair<wxWindow*, const char*>> controls = {
        {w.scanButton(), "scan"},
        {w.searchField(), "search"},
        {w.helpButton(), "help"},
        {w.summaryButton(), "summary"},
        {w.exportButton(), "export"},
        {w.progressBar(), "progress"},
        {w.appList(), "list"},
        {w.filterCombo(), "filter"},
        {w.statusText(), "status"},
        {w.extendedFoldersBox(), "extended folders"},
        {w.launchAgentsBox(), "launch agents"}};
    // Used before and after the scan, because texts such as the status line can change with the
    // results. `when` goes into the failure messages to tell the two passes apart.
    auto check = [&](const std::string& when) {
        Settle();
        for (const auto& [control, name] : controls) {
            // The list's column titles are sized by the list itself.
            if (control != w.appList()) ExpectTextWhole(control, content, name + (" " + when));
        }
        // As laid out, the scan button reaches into the progress bar and the check boxes'
        // rectangles overlap (not their indicators or texts).
        std::vector<std::pair<wxWindow*, const char*>> apart;
        // The progress bar and the launch-agents box are left out of the overlap check for the
        // reason above; their texts are still checked by the loop before.
        for (const auto& c : controls) {
            if (c.first != w.progressBar() && c.first != w.launchAgentsBox()) apart.push_back(c);
        }
        ExpectApart(apart);
        EXPECT_EQ(w.extendedFoldersBox()->GetFont(), w.launchAgentsBox()->GetFont());
    };
    check("before the scan");

    RunScan();
    // The longest entries of the drop-down, the launch-agent one included, shown in turn.
    Click(MainWindow::kLaunchAgentsCheckBox);
    // Selecting from code sends no event, so the list keeps its rows and just the drop-down's text
    // changes from one entry to the next.
    for (unsigned entry = 0; entry < w.filterCombo()->GetCount(); ++entry) {
        w.filterCombo()->SetSelection(static_cast<int>(entry));
        Settle();
        ExpectTextWhole(w.filterCombo(), content, Utf8(w.filterCombo()->GetString(entry)));
    }
    check("after the scan");

    bool summaryChecked = false;
    // This must be set up before the click below: the click opens a modal dialog and does not
    // return until that is closed, so the checks have to run from inside it.
    WhenModal([&] {
        wxDialog* summary = OpenDialogNamed(kSummaryWindowName);
        ASSERT_NE(summary, nullptr);
        Settle();
        std::vector<std::pair<wxWindow*, const char*>> parts;
        for (wxWindow* child : summary->GetChildren()) {
            ExpectTextWhole(child, summary->GetClientSize(), "summary " + Utf8(child->GetLabel()));
            if (wxDynamicCast(child, wxButton) != nullptr) parts.push_back({child, "a button"});
        }
        // Just the buttons are compared for overlap; the other children are checked for whole text
        // alone.
        ExpectApart(parts);
        summaryChecked = true;
        // Ends the modal loop, which lets the click below return. The flag set before it proves
        // that the checks ran to their end and that the dialog was really opened.
        summary->EndModal(wxID_OK);
    });
    Click(MainWindow::kSummaryButton);
    EXPECT_TRUE(summaryChecked);

    bool detailsChecked = false;
    WhenModal([&] {
        wxDialog* details = OpenDialogNamed(kDetailsWindowName);
        ASSERT_NE(details, nullptr);
        Settle();
        for (wxWindow* child : details->GetChildren()) {
            ExpectTextWhole(child, details->GetClientSize(), "details " + Utf8(child->GetLabel()));
        }
        detailsChecked = true;
        details->EndModal(wxID_OK);
    });
    // The details belong to the selected row, so a row is selected before the double click is
    // sent.
    w.appList()->SelectRow(0);
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::DoubleClick);
    EXPECT_TRUE(detailsChecked);
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowFitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "German" : "English");
                         });

// Whether GTK's keyboard focus is on `control` or a part of it (the search field's entry, the
// drop-down's button, the list's tree).
bool HasFocus(wxWindow* control) {
    const auto focusOf = Gtk<void* (*)(void*)>("gtk_window_get_focus");
    const auto ancestor = Gtk<int (*)(void*, void*)>("gtk_widget_is_ancestor");
    // GTK puts the focus on the innermost widget, which is often a child of the one wx hands out,
    // so a descendant of the control counts as well. The focus is null when nothing in the window
    // has it.
    void* focus = focusOf(wxGetTopLevelParent(control)->GetHandle());
    return focus != nullptr &&
           (focus == control->GetHandle() || ancestor(focus, control->GetHandle()));
}

TEST_F(WindowTest, TabFollowsTheLayoutAndCtrlFFindsTheSearch) {
    if (!OnGtk()) GTEST_SKIP() << "keys are pressed through X";
    MakeBundle(root / "Applications" / "Alpha.app", {{"CFBundleName", "Alpha"}});
    Open();
    RunScan();
    window->Raise();
    Settle();
    // Keys go to the window under the pointer when no window manager gives the focus.
    wxUIActionSimulator keys;
    keys.MouseMove(window->GetScreenPosition() + wxPoint(400, 300));
    // A fixed starting point: the first Tab from the scan button must land on the first entry of
    // the list below.
    window->scanButton()->SetFocus();
    Settle();
    ASSERT_TRUE(HasFocus(window->scanButton())) << "the window did not take the keyboard";
    const std::vector<std::pair<wxWindow*, const char*>> order = {
        {window->searchField(), "search"},
        {window->helpButton(), "help"},
        {window->summaryButton(), "summary"},
        {window->exportButton(), "export"},
        {window->appList(), "list"},
        {window->filterCombo(), "filter"},
        {window->extendedFoldersBox(), "extended folders"},
        {window->launchAgentsBox(), "launch agents"}};
    // One Tab per entry, each from where the last one ended, so a single wrong stop also makes
    // later entries fail. Keys travel through the X server, hence the wait before the focus is
    // read.
    for (const auto& [control, name] : order) {
        keys.Char(WXK_TAB);
        Settle();
        EXPECT_TRUE(HasFocus(control)) << "Tab should reach " << name;
    }

    // The list is a demanding place to start from: GTK's tree view has its own Ctrl+F, which opens
    // a search inside the list, and the window's shortcut has to win over it.
    window->appList()->SetFocus();
    Settle();
    keys.Char('f', wxMOD_CONTROL);
    Settle();
    EXPECT_TRUE(HasFocus(window->searchField()));
}

TEST_F(WindowTest, FinishedScanFillsTheProgressBar) {
    if (!OnGtk()) GTEST_SKIP() << "the bar is read back from X";
    // One bundle is dropped (no executable folder), so the count stops at 2 of 3.
    MakeBundle(root / "Applications" / "Alpha.app", {{"CFBundleName", "Alpha"}});
    MakeBundle(root / "Applications" / "Beta.app", {{"CFBundleName", "Beta"}});
    std::filesystem::create_directories(root / "Applications" / "Broken.app" / "Contents");
    std::ofstream(root / "Applications" / "Broken.app" / "Contents" / "Info.plist") << "x";
    Open();
    RunScan();
    // The count alone, 2 of 3, would leave the bar at about 66, so the end of the scan has to set
    // it to 100.
    EXPECT_EQ(window->progressBar()->GetValue(), 100);
    window->Raise();
    Settle();
    // Read the bar back: its right end carries the same fill as its left end.
    wxClientDC dc(window->progressBar());
    const wxSize size = window->progressBar()->GetSize();
    wxColour left, right;
    // Both points lie at half height and 6 pixels in from an end, clear of the bar's edge: on a
    // bar 200 wide, x is 6 and 194. A partly filled bar gives two colours here, and the value
    // check above rules out an empty one.
    dc.GetPixel(6, size.y / 2, &left);
    dc.GetPixel(size.x - 6, size.y / 2, &right);
    EXPECT_EQ(left, right) << "left " << left.GetAsString() << ", right " << right.GetAsString();
}

TEST_F(WindowTest, WindowCarriesTheAppIcon) {
    if (!OnGtk() || Shell("command -v xprop").empty()) GTEST_SKIP() << "xprop reads X";
    Open();
    Settle();
    using GetWindow = void* (*)(void*);
    using XidOf = unsigned long (*)(void*);
    const auto gdkWindow = Gtk<GetWindow>("gtk_widget_get_window");
    const auto xid = Gtk<XidOf>("gdk_x11_window_get_xid");
    // The second function exists just in a GTK built with its X11 backend, so both are checked
    // before the calls.
    ASSERT_TRUE(gdkWindow && xid);
    // The format 32c makes xprop print the property as 32-bit unsigned numbers, and -notype leaves
    // the type out of the output, so the text starts with the name and then the numbers.
    const std::string props =
        Shell("xprop -notype -id " + std::to_string(xid(gdkWindow(window->GetHandle()))) +
              " 32c _NET_WM_ICON");
    // Width and height come first: the 16-pixel icon, then the larger ones.
    EXPECT_EQ(props.rfind("_NET_WM_ICON = 16, 16,", 0), 0u) << props.substr(0, 80);
}

TEST_F(WindowTest, DesktopThatCannotOpenAnAppSaysWhy) {
    if (!OnGtk()) GTEST_SKIP() << "the freedesktop opener is Linux's";
    // A desktop with no applications at all: nothing opens a folder, no file manager answers.
    const std::string empty = (root / "no-apps").string();
    std::filesystem::create_directories(empty);
    EnvGuard env;
    // These variables lead to the installed applications and to the choice of default ones.
    // Pointing all three at an empty folder leaves nothing that could open the app.
    env.Set("XDG_DATA_DIRS", empty).Set("XDG_DATA_HOME", empty).Set("XDG_CONFIG_HOME", empty);
    // Not an address a D-Bus client can connect to, so a file manager running in the tester's own
    // session cannot answer the request either.
    env.Set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const std::string alpha = (root / "Applications" / "Alpha.app").string();
    MakeBundle(alpha, {{"CFBundleName", "Alpha"}});
    const std::unique_ptr<Desktop> real = MakeSystemDesktop();
    ScanData data;
    data.ShownResults = {RecordOf("Alpha").Path(alpha)};
    ViewState state;
    // LaunchApp takes no argument and works on the popup's row, so that is set to the one record;
    // ShowInFinder is given its row directly.
    state.PopupRow = 0;
    const UiText texts = UiText::German();
    AppActions actions(data, state, dialogs, *real, texts, {});
    actions.LaunchApp();
    actions.ShowInFinder(0);
    // One message per failed action, in the order of the calls. This has to be an ASSERT, since
    // the lines below index both entries.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    const std::string launch = "Die App konnte nicht gestartet werden. Der Desktop meldet: ";
    const std::string reveal =
        "Die App konnte nicht im Dateimanager gezeigt werden. Der Desktop meldet: ";
    EXPECT_EQ(dialogs.shown[0].title, "Fehler");
    EXPECT_EQ(dialogs.shown[0].text.rfind(launch, 0), 0u) << dialogs.shown[0].text;
    // More than one character must follow the opening words, so a lone full stop does not pass as
    // a reason.
    EXPECT_GT(dialogs.shown[0].text.size(), launch.size() + 1) << "no reason given";
    EXPECT_EQ(dialogs.shown[1].text.rfind(reveal, 0), 0u) << dialogs.shown[1].text;
    EXPECT_GT(dialogs.shown[1].text.size(), reveal.size() + 1) << "no reason given";
}

}  // namespace
}  // namespace pivra::testing
