/*
 * Drives the main window: it starts scans and checks on worker threads, polls them from timers on
 * the window's own thread, and puts what they found into the list, the progress bar and the status
 * line. Scan results collect in data_.ScanResults. The list shows data_.ShownResults, a filtered
 * rebuild of them, so a change to the results or the filter must be followed by PopulateList to be
 * seen. Signature and update checks take the apps listed at their start and exclude each other,
 * and a new scan drops both. Quitting saves the list settings, stops the timers and checks, and
 * ends the process last.
 */
#include "shell/main_window.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/fileconf.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>

#include <filesystem>

#include "platform/cache_folder.h"
#include "platform/control_fit_wx.h"
#include "platform/fonts_wx.h"
#include "platform/locale.h"
#include "platform/modal_wx.h"
#include "platform/system_version.h"
#include "reports/export_routine.h"
#include "reports/summary_window.h"
#include "scanner/bundle_facts.h"
#include "scanner/discovery.h"
#include "scanner/launch_agents.h"
#include "scanner/scan_engine.h"
#include "shell/about.h"
#include "shell/app_icon.h"
#include "shell/wx_text.h"
#include "text/format.h"
#include "text/more_text.h"
#include "text/utf16.h"
#include "updates/app_store.h"
#include "views/added_facts.h"
#include "views/app_actions.h"
#include "views/app_list_ctrl.h"
#include "views/details_text.h"
#include "views/details_window.h"
#include "views/list_logic.h"
#include "views/search.h"
#include "views/sort.h"

// The main window's handlers: scans, the list, the search, details, summary and quitting.
namespace pivra {

// The window keeps references into the context, so the context and its texts, data and view must
// outlive it. Each timer has its own id, by which timer events can be told apart.
MainWindow::MainWindow(AppContext& context)
    : wxFrame(nullptr, wxID_ANY, "Pivra", wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)),
      ctx_(context),
      texts_(*context.texts),
      data_(*context.data),
      view_(context.view),
      scanTimer_(this, kScanTimer),
      endingTimer_(this, kEndingTimer),
      checkTimer_(this, kCheckTimer),
      updateTimer_(this, kUpdateTimer) {
    // PopulateList is handed over as a callback, so the actions can have the list rebuilt without
    // knowing this window.
    actions_ = std::make_unique<AppActions>(data_, view_, *ctx_.dialogs, *ctx_.desktop, texts_,
                                            [this] { PopulateList(); });
    // PopupMenu returns only when the menu is dismissed, so the menu is registered as the open one
    // for exactly that time.
    showPopupMenu = [this](wxMenu& menu) {
        SetOpenPopupMenu(&menu);
        PopupMenu(&menu);
        SetOpenPopupMenu(nullptr);
    };
    BuildControls();
    BuildMenus();
    BindEvents();
    // Needs appList_, because the stored widths go straight to the list; it therefore follows
    // BuildControls.
    LoadListSettings();
    SetIcons(AppIcons());
    SetClientSize(800, 630);
    Centre(wxBOTH);
}

// The timers stop first, so no tick can run against a batch that is being torn down. The three
// popup menus are not attached to a menu bar, so wxWidgets does not free them and the window does;
// deleting one that was never built is harmless, as its pointer is null.
MainWindow::~MainWindow() {
    scanTimer_.Stop();
    endingTimer_.Stop();
    checkTimer_.Stop();
    updateTimer_.Stop();
    batch_.reset();  // cancels; its workers end on their own
    updates_.reset();
    delete appPopupMenu_;
    delete exportPopupMenu_;
    delete columnPopupMenu_;
}

void MainWindow::EnableControls(std::initializer_list<wxWindow*> controls, bool enable) {
    for (wxWindow* w : controls) w->Enable(enable);
}

// Returns null when there is no "fieldA" entry, which is also the state after QuitSequence has
// erased it. Callers have to test the result.
wxSearchCtrl* MainWindow::searchField() const {
    auto it = nativeControls_.find("fieldA");
    return it == nativeControls_.end() ? nullptr : it->second.view;
}

void MainWindow::FocusSearchField() {
    wxSearchCtrl* field = searchField();
    if (field != nullptr && field->IsEnabled()) field->SetFocus();
}

void MainWindow::SetSearchEnabled(bool enable) {
    if (wxSearchCtrl* field = searchField()) field->Enable(enable);
}

