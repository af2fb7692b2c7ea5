#include <wx/accel.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/gdicmn.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <vector>

#include "platform/control_fit_wx.h"
#include "platform/fonts_wx.h"
#include "shell/main_window.h"
#include "shell/toolkit_language.h"
#include "shell/wx_text.h"
#include "text/more_text.h"
#include "text/utf16.h"
#include "views/added_facts.h"
#include "views/app_list_ctrl.h"
#include "views/layout_fit.h"
#include "views/list_logic.h"
#include "views/sort.h"

// The main window's controls and menus, placed as the layout table gives them, and the
// translation of the toolkit's events into the window's UiEvents.
namespace pivra {

namespace {

constexpr int kIdBase = wxID_HIGHEST + 100;
constexpr int kMenuIdBase = wxID_HIGHEST + 200;
constexpr int kFindId = wxID_HIGHEST + 300;
constexpr int kFilterWidth = 190;
constexpr int kCheckBoxColumn = 570;

int WidthFor(const std::string& text, int perUnit) {
    return perUnit * static_cast<int>(Utf16Length(text));
}

// The widths are fixed; where this platform's font and padding need more room than the text
// length gives, the label's font steps down rather than being clipped.
void FitLabel(wxControl* control, int room) {
    wxFont font = control->GetFont();
    while (font.GetPointSize() > 7 && control->GetTextExtent(control->GetLabel()).x > room) {
        font.SetPointSize(font.GetPointSize() - 1);
        control->SetFont(font);
    }
}

Box BoxOf(const wxWindow* w) {
    const wxRect r = w->GetRect();
    return {r.x, r.y, r.width, r.height};
}

void Place(wxWindow* w, const Box& b) {
    w->SetSize(b.x, b.y, b.width, b.height);
}

wxSize Needed(wxWindow* w) {
    w->InvalidateBestSize();
    return w->GetBestSize();
}

}  // namespace

void MainWindow::FitToText() {
    constexpr int kMargin = 10;
    constexpr int kRight = 800 - kMargin;
    // The top row, left to right; the search field's width is its own.
    const std::vector<wxWindow*> top = {scanButton_, searchField(), helpButton_, summaryButton_,
                                        exportButton_};
    std::vector<Box> boxes;
    std::vector<int> widths;
    for (wxWindow* w : top) {
        boxes.push_back(BoxOf(w));
        widths.push_back(w == searchField() ? BoxOf(w).width : Needed(w).x);
    }
    const std::vector<Box> fitted = FitRow(boxes, widths, kMargin, kRight);
    for (std::size_t i = 0; i < top.size(); ++i) Place(top[i], fitted[i]);

    // The drop-down shows its widest entry whole, at the height GTK's combo box needs for it.
    Box filter = BoxOf(filterCombo_);
    const wxSize filterNeeds = Needed(filterCombo_);
    filter.width = std::max(filter.width, filterNeeds.x);
    filter.height = std::max(filter.height, filterNeeds.y);
    Place(filterCombo_, filter);

    // The two check boxes stay one column with one font; it moves left as far as the wider
    // one needs.
    Box extended = BoxOf(extendedBox_);
    Box agents = BoxOf(launchAgentsBox_);
    extended.width = std::max(extended.width, Needed(extendedBox_).x);
    agents.width = std::max(agents.width, Needed(launchAgentsBox_).x);
    const int column = std::min({extended.x, kRight - extended.width, kRight - agents.width});
    extended.x = agents.x = column;
    Place(extendedBox_, extended);
    Place(launchAgentsBox_, agents);

    // The status line is centred across the window; where its neighbours grew into its room,
    // it is centred in what is left between them.
    if (filter.width > kFilterWidth || column < kCheckBoxColumn) {
        constexpr int kGap = 6;
        const Box status = BoxOf(statusText_);
        const int left = filter.Right() + kGap;
        Place(statusText_, {left, status.y, column - kGap - left, status.height});
    }
}

int MainWindow::WxControlId(int control) {
    return kIdBase + control;
}

int MainWindow::WxMenuId(int menu) {
    if (menu == kAppMenuAbout) return wxID_ABOUT;
    if (menu == kAppMenuQuit) return wxID_EXIT;
    return kMenuIdBase + menu;
}

void MainWindow::BuildControls() {
    auto* panel = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(800, 630));

    scanButton_ = new wxButton(panel, WxControlId(kScanButton), Wx(texts_[0]), wxPoint(10, 4),
                               wxSize(WidthFor(texts_[0], 10), 40));
    helpButton_ = new wxButton(panel, WxControlId(kHelpButton), "?", wxPoint(390, 10),
                               wxSize(32, 32), wxBU_EXACTFIT);
    exportButton_ = new wxButton(panel, WxControlId(kExportButton), Wx(texts_[1]), wxPoint(640, 10),
                                 wxSize(WidthFor(texts_[1], 9), 30));

