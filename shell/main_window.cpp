#include "shell/main_window.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/gdicmn.h>

#include "platform/fonts_wx.h"
#include "platform/locale.h"
#include "reports/export_routine.h"
#include "reports/summary_window.h"
#include "scanner/bundle_facts.h"
#include "scanner/discovery.h"
#include "scanner/launch_agents.h"
#include "scanner/scan_engine.h"
#include "shell/about.h"
#include "shell/toolkit_language.h"
#include "text/format.h"
#include "text/utf16.h"
#include "views/app_actions.h"
#include "views/app_list_ctrl.h"
#include "views/details_text.h"
#include "views/details_window.h"
#include "views/list_logic.h"
#include "views/search.h"
#include "views/sort.h"

namespace pivra {

namespace {

constexpr int kIdBase = wxID_HIGHEST + 100;
constexpr int kMenuIdBase = wxID_HIGHEST + 200;

wxString Wx(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

// Button widths follow the text's length in UTF-16 code units.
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

}  // namespace

int MainWindow::WxControlId(int control) { return kIdBase + control; }

int MainWindow::WxMenuId(int menu) {
    if (menu == kAppMenuAbout) return wxID_ABOUT;
    if (menu == kAppMenuQuit) return wxID_EXIT;
    return kMenuIdBase + menu;
}

MainWindow::MainWindow(AppContext& context)
    : wxFrame(nullptr, wxID_ANY, "Pivra", wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)),
      ctx_(context),
      texts_(*context.texts),
      data_(*context.data),
      view_(context.view),
      scanTimer_(this, kScanTimer) {
    actions_ = std::make_unique<AppActions>(data_, view_, *ctx_.dialogs, *ctx_.desktop, texts_,
                                            [this] { PopulateList(); });
    showPopupMenu = [this](wxMenu& menu) { PopupMenu(&menu); };
    BuildControls();
    BuildMenus();
    BindEvents();
    SetClientSize(800, 630);
    Centre(wxBOTH);
}

MainWindow::~MainWindow() {
    scanTimer_.Stop();
    delete appPopupMenu_;
    delete exportPopupMenu_;
}

void MainWindow::BuildControls() {
    auto* panel = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(800, 630));

    scanButton_ = new wxButton(panel, WxControlId(kScanButton), Wx(texts_[0]), wxPoint(10, 4),
                               wxSize(WidthFor(texts_[0], 10), 40));
    helpButton_ = new wxButton(panel, WxControlId(kHelpButton), "?", wxPoint(390, 10),
                               wxSize(32, 32), wxBU_EXACTFIT);
    exportButton_ = new wxButton(panel, WxControlId(kExportButton), Wx(texts_[1]),
                                 wxPoint(640, 10), wxSize(WidthFor(texts_[1], 9), 30));