void MainWindow::SetTitleText(const std::string& title) {
    SetTitle(Wx(title));
}

void MainWindow::SetStatus(const std::string& text) {
    statusText_->SetLabel(Wx(text));
}

// The data holds the truth and the box is set from it. SetValue sends no check box event, so this
// does not call itself again.
void MainWindow::ToggleExtendedFolders() {
    data_.ScanExtendedFolders = !data_.ScanExtendedFolders;
    extendedBox_->SetValue(data_.ScanExtendedFolders);
}

// Adding or removing the entry moves every later entry by one place, which is why SelectFilter
// passes the same flag to DropDownView. The count test proves the entry is there before deleting:
// with the update view offered, 15 + kAlwaysAddedViews + 1 entries mean it is absent, and one more
// means it is present.
void MainWindow::ToggleLaunchAgents() {
    const bool wasOn = data_.ScanLaunchAgents.load();
    data_.ScanLaunchAgents = !wasOn;
    launchAgentsBox_->SetValue(!wasOn);
    // The launch-agent view stands sixteenth, before the added views.
    if (!wasOn) {
        // Positions count from zero, so 15 is the sixteenth place.
        filterCombo_->Insert(Wx(texts_[31]), 15);
        if (ControlsGrowToFitText()) FitToText();
    } else if (filterCombo_->GetCount() > 15 + kAlwaysAddedViews + (updatesViewOffered_ ? 1 : 0)) {
        // Removing the selected entry leaves the filter and the list as they are.
        filterCombo_->Delete(15);
    }
}

void MainWindow::SelectFilter() {
    // A position that stands for no view, such as no selection at all, leaves the current filter
    // as it is.
    if (auto view = DropDownView(filterCombo_->GetSelection(), data_.ScanLaunchAgents.load())) {
        view_.CurrentFilter = *view;
    }
    // Sorting works on ScanResults and PopulateList builds the rows from them, so the sort has to
    // come first.
    SortForShownColumns();
    PopulateList();
}

void MainWindow::SortForShownColumns() {
    // Must run before the sort, because the function given to SortForView asks the list which
    // added columns are on show.
    UpdateAddedColumns();
    SortForView(view_, data_.ScanResults, [this](int64_t column) {
        // Added columns are numbered after the fixed ones: with five fixed columns, column 7 is
        // added column 2. The comparison comes first so that the subtraction can't go below zero
        // before the cast to an unsigned type.
        return column >= kListColumnCount &&
               appList_->AddedColumnShown(static_cast<std::size_t>(column - kListColumnCount));
    });
    RefreshColumnTitles();
}

void MainWindow::ShowFromList(const RecordList& shown) {
    appList_->SetRows(&shown);
    SetTitleText(ListTitle(view_.CurrentFilter, shown.size(), data_.ScanExtendedFolders, texts_));
}

void MainWindow::PopulateList() {
    // LocalNow is read anew at each rebuild, so a filter that depends on the time is judged
    // against the present moment.
    data_.ShownResults = BuildShownResults(data_.ScanResults, view_.CurrentFilter, LocalNow());
    UpdateAddedColumns();
    ShowFromList(data_.ShownResults);
}

// A column is on show when the user has not hidden it and some data exists for it. The data is
// looked for in the whole scan, not in the filtered rows, so columns don't come and go with the
// filter.
void MainWindow::UpdateAddedColumns() {
    const auto columns = AddedListColumns();
    // Keeps the flags already set and adds missing ones as not hidden, so the loop can index both
    // vectors alike.
    addedColumnHidden_.resize(columns.size(), false);
    std::vector<bool> shown(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        shown[i] = !addedColumnHidden_[i] && AddedFactHasData(columns[i], data_.ScanResults);
    }
    appList_->ShowAddedColumns(shown);
}