    auto* search =
        new wxSearchCtrl(panel, wxID_ANY, wxEmptyString, wxPoint(180, 12), wxSize(200, 24));
    search->SetDescriptiveText(wxEmptyString);
    nativeControls_["fieldA"] = NativeControl{search, [this] { SearchStep(); }};
    search->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        // GTK reports typing or pasting over a selection as two changes, the deletion and
        // then the insertion, within one event; the handlers run once, after both.
        if (searchChangePending_) return;
        searchChangePending_ = true;
        CallAfter([this] {
            searchChangePending_ = false;
            // Every registered field with a view reports its change to its handler.
            for (auto& [name, entry] : nativeControls_) {
                if (entry.view != nullptr && entry.handler) entry.handler();
            }
        });
    });
    search->Disable();

    // Until the first sort the titles carry no arrow.
    appList_ = new AppListCtrl(panel, WxControlId(kAppList), wxPoint(10, 70), wxSize(780, 478),
                               ListColumnTitles(view_, texts_, ctx_.german));
    appList_->SetGerman(ctx_.german);

    summaryButton_ = new wxButton(panel, WxControlId(kSummaryButton), Wx(texts_[8]),
                                  wxPoint(440, 10), wxSize(WidthFor(texts_[8], 10), 30));
    progressBar_ = new wxGauge(panel, WxControlId(kScanProgressBar), 100, wxPoint(10, 42),
                               wxSize(780, 20), wxGA_HORIZONTAL);
    progressBar_->SetValue(0);

    const wxSize icon(16, 16);
    scanButton_->SetBitmap(wxArtProvider::GetBitmapBundle(wxART_FIND, wxART_BUTTON, icon), wxLEFT);
    summaryButton_->SetBitmap(wxArtProvider::GetBitmapBundle(wxART_REPORT_VIEW, wxART_BUTTON, icon),
                              wxLEFT);
    exportButton_->SetBitmap(wxArtProvider::GetBitmapBundle(wxART_FILE_SAVE, wxART_BUTTON, icon),
                             wxLEFT);

    wxFont statusFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    statusFont.SetFractionalPointSize(FontPointsForLayoutPoints(12.0, wxGetDisplayPPI().y));
    statusText_ = new wxStaticText(panel, WxControlId(kStatusText), Wx(texts_[9]), wxPoint(20, 578),
                                   wxSize(780, 25), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    statusText_->SetFont(statusFont);

    filterCombo_ =
        new wxChoice(panel, WxControlId(kFilterCombo), wxPoint(10, 574), wxSize(kFilterWidth, 25));
    for (int index = 0; index < 15; ++index) {
        filterCombo_->Append(Wx(texts_[kFilterEntrySlots[index]]));
    }
    for (std::size_t i = 0; i < kAlwaysAddedViews; ++i) {
        filterCombo_->Append(Wx(AddedViewTitle(kAddedViews[i], ctx_.german)));
    }
    filterCombo_->SetSelection(0);

    extendedBox_ = new wxCheckBox(panel, WxControlId(kExtendedFoldersCheckBox), Wx(texts_[32]),
                                  wxPoint(kCheckBoxColumn, 564), wxSize(220, 25));
    extendedBox_->SetToolTip(Wx(texts_[10]));
    launchAgentsBox_ = new wxCheckBox(panel, WxControlId(kLaunchAgentsCheckBox), Wx(texts_[33]),
                                      wxPoint(kCheckBoxColumn, 584), wxSize(180, 25));
    launchAgentsBox_->SetToolTip(Wx(texts_[11]));

    if (ControlsGrowToFitText()) {
        FitToText();
    } else {
        constexpr int kImageAndPadding = 16 + 28;
        for (wxButton* b : {scanButton_, exportButton_, summaryButton_}) {
            FitLabel(b, b->GetSize().x - kImageAndPadding);
        }
        constexpr int kBoxIndicator = 28;
        for (wxCheckBox* box : {extendedBox_, launchAgentsBox_}) {
            FitLabel(box, box->GetSize().x - kBoxIndicator);
        }
    }

    // Tab follows what the eye does: the top row left to right, the list, the bottom row.
    wxWindow* previous = scanButton_;
    for (wxWindow* next :
         std::initializer_list<wxWindow*>{search, helpButton_, summaryButton_, exportButton_,
                                          appList_, filterCombo_, extendedBox_, launchAgentsBox_}) {
        next->MoveAfterInTabOrder(previous);
        previous = next;
    }

    EnableControls({summaryButton_, exportButton_, filterCombo_}, false);
}