    auto* search = new wxSearchCtrl(panel, wxID_ANY, wxEmptyString, wxPoint(180, 12),
                                    wxSize(200, 24));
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
                               {texts_[3], texts_[4], texts_[5], texts_[6], texts_[7]});

    summaryButton_ = new wxButton(panel, WxControlId(kSummaryButton), Wx(texts_[8]),
                                  wxPoint(440, 10), wxSize(WidthFor(texts_[8], 10), 30));
    progressBar_ = new wxGauge(panel, WxControlId(kScanProgressBar), 100, wxPoint(10, 42),
                               wxSize(780, 20), wxGA_HORIZONTAL);
    progressBar_->SetValue(0);

    const wxSize icon(16, 16);
    scanButton_->SetBitmap(wxArtProvider::GetBitmapBundle(wxART_FIND, wxART_BUTTON, icon),
                           wxLEFT);
    summaryButton_->SetBitmap(
        wxArtProvider::GetBitmapBundle(wxART_REPORT_VIEW, wxART_BUTTON, icon), wxLEFT);
    exportButton_->SetBitmap(wxArtProvider::GetBitmapBundle(wxART_FILE_SAVE, wxART_BUTTON, icon),
                             wxLEFT);

    wxFont statusFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    statusFont.SetFractionalPointSize(FontPointsForLayoutPoints(12.0, wxGetDisplayPPI().y));
    statusText_ = new wxStaticText(panel, WxControlId(kStatusText), Wx(texts_[9]),
                                   wxPoint(20, 578), wxSize(780, 25),
                                   wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    statusText_->SetFont(statusFont);

    filterCombo_ = new wxChoice(panel, WxControlId(kFilterCombo), wxPoint(10, 574),
                                wxSize(190, 25));
    for (int index = 0; index < 15; ++index) {
        filterCombo_->Append(Wx(texts_[kFilterEntrySlots[index]]));
    }
    filterCombo_->SetSelection(0);

    extendedBox_ = new wxCheckBox(panel, WxControlId(kExtendedFoldersCheckBox), Wx(texts_[32]),
                                  wxPoint(570, 564), wxSize(220, 25));
    extendedBox_->SetToolTip(Wx(texts_[10]));
    launchAgentsBox_ = new wxCheckBox(panel, WxControlId(kLaunchAgentsCheckBox),
                                      Wx(texts_[33]), wxPoint(570, 584), wxSize(180, 25));
    launchAgentsBox_->SetToolTip(Wx(texts_[11]));

    constexpr int kImageAndPadding = 16 + 28;
    for (wxButton* b : {scanButton_, exportButton_, summaryButton_}) {
        FitLabel(b, b->GetSize().x - kImageAndPadding);
    }
    constexpr int kBoxIndicator = 28;
    for (wxCheckBox* box : {extendedBox_, launchAgentsBox_}) {
        FitLabel(box, box->GetSize().x - kBoxIndicator);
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

    // Only the application menu: About and Quit under their standard ids, which macOS moves
    // into its application menu. Other desktops show them in a menu named after the program.
    auto* bar = new wxMenuBar;
    auto* appMenu = new wxMenu;
    // Labelled here: the toolkit's stock words would stay English in German.
    const AppMenuLabels labels = AppMenuLabelsFor(ctx_.german);
    appMenu->Append(wxID_ABOUT, wxString::FromUTF8(labels.about));
    appMenu->Append(wxID_EXIT, wxString::FromUTF8(labels.quit));
    bar->Append(appMenu, "Pivra");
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
    Bind(wxEVT_CHECKBOX, control(kExtendedFoldersCheckBox),
         WxControlId(kExtendedFoldersCheckBox));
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
            const int column = e.GetColumn();
            e.Veto();  // never the control's own sorting
            Dispatch({EventKind::Control, kAppList, ControlEvent::ColumnClick, column});
        },
        WxControlId(kAppList));
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        int id = e.GetId();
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
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Dispatch({EventKind::Timer, kScanTimer}); },
         kScanTimer);
}

void MainWindow::Dispatch(const UiEvent& e) {
    const bool scanning = data_.ScanInProgress;
    switch (e.kind) {
        case EventKind::Close: QuitSequence(); return;
        case EventKind::Restore:
            Raise();
            SetFocus();
            return;
        case EventKind::Timer:
            if (e.id == kScanTimer) ProgressTick();
            return;
        case EventKind::Menu:
            switch (e.id) {
                case kAppMenuQuit: QuitSequence(); return;
                case kAppMenuAbout:
                    // Handled by a later wait, as a menu event of the window.
                    if (!scanning) {
                        wxQueueEvent(this, new wxCommandEvent(wxEVT_MENU, WxMenuId(kMenuAbout)));
                    }
                    return;
                case kMenuAbout:
                    ShowAboutBox(*ctx_.dialogs, *ctx_.desktop, texts_, ctx_.urls);
                    Raise();
                    return;
                case kMenuShowInFinder: actions_->ShowInFinder(appList_->SelectedRow()); return;
                case kMenuMoveToTrash: actions_->MoveAppToTrash(); return;
                case kMenuLaunchApp: actions_->LaunchApp(); return;
                case kMenuExportCsv:
                    ExportAppListCsv(data_, view_, *ctx_.dialogs, texts_,
                                     [this] { PopulateList(); });
                    return;
                case kMenuExportJson: ExportAppListJson(data_, *ctx_.dialogs, texts_); return;
                default: return;  // unknown ids are ignored
            }
        case EventKind::Control:
            switch (e.id) {
                case kScanButton:
                    if (!scanning) StartScan();
                    return;
                case kHelpButton: OpenGuide(*ctx_.desktop, ctx_.urls); return;
                case kSummaryButton: ShowSummary(); return;
                case kFilterCombo: SelectFilter(); return;
                case kExportButton: showPopupMenu(*exportPopupMenu_); return;
                case kExtendedFoldersCheckBox: ToggleExtendedFolders(); return;
                case kLaunchAgentsCheckBox: ToggleLaunchAgents(); return;
                case kAppList:
                    switch (e.sub) {
                        case ControlEvent::DoubleClick:
                            if (!scanning) ShowDetails();
                            return;
                        case ControlEvent::ColumnClick:
                            ColumnClick(view_, data_.ScanResults, e.column);
                            RefreshColumnTitles();
                            PopulateList();
                            return;
                        case ControlEvent::RightClick:
                            if (!scanning) OpenAppPopup();
                            return;
                        case ControlEvent::Action: return;
                    }
                    return;
                default: return;
            }
    }
}