// The previous menu is freed only when the chooser opens again or the window goes, so it outlives
// its own popup call.
void MainWindow::OpenColumnChooser() {
    // Only columns with data are offered; the five of the list always stay.
    delete columnPopupMenu_;
    columnPopupMenu_ = new wxMenu(Wx(MoreTextFor(MoreText::kColumnsMenuTitle, ctx_.german)));
    const auto columns = AddedListColumns();
    addedColumnHidden_.resize(columns.size(), false);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!AddedFactHasData(columns[i], data_.ScanResults)) continue;
        // The id comes from the column's index, not its place in the menu: if column 1 has no data
        // and is skipped, column 2 still gets id 22.
        wxMenuItem* item =
            columnPopupMenu_->AppendCheckItem(WxMenuId(kMenuColumnFirst + static_cast<int>(i)),
                                              Wx(AddedFactTitle(columns[i], ctx_.german)));
        item->Check(!addedColumnHidden_[i]);
    }
    // With no data in any added column the menu is empty, and nothing opens.
    if (columnPopupMenu_->GetMenuItemCount() > 0) showPopupMenu(*columnPopupMenu_);
}

void MainWindow::ToggleAddedColumn(std::size_t index) {
    // The index is derived from a menu id, so one outside the known columns is ignored.
    if (index >= AddedListColumns().size()) return;
    addedColumnHidden_.resize(AddedListColumns().size(), false);
    addedColumnHidden_[index] = !addedColumnHidden_[index];
    SaveListSettings();
    // A hidden column's order gives way to the five columns' order.
    SortForShownColumns();
    PopulateList();
}

// The settings file holds one group: "Width<column key>" and "Hidden<column key>" entries.
void MainWindow::LoadListSettings() {
    // An empty path means settings are not kept; SaveListSettings makes the same test.
    if (ctx_.settingsFile.empty()) return;
    wxFileConfig config(wxEmptyString, wxEmptyString, Wx(ctx_.settingsFile), wxEmptyString,
                        wxCONFIG_USE_LOCAL_FILE);
    config.SetPath("/List");
    std::map<int, int> widths;
    const auto columns = AddedListColumns();
    addedColumnHidden_.assign(columns.size(), false);
    for (int column = 0; column < kListColumnCount + static_cast<int>(columns.size()); ++column) {
        const wxString key = Wx(AppListCtrl::ColumnKey(column));
        long width = 0;
        // Only widths found in the file enter the map, so a column without an entry is not given a
        // made-up width.
        if (config.Read("Width" + key, &width)) widths[column] = static_cast<int>(width);
        bool hidden = false;
        if (column >= kListColumnCount && config.Read("Hidden" + key, &hidden)) {
            addedColumnHidden_[static_cast<std::size_t>(column - kListColumnCount)] = hidden;
        }
    }
    // Called even when the map is empty, as after a first start without a settings file.
    appList_->SetUserWidths(widths);
}

void MainWindow::SaveListSettings() {
    if (ctx_.settingsFile.empty()) return;
    // The error code form keeps create_directories from throwing, so a folder that can't be made
    // does not interrupt a quit or a column change.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(ctx_.settingsFile).parent_path(),
                                        ignored);
    wxFileConfig config(wxEmptyString, wxEmptyString, Wx(ctx_.settingsFile), wxEmptyString,
                        wxCONFIG_USE_LOCAL_FILE);
    // The group is rewritten from nothing. Hidden columns are stored as true and shown ones not at
    // all, so without this a column shown again would keep its old entry and be hidden at the next
    // start.
    config.DeleteGroup("/List");
    config.SetPath("/List");
    for (const auto& [column, width] : appList_->UserWidths()) {
        config.Write("Width" + Wx(AppListCtrl::ColumnKey(column)), static_cast<long>(width));
    }
    for (std::size_t i = 0; i < addedColumnHidden_.size(); ++i) {
        if (!addedColumnHidden_[i]) continue;
        config.Write("Hidden" + Wx(AppListCtrl::ColumnKey(kListColumnCount + static_cast<int>(i))),
                     true);
    }
    config.Flush();
}

// One menu item both starts and stops the check, so its label has to change together with batch_.
// Before the menus are built there is nothing to relabel.
void MainWindow::SetCheckMenuLabel(bool running) {
    if (appsMenu_ == nullptr) return;
    const MoreText label = running ? MoreText::kStopSignatureCheck : MoreText::kCheckSignatures;
    appsMenu_->SetLabel(WxMenuId(kMenuCheckSignatures), Wx(MoreTextFor(label, ctx_.german)));
    // One check at a time: the two share the progress bar and the status line.
    appsMenu_->Enable(WxMenuId(kMenuCheckUpdates), !running);
}