void MainWindow::BuildMenus() {
    appPopupMenu_ = new wxMenu;
    appPopupMenu_->Append(WxMenuId(kMenuLaunchApp), Wx(texts_[103]));
    appPopupMenu_->Append(WxMenuId(kMenuShowInFinder), Wx(texts_[34]));
    appPopupMenu_->AppendSeparator();
    appPopupMenu_->Append(WxMenuId(kMenuMoveToTrash), Wx(texts_[35]));

    exportPopupMenu_ = new wxMenu;
    exportPopupMenu_->Append(WxMenuId(kMenuExportCsv), Wx(texts_[36]));
    exportPopupMenu_->Append(WxMenuId(kMenuExportJson), Wx(texts_[37]));
    exportPopupMenu_->Append(WxMenuId(kMenuExportHtml),
                             Wx(MoreTextFor(MoreText::kHtmlMenuEntry, ctx_.german)));

    // Only the application menu, with About and Quit under their standard ids. Labelled here:
    // the toolkit's stock words would stay English in German.
    wxMenuBar* bar = MakeAppMenuBar(AppMenuLabelsFor(ctx_.german));
    appsMenu_ = new wxMenu;
    appsMenu_->Append(WxMenuId(kMenuCheckSignatures),
                      Wx(MoreTextFor(MoreText::kCheckSignatures, ctx_.german)));
    appsMenu_->Append(WxMenuId(kMenuCheckUpdates),
                      Wx(MoreTextFor(MoreText::kCheckUpdates, ctx_.german)));
    bar->Append(appsMenu_, Wx(MoreTextFor(MoreText::kAppsMenu, ctx_.german)));
    SetMenuBar(bar);
}

void MainWindow::BindEvents() {
    auto control = [this](int id, ControlEvent sub = ControlEvent::Action) {
        return [this, id, sub](wxEvent&) { Dispatch({EventKind::Control, id, sub}); };
    };
    Bind(wxEVT_BUTTON, control(kScanButton), WxControlId(kScanButton));
    Bind(wxEVT_BUTTON, control(kHelpButton), WxControlId(kHelpButton));
    Bind(wxEVT_BUTTON, control(kSummaryButton), WxControlId(kSummaryButton));
    Bind(wxEVT_BUTTON, control(kExportButton), WxControlId(kExportButton));
    Bind(wxEVT_CHOICE, control(kFilterCombo), WxControlId(kFilterCombo));
    Bind(wxEVT_CHECKBOX, control(kExtendedFoldersCheckBox), WxControlId(kExtendedFoldersCheckBox));
    Bind(wxEVT_CHECKBOX, control(kLaunchAgentsCheckBox), WxControlId(kLaunchAgentsCheckBox));
    Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, control(kAppList, ControlEvent::DoubleClick),
         WxControlId(kAppList));
    Bind(
        wxEVT_DATAVIEW_ITEM_CONTEXT_MENU,
        [this](wxDataViewEvent& e) {
            // The row under the pointer is selected first; below the last row the selection
            // stays as it was.
            if (e.GetItem().IsOk()) appList_->Select(e.GetItem());
            Dispatch({EventKind::Control, kAppList, ControlEvent::RightClick});
        },
        WxControlId(kAppList));
    Bind(
        wxEVT_DATAVIEW_COLUMN_HEADER_CLICK,
        [this](wxDataViewEvent& e) {
            // The column's number, wherever it stands from the left.
            const wxDataViewColumn* clicked = e.GetDataViewColumn();
            const int column =
                clicked != nullptr ? static_cast<int>(clicked->GetModelColumn()) : e.GetColumn();
            e.Veto();  // never the control's own sorting
            Dispatch({EventKind::Control, kAppList, ControlEvent::ColumnClick, column});
        },
        WxControlId(kAppList));
    Bind(
        wxEVT_DATAVIEW_COLUMN_HEADER_RIGHT_CLICK,
        [this](wxDataViewEvent&) {
            Dispatch({EventKind::Control, kAppList, ControlEvent::HeaderRightClick});
        },
        WxControlId(kAppList));
    wxAcceleratorEntry find(wxACCEL_CTRL, 'F', kFindId);
    SetAcceleratorTable(wxAcceleratorTable(1, &find));
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        int id = e.GetId();
        if (id == kFindId) {
            FocusSearchField();
            return;
        }
        if (id == wxID_ABOUT) {
            id = kAppMenuAbout;
        } else if (id == wxID_EXIT) {
            id = kAppMenuQuit;
        } else {
            id -= kMenuIdBase;
        }
        Dispatch({EventKind::Menu, id});
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Dispatch({EventKind::Close}); });
    Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& e) {
        if (!e.IsIconized()) Dispatch({EventKind::Restore});
    });
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            Dispatch({EventKind::Timer, kScanTimer});
        },
        kScanTimer);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { ContinueEnding(); }, kEndingTimer);
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            Dispatch({EventKind::Timer, kCheckTimer});
        },
        kCheckTimer);
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            Dispatch({EventKind::Timer, kUpdateTimer});
        },
        kUpdateTimer);
}

}  // namespace pivra