void MainWindow::EnableControls(std::initializer_list<wxWindow*> controls, bool enable) {
    for (wxWindow* w : controls) w->Enable(enable);
}

wxSearchCtrl* MainWindow::searchField() const {
    auto it = nativeControls_.find("fieldA");
    return it == nativeControls_.end() ? nullptr : it->second.view;
}

void MainWindow::SetSearchEnabled(bool enable) {
    if (wxSearchCtrl* field = searchField()) field->Enable(enable);
}

void MainWindow::SetTitleText(const std::string& title) { SetTitle(Wx(title)); }

void MainWindow::SetStatus(const std::string& text) { statusText_->SetLabel(Wx(text)); }

void MainWindow::ToggleExtendedFolders() {
    data_.ScanExtendedFolders = !data_.ScanExtendedFolders;
    extendedBox_->SetValue(data_.ScanExtendedFolders);
}

void MainWindow::ToggleLaunchAgents() {
    const bool wasOn = data_.ScanLaunchAgents.load();
    data_.ScanLaunchAgents = !wasOn;
    launchAgentsBox_->SetValue(!wasOn);
    if (!wasOn) {
        filterCombo_->Append(Wx(texts_[31]));
    } else if (filterCombo_->GetCount() > 15) {
        // Removing the selected entry leaves the filter and the list as they are.
        filterCombo_->Delete(15);
    }
}

void MainWindow::SelectFilter() {
    if (auto view = FilterForIndex(filterCombo_->GetSelection())) view_.CurrentFilter = *view;
    PopulateList();
}

void MainWindow::ShowFromList(const RecordList& shown) {
    appList_->SetRows(&shown);
    SetTitleText(ListTitle(view_.CurrentFilter, shown.size(), data_.ScanExtendedFolders, texts_));
}

void MainWindow::PopulateList() {
    data_.ShownResults = BuildShownResults(data_.ScanResults, view_.CurrentFilter, LocalNow());
    ShowFromList(data_.ShownResults);
}

void MainWindow::RefreshColumnTitles() {
    appList_->SetColumnTitles(ColumnTitles(view_.SortAscending, texts_));
}

void MainWindow::SearchStep() {
    wxSearchCtrl* field = searchField();
    if (field == nullptr) return;
    const std::string text(field->GetValue().utf8_str());
    if (auto row = pivra::SearchStep(text, view_.SearchPosition, data_.ShownResults)) {
        appList_->SelectRow(*row);
        appList_->ScrollRowIntoView(*row);
    }
}

void MainWindow::StartScan() {
    if (data_.ScanInProgress) return;
    ResetForScan(data_);
    appList_->SetRows(&data_.ShownResults);
    ctx_.desktop->SetBadge("");
    EnableControls({appList_, scanButton_, summaryButton_, helpButton_, exportButton_,
                    filterCombo_},
                   false);
    SetSearchEnabled(false);
    filterCombo_->SetSelection(0);
    view_.CurrentFilter = FilterView::All;
    progressBar_->SetValue(0);

    const auto roots = ctx_.scanRoots ? ctx_.scanRoots(data_.ScanExtendedFolders)
                                      : ScanRoots(data_.ScanExtendedFolders, HomeFolder());
    DiscoverBundles(data_, roots);
    if (data_.BundleQueue.empty()) {
        ctx_.dialogs->ShowMessage(MessageStyle::Caution, "No Apps Found!",
                                  "No .app directories were found to scan.");
        data_.ScanInProgress = false;
        scanButton_->Enable();
        return;
    }

    ProbeEnvironment env;
    env.tools = ctx_.tools;
    env.texts = ctx_.texts;
    env.data = &data_;
    env.scanLaunchAgents = &data_.ScanLaunchAgents;
    env.agentCache = std::make_shared<LaunchAgentCache>();
    StartWorkers(ctx_.data, env);
    scanTimer_.Start(200);
}