void MainWindow::CheckSignatures() {
    if (batch_) {
        // Only asks the workers to stop. The batch stays until a later tick sees it finished, so
        // FinishCheck can still collect the verdicts already reached.
        batch_->Cancel();
        return;
    }
    if (updates_ || data_.ScanInProgress || data_.ShownResults.empty()) return;
    // The paths are copied out, so the user can change the filter during the check, which replaces
    // ShownResults, without affecting the batch.
    std::vector<std::string> bundles;
    bundles.reserve(data_.ShownResults.size());
    for (const AppRecord& r : data_.ShownResults) bundles.push_back(r.Facts.FullPath);
    batch_ = std::make_unique<SignatureBatch>(std::move(bundles), data_.WorkerCount, ctx_.verify);
    signatureCheckStopped_ = false;
    batchChecked_ = 0;
    SetCheckMenuLabel(true);
    progressBar_->SetValue(0);
    SetStatus(MoreTextFor(MoreText::kCheckingSignatures, ctx_.german) + std::string("0 / ") +
              std::to_string(batch_->CurrentProgress().total));
    checkTimer_.Start(200);
}

// ScanResults and ShownResults are separate lists, so both get the verdicts: the first for later
// rebuilds and counts, the second for the rows now on screen. knownVerdicts_ keeps them by path
// for the details window, a newer verdict replacing an older one.
void MainWindow::LearnVerdicts(
    const std::vector<std::pair<std::string, SignatureVerdict>>& verdicts) {
    if (verdicts.empty()) return;
    for (const auto& v : verdicts) knownVerdicts_[v.first] = v.second;
    ApplyVerdicts(data_.ScanResults, verdicts);
    ApplyVerdicts(data_.ShownResults, verdicts);
}

void MainWindow::CheckTick() {
    if (!batch_) {
        checkTimer_.Stop();
        return;
    }
    // Progress is read before the verdicts are taken. Verdicts that arrive after the take are
    // picked up by the next tick or, if this snapshot is already finished, by FinishCheck.
    const SignatureBatch::Progress p = batch_->CurrentProgress();
    const auto verdicts = batch_->TakeVerdicts();
    if (!verdicts.empty()) {
        batchChecked_ += static_cast<int64_t>(verdicts.size());
        LearnVerdicts(verdicts);
        UpdateAddedColumns();
        // The rows are only redrawn here. Rebuilding the list waits for FinishCheck, so rows don't
        // enter or leave a filtered view while the check runs.
        appList_->Refresh();
    }
    if (p.total > 0) {
        progressBar_->SetValue(static_cast<int>(ProgressPercent(p.done, p.total)));
    }
    // After a stop the last count stays on show until FinishCheck writes the closing text.
    if (!batch_->Cancelled()) {
        SetStatus(MoreTextFor(MoreText::kCheckingSignatures, ctx_.german) + std::to_string(p.done) +
                  " / " + std::to_string(p.total));
    }
    if (p.finished) FinishCheck();
}

// Everything needed from the batch is read before it is reset.
void MainWindow::FinishCheck() {
    checkTimer_.Stop();
    const bool cancelled = batch_ && batch_->Cancelled();
    const int64_t total = batch_ ? batch_->CurrentProgress().total : 0;
    if (batch_) {
        const auto last = batch_->TakeVerdicts();
        // If the ticks brought 40 verdicts and this last take brings 5, the closing text gets 45
        // as done, even when the check was started for 120 apps and then stopped.
        batchChecked_ += static_cast<int64_t>(last.size());
        LearnVerdicts(last);
    }
    // The apps that have a verdict now: a check cut short by the stop has none.
    const int64_t done = batchChecked_;
    batch_.reset();
    SetCheckMenuLabel(false);
    signatureCheckStopped_ = cancelled;
    if (!cancelled) progressBar_->SetValue(100);
    // The problems are counted over the whole scan, so those found by earlier checks or in the
    // details window are included.
    SetStatus(SignatureCheckEndText(done, total, cancelled,
                                    CountAddedFacts(data_.ScanResults).SignatureProblems,
                                    ctx_.german));
    // The views of the verdicts (signature problems) may hold other apps now.
    PopulateList();
}

