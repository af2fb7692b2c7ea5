/*
 * Routes each event of the main window to the method or free function that does the work. The kind
 * is chosen first, then the menu, timer or control id, and for the app list also the sub-event.
 * Handlers share the scan data and the view state, so actions that must not run beside a scan are
 * dropped here while one is in progress. Dropped events are not kept for later.
 */
#include <wx/menu.h>

#include "reports/export_routine.h"
#include "shell/about.h"
#include "shell/main_window.h"
#include "views/app_actions.h"
#include "views/app_list_ctrl.h"
#include "views/list_logic.h"
#include "views/sort.h"

namespace pivra {

// The dispatch table: every event of the main window, what it needs and where it goes.
void MainWindow::Dispatch(const UiEvent& e) {
    // Read once on entry, so every guard below judges the state in which the event arrived.
    const bool scanning = data_.ScanInProgress;
    switch (e.kind) {
        case EventKind::Close:
            QuitSequence();
            return;
        case EventKind::Restore:
            Raise();
            SetFocus();
            return;
        case EventKind::Timer:
            // The three timers share one event kind and are told apart by id; any other id does
            // nothing.
            if (e.id == kScanTimer) ProgressTick();
            if (e.id == kCheckTimer) CheckTick();
            if (e.id == kUpdateTimer) UpdateTick();
            return;
        case EventKind::Menu:
            switch (e.id) {
                // Takes the same path as closing the window, and works during a scan too.
                case kAppMenuQuit:
                    QuitSequence();
                    return;
                case kAppMenuAbout:
                    // Handled by a later wait, as a menu event of the window.
                    if (!scanning) {
                        // The event must be on the heap: wxQueueEvent takes ownership and deletes
                        // it once handled. It carries the id of kMenuAbout, whose case shows the
                        // box.
                        wxQueueEvent(this, new wxCommandEvent(wxEVT_MENU, WxMenuId(kMenuAbout)));
                    }
                    return;
                case kMenuAbout:
                    ShowAboutBox(*ctx_.dialogs, *ctx_.desktop, texts_, ctx_.urls);
                    Raise();
                    return;
                case kMenuShowInFinder:
                    actions_->ShowInFinder(appList_->SelectedRow());
                    return;
                case kMenuMoveToTrash:
                    actions_->MoveAppToTrash();
                    return;
                case kMenuLaunchApp:
                    actions_->LaunchApp();
                    return;
                case kMenuExportCsv:
                    // The callback lets the export have the column titles and the rows redrawn. It
                    // captures this, so it must not be called after the window is gone. The JSON
                    // export below gets neither the view state nor a callback.
                    ExportAppListCsv(data_, view_, *ctx_.dialogs, texts_, [this] {
                        RefreshColumnTitles();
                        PopulateList();
                    });
                    return;
                case kMenuExportJson:
                    ExportAppListJson(data_, *ctx_.dialogs, texts_);
                    return;
                case kMenuExportHtml: {
                    HtmlReportFacts facts;
                    // Calling an empty std::function throws, so without scanRoots the report's
                    // roots keep their default. The folders are worked out from the
                    // extended-folders option as it stands now, at export time.
                    if (ctx_.scanRoots) facts.Roots = ctx_.scanRoots(data_.ScanExtendedFolders);
                    facts.PivraVersion = PIVRA_VERSION;
                    facts.changes = changes();
                    // A stopped signature check leaves its verdicts on some apps: the report
                    // says the check stopped. A stopped update check applies nothing.
                    facts.SignatureCheckStopped = signatureCheckStopped_;
                    ExportHtmlReport(data_, view_, *ctx_.dialogs, *ctx_.desktop, texts_, facts,
                                     [this] {
                                         RefreshColumnTitles();
                                         PopulateList();
                                     });
                    return;
                }
                case kMenuCheckSignatures:
                    // The signature check, the update check and the comparison all wait for the
                    // user to ask again if a scan is running.
                    if (!scanning) CheckSignatures();
                    return;
                case kMenuCheckUpdates:
                    if (!scanning) CheckUpdates();
                    return;
                case kMenuCompareWith:
                    if (!scanning) CompareWith();
                    return;
                case kMenuKeepScans:
                    ToggleKeepScans();
                    return;
                case kMenuForgetScans:
                    ForgetScans();
                    return;
                default:
                    // The added columns use a run of ids starting at kMenuColumnFirst, and the
                    // offset is the index of the column. With three columns, offsets 0 to 2 are
                    // accepted and 3 is ignored. The upper bound follows the size of
                    // AddedListColumns(), so the ids after the run must leave room for it to grow.
                    if (e.id >= kMenuColumnFirst &&
                        e.id < kMenuColumnFirst + static_cast<int>(AddedListColumns().size())) {
                        ToggleAddedColumn(static_cast<std::size_t>(e.id - kMenuColumnFirst));
                    }
                    return;  // unknown ids are ignored
            }
        case EventKind::Control:
            switch (e.id) {
                case kScanButton:
                    // A click during a scan is ignored, so a second scan cannot be started from
                    // here on top of the first.
                    if (!scanning) StartScan();
                    return;
                case kHelpButton:
                    OpenGuide(*ctx_.desktop, ctx_.urls);
                    return;
                case kSummaryButton:
                    ShowSummary();
                    return;
                case kFilterCombo:
                    SelectFilter();
                    return;
                case kExportButton:
                    showPopupMenu(*exportPopupMenu_);
                    return;
                case kExtendedFoldersCheckBox:
                    ToggleExtendedFolders();
                    return;
                case kLaunchAgentsCheckBox:
                    ToggleLaunchAgents();
                    return;
                case kAppList:
                    switch (e.sub) {
                        case ControlEvent::DoubleClick:
                            // Details, the app's popup menu and the column chooser stay closed
                            // during a scan, while a click on a column title is still handled.
                            if (!scanning) ShowDetails();
                            return;
                        case ControlEvent::ColumnClick:
                            // The changes' column has no order of its own.
                            if (e.column == appList_->ChangeColumn()) return;
                            // This comes first because it receives the view state and the results;
                            // the titles and rows are then redrawn from what it leaves behind.
                            ColumnClick(view_, data_.ScanResults, e.column);
                            RefreshColumnTitles();
                            PopulateList();
                            return;
                        case ControlEvent::RightClick:
                            if (!scanning) OpenAppPopup();
                            return;
                        case ControlEvent::HeaderRightClick:
                            if (!scanning) OpenColumnChooser();
                            return;
                        // Named although it does nothing, so the event is plainly ignored on
                        // purpose and does not fall into another case.
                        case ControlEvent::Action:
                            return;
                    }
                    return;
                default:
                    return;
            }
    }
}

}  // namespace pivra