void MainWindow::ProgressTick() {
    RecordList shown;
    const FilterView filter = view_.CurrentFilter;
    const ProgressSnapshot snap = TakeProgress(data_, [&](const RecordList& results) {
        shown = BuildShownResults(results, filter, LocalNow());
    });
    if (snap.newRecords) {
        data_.ShownResults = std::move(shown);
        ShowFromList(data_.ShownResults);
    }
    if (snap.found > 0) {
        progressBar_->SetValue(static_cast<int>(ProgressPercent(snap.scanned, snap.found)));
        SetTitleText("Pivra" + texts_[14]);
        SetStatus(texts_[16] + std::to_string(snap.scanned) + " Apps");
        ctx_.desktop->SetBadge(std::to_string(snap.scanned));
        EnableControls({extendedBox_, launchAgentsBox_}, false);
    }
    if (snap.active > 0) return;
    CompleteScan();
}

void MainWindow::CompleteScan() {
    scanTimer_.Stop();
    scanButton_->Enable();
    data_.ScanInProgress = false;
    EnableControls({appList_, summaryButton_, exportButton_, helpButton_, extendedBox_,
                    launchAgentsBox_, filterCombo_},
                   true);
    SetSearchEnabled(true);
    ctx_.desktop->SetBadge("");
    ctx_.desktop->PlaySystemSound(22);
    SetTitleText("Pivra" + texts_[38] + std::to_string(data_.ScanResults.size()) + texts_[39]);
    SetStatus(texts_[15]);
    view_.SortAscending = true;
    SortResults(data_.ScanResults, 0, true);
    RefreshColumnTitles();
    PopulateList();
}

void MainWindow::OpenAppPopup() {
    view_.PopupRow = appList_->SelectedRow();
    showPopupMenu(*appPopupMenu_);
}

void MainWindow::ShowDetails() {
    const int64_t row = appList_->SelectedRow();
    ctx_.desktop->ActivateApp();
    if (row < 0 || static_cast<std::size_t>(row) >= appList_->RowCount() ||
        static_cast<std::size_t>(row) >= data_.ShownResults.size()) {
        return;
    }
    const AppRecord record = data_.ShownResults[static_cast<std::size_t>(row)];
    const DetailsText details =
        BuildDetailsText(record, texts_, GermanInUse(), data_.ScanLaunchAgents.load());
    std::initializer_list<wxWindow*> blocked = {helpButton_,    scanButton_,   appList_,
                                                summaryButton_, exportButton_};
    EnableControls(blocked, false);
    SetSearchEnabled(false);
    ShowDetailsWindow(this, details, texts_[62], texts_[76]);
    EnableControls(blocked, true);
    SetSearchEnabled(true);
}

void MainWindow::ShowSummary() {
    std::initializer_list<wxWindow*> blocked = {helpButton_, scanButton_, appList_,
                                                summaryButton_, exportButton_};
    EnableControls(blocked, false);
    ShowSummaryWindow(this, data_, *ctx_.dialogs, texts_);
    EnableControls(blocked, true);
    SetSearchEnabled(true);
}

void MainWindow::QuitSequence() {
    if (quitting_) return;
    quitting_ = true;
    ShowSupportPrompt(*ctx_.dialogs, *ctx_.desktop, texts_, ctx_.urls);
    scanTimer_.Stop();
    const bool workersRunning = data_.ScanInProgress;
    if (!workersRunning) {
        // Workers may still fill the icon cache during a scan; then the process ends without
        // freeing it.
        std::lock_guard lock(data_.ResultsMutex);
        data_.IconCache.clear();
    }
    if (auto it = nativeControls_.find("fieldA"); it != nativeControls_.end()) {
        it->second.view = nullptr;
        it->second.handler = nullptr;
        nativeControls_.erase(it);
    }
    if (ctx_.endProcess) ctx_.endProcess(workersRunning);
}

}  // namespace pivra