void MainWindow::SetUpdateMenuLabel(bool running) {
    if (appsMenu_ == nullptr) return;
    const MoreText label = running ? MoreText::kStopUpdateCheck : MoreText::kCheckUpdates;
    appsMenu_->SetLabel(WxMenuId(kMenuCheckUpdates), Wx(MoreTextFor(label, ctx_.german)));
    appsMenu_->Enable(WxMenuId(kMenuCheckSignatures), !running);
}

// Starts or stops like CheckSignatures, but the results are applied only at the end, not tick by
// tick.
void MainWindow::CheckUpdates() {
    if (updates_) {
        updates_->Cancel();
        return;
    }
    if (batch_ || data_.ScanInProgress || data_.ShownResults.empty()) return;
    // Only the feeds and the App Store's lookup are asked; nothing is downloaded.
    UpdateCheckOptions options;
    options.fetch.caFile = ctx_.updateCaFile;
    options.fetch.allowPrivateFeeds = ctx_.allowPrivateFeeds;
    options.fetch.proxy = ctx_.updateProxy;
    options.fetch.cacheFolder = UserCacheFolder();
    options.systemVersion = MacOsProductVersion();
    options.country = AppStoreCountry(CurrentLocaleIdentifier());
    // ScannedRoots are the folders StartScan recorded for these results, so a folder option
    // changed since then does not alter them.
    updates_ =
        std::make_unique<UpdateBatch>(UpdateInputsFor(data_.ShownResults, data_.ScannedRoots),
                                      std::move(options));
    SetUpdateMenuLabel(true);
    progressBar_->SetValue(0);
    SetStatus(MoreTextFor(MoreText::kCheckingUpdates, ctx_.german) + std::string("0 / ") +
              std::to_string(updates_->CurrentProgress().total));
    updateTimer_.Start(200);
}

void MainWindow::UpdateTick() {
    if (!updates_) {
        updateTimer_.Stop();
        return;
    }
    const UpdateBatch::Progress p = updates_->CurrentProgress();
    if (p.total > 0) {
        progressBar_->SetValue(static_cast<int>(ProgressPercent(p.done, p.total)));
    }
    if (!updates_->Cancelled()) {
        SetStatus(MoreTextFor(MoreText::kCheckingUpdates, ctx_.german) + std::to_string(p.done) +
                  " / " + std::to_string(p.total));
    }
    if (p.finished) FinishUpdateCheck();
}

void MainWindow::FinishUpdateCheck() {
    updateTimer_.Stop();
    // A missing batch counts as cancelled. A cancelled check discards even the results it already
    // had, unlike a stopped signature check, which keeps its verdicts.
    const bool cancelled = !updates_ || updates_->Cancelled();
    std::vector<std::pair<std::string, UpdateResult>> results;
    if (updates_) results = updates_->TakeResults();
    updates_.reset();
    SetUpdateMenuLabel(false);
    if (cancelled) {
        SetStatus(MoreTextFor(MoreText::kUpdateCheckStopped, ctx_.german));
        return;
    }
    ApplyUpdateResults(data_.ScanResults, results);
    ApplyUpdateResults(data_.ShownResults, results);
    OfferUpdatesView();
    progressBar_->SetValue(100);
    SetStatus(MoreTextFor(MoreText::kUpdatesFound, ctx_.german) +
              std::to_string(CountAddedFacts(data_.ScanResults).UpdatesAvailable));
    // The update view may be the current filter, and its apps can differ now that the results are
    // in.
    PopulateList();
}

void MainWindow::DropUpdateCheck() {
    if (!updates_) return;
    // Does not wait for a finishing tick: the batch is cancelled and released at once, and its
    // results are never applied.
    updates_->Cancel();
    updates_.reset();
    updateTimer_.Stop();
    SetUpdateMenuLabel(false);
}

void MainWindow::OfferUpdatesView() {
    // A second check in the same scan must not append the view again. StartScan removes it by
    // deleting the last entry, so nothing may be appended after it.
    if (updatesViewOffered_) return;
    updatesViewOffered_ = true;
    filterCombo_->Append(Wx(AddedViewTitle(FilterView::UpdatesAvailable, ctx_.german)));
    if (ControlsGrowToFitText()) FitToText();
}

void MainWindow::RefreshColumnTitles() {
    appList_->SetColumnTitles(ListColumnTitles(view_, texts_, ctx_.german));
}

void MainWindow::SearchStep() {
    wxSearchCtrl* field = searchField();
    if (field == nullptr) return;
    const std::string text(field->GetValue().utf8_str());
    // The added columns on show are searched too.
    std::vector<AddedFact> columns;
    const auto added = AddedListColumns();
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (appList_->AddedColumnShown(i)) columns.push_back(added[i]);
    }
    // The namespace is needed because this method hides the free function of the same name.
    // Without a match the selection stays where it was.
    if (auto row = pivra::SearchStep(text, view_.SearchPosition, data_.ShownResults, columns,
                                     ctx_.german)) {
        appList_->SelectRow(*row);
        appList_->ScrollRowIntoView(*row);
    }
}

void MainWindow::StartScan() {
    if (data_.ScanInProgress) return;
    // A new scan replaces the apps a running check was given.
    if (batch_) {
        batch_->Cancel();
        batch_.reset();
        checkTimer_.Stop();
        SetCheckMenuLabel(false);
    }
    DropUpdateCheck();
    if (updatesViewOffered_) {
        // The new scan's apps have not been checked.
        filterCombo_->Delete(filterCombo_->GetCount() - 1);
        updatesViewOffered_ = false;
    }
    // Verdicts are kept by path, and the app at a path may have changed since the last scan.
    knownVerdicts_.clear();
    signatureCheckStopped_ = false;
    ResetForScan(data_);
    appList_->SetRows(&data_.ShownResults);
    ctx_.desktop->SetBadge("");
    EnableControls(
        {appList_, scanButton_, summaryButton_, helpButton_, exportButton_, filterCombo_}, false);
    SetSearchEnabled(false);
    // SetSelection sends no event, so the filter in view_ is set by hand to match the first entry.
    filterCombo_->SetSelection(0);
    view_.CurrentFilter = FilterView::All;
    progressBar_->SetValue(0);

    // Roots supplied by the context replace the standard ones completely.
    const auto roots = ctx_.scanRoots ? ctx_.scanRoots(data_.ScanExtendedFolders)
                                      : ScanRoots(data_.ScanExtendedFolders, HomeFolder());
    data_.ScannedRoots = roots;
    DiscoverBundles(data_, roots);
    // With nothing queued no worker starts and no tick would ever end the scan, so its state is
    // cleared here.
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
    // A new cache for each scan, so launch agents read for an earlier scan are not reused.
    env.agentCache = std::make_shared<LaunchAgentCache>();
    env.scanComponents = true;  // for the details window's Components tab
    StartWorkers(ctx_.data, env);
    scanTimer_.Start(200);
}

void MainWindow::ProgressTick() {
    RecordList shown;
    const FilterView filter = view_.CurrentFilter;
    // The filtered rows are built inside the callback, while TakeProgress has the results at hand,
    // and go into a local list. ShownResults is replaced only afterwards, and only if there were
    // new records.
    const ProgressSnapshot snap = TakeProgress(data_, [&](const RecordList& results) {
        shown = BuildShownResults(results, filter, LocalNow());
    });
    if (snap.newRecords) {
        data_.ShownResults = std::move(shown);
        ShowFromList(data_.ShownResults);
    }
    if (snap.found > 0) {
        progressBar_->SetValue(static_cast<int>(ProgressPercent(snap.scanned, snap.found)));
        // Replaces the list title that ShowFromList may have set a moment ago in this same tick.
        SetTitleText("Pivra" + texts_[14]);
        SetStatus(texts_[16] + std::to_string(snap.scanned) + " Apps");
        ctx_.desktop->SetBadge(std::to_string(snap.scanned));
        EnableControls({extendedBox_, launchAgentsBox_}, false);
    }
    // Tested last, so the records that came with the final snapshot are already on screen when the
    // scan completes.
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
    // Bundles dropped on the way leave the count short of 100; the finished scan is whole.
    progressBar_->SetValue(100);
    ctx_.desktop->PlaySystemSound(22);
    SetTitleText("Pivra" + texts_[38] + std::to_string(data_.ScanResults.size()) + texts_[39]);
    SetStatus(texts_[15]);
    // Works on ScanResults, so the rows have to be rebuilt by PopulateList after it.
    SortAfterScan(view_, data_.ScanResults);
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
    // A negative row means nothing is selected. The row is checked against both the list and the
    // data, since it indexes ShownResults directly below.
    if (row < 0 || static_cast<std::size_t>(row) >= appList_->RowCount() ||
        static_cast<std::size_t>(row) >= data_.ShownResults.size()) {
        return;
    }
    // A copy, because the callback below changes the records in ShownResults while the details
    // window is open.
    const AppRecord record = data_.ShownResults[static_cast<std::size_t>(row)];
    const DetailsText details =
        BuildDetailsText(record, texts_, GermanInUse(), data_.ScanLaunchAgents.load());
    std::initializer_list<wxWindow*> blocked = {helpButton_, scanButton_, appList_, summaryButton_,
                                                exportButton_};
    EnableControls(blocked, false);
    SetSearchEnabled(false);
    // A verdict already learned for this path is passed along; null tells the window there is
    // none.
    const auto known = knownVerdicts_.find(record.Facts.FullPath);
    ShowDetailsWindow(this, details, texts_[62], texts_[76], record.Facts.FullPath, GermanInUse(),
                      known != knownVerdicts_.end() ? &known->second : nullptr,
                      [this, path = record.Facts.FullPath](const SignatureVerdict& verdict) {
                          LearnVerdicts({{path, verdict}});
                          UpdateAddedColumns();
                          appList_->Refresh();
                      });
    EnableControls(blocked, true);
    SetSearchEnabled(true);
}

void MainWindow::ShowSummary() {
    std::initializer_list<wxWindow*> blocked = {helpButton_, scanButton_, appList_, summaryButton_,
                                                exportButton_};
    EnableControls(blocked, false);
    // The flag is passed because a check stopped part-way leaves some apps without a verdict.
    ShowSummaryWindow(this, data_, *ctx_.dialogs, texts_, signatureCheckStopped_);
    EnableControls(blocked, true);
    SetSearchEnabled(true);
}

void MainWindow::EndFromOutside() {
    // A second request while the ending runs is ignored, so the tick count and its time limit
    // don't start over.
    if (endingTimer_.IsRunning()) return;
    // No new question may open now; the open ones close one by one, each after the loop of
    // the one inside it has ended, and the window goes only when none is left.
    RefuseNewModals();
    endingTicks_ = 0;
    endingTimer_.Start(kEndingStepMs);
    // The first step runs at once instead of after the timer's first interval.
    ContinueEnding();
}

// Closes at most one modal window per call and leaves the rest to later ticks, so each modal loop
// can unwind before the next is closed.
void MainWindow::ContinueEnding() {
    if (CloseInnermostModal()) {
        // With steps of 20 ms and a limit of 3000 ms, the 150th step that still finds a modal
        // window ends the process.
        if (++endingTicks_ * kEndingStepMs >= kEndingLimitMs && ctx_.endProcess) {
            // A window that does not close must not keep the process from ending.
            ctx_.endProcess(true);
        }
        return;
    }
    endingTimer_.Stop();
    QuitSequence(false);
}

void MainWindow::QuitSequence(bool askForSupport) {
    // The support prompt below can let another quit request in, which must not run the sequence
    // twice.
    if (quitting_) return;
    quitting_ = true;
    // Saved before the prompt and before the process ends, while the list still holds its widths.
    SaveListSettings();
    if (askForSupport) ShowSupportPrompt(*ctx_.dialogs, *ctx_.desktop, texts_, ctx_.urls);
    scanTimer_.Stop();
    checkTimer_.Stop();
    batch_.reset();
    DropUpdateCheck();
    // Read after scanTimer_ has stopped. Only a tick completes a scan, so the flag can still be
    // set when the last worker has just ended; the icon cache is then left alone as well.
    const bool workersRunning = data_.ScanInProgress;
    if (!workersRunning) {
        // Workers may still fill the icon cache during a scan; then the process ends without
        // freeing it.
        std::lock_guard lock(data_.ResultsMutex);
        data_.IconCache.clear();
    }
    // From here on searchField() returns null, so later calls that focus, enable or search do
    // nothing. The control itself still belongs to the window.
    if (auto it = nativeControls_.find("fieldA"); it != nativeControls_.end()) {
        it->second.view = nullptr;
        it->second.handler = nullptr;
        nativeControls_.erase(it);
    }
    // Comes last, since nothing after it can be relied on to run.
    if (ctx_.endProcess) ctx_.endProcess(workersRunning);
}

}  // namespace pivra
