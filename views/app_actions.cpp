/*
 * Carries out the context-menu commands on one app: launching it, showing it in the file manager
 * and moving it to the Trash. Each command turns a row into a record through ShownRecord, does
 * nothing when there is none, then calls the desktop and reports a failure through the dialogs.
 * Only the trash command changes the results: it deletes the record from data_.ScanResults and
 * leaves it to the populateList_ callback to bring the shown list up to date.
 */
#include "views/app_actions.h"

#include <mutex>
#include <string>
#include <utility>

#include "text/more_text.h"
#include "text/utf16.h"

namespace pivra {

bool TrashRefused(const AppFacts& f) {
    return f.IsFromMacAppStore != 0 || LowerText(f.Vendor) == "apple, inc.";
}

AppActions::AppActions(ScanData& data, ViewState& state, Dialogs& dialogs, Desktop& desktop,
                       const UiText& texts, std::function<void()> populateList)
    : data_(data),
      state_(state),
      dialogs_(dialogs),
      desktop_(desktop),
      texts_(texts),
      populateList_(std::move(populateList)) {}

// The pointer goes into data_.ShownResults, so it holds only until that list changes. With two
// rows shown, 0 and 1 give a record, -1 and 2 give null.
const AppRecord* AppActions::ShownRecord(int64_t row) const {
    if (row < 0 || static_cast<uint64_t>(row) >= data_.ShownResults.size()) return nullptr;
    return &data_.ShownResults[static_cast<std::size_t>(row)];
}

void AppActions::LaunchApp() {
    const AppRecord* r = ShownRecord(state_.PopupRow);
    if (r == nullptr) return;
    // Stored before the path check, so ActionRecord() also names an app whose empty path stops the
    // launch.
    actionRecord_ = r->Facts;
    if (actionRecord_.FullPath.empty()) return;
    std::string reason;
    if (!desktop_.LaunchApp(actionRecord_.FullPath, &reason)) {
        ReportDesktopFailure(MoreText::kLaunchFailed, reason);
    }
}

void AppActions::ShowInFinder(int64_t selectedRow) {
    const AppRecord* r = ShownRecord(selectedRow);
    if (r == nullptr || r->Facts.FullPath.empty()) return;
    std::string reason;
    if (!desktop_.RevealInFileManager(r->Facts.FullPath, &reason)) {
        ReportDesktopFailure(MoreText::kRevealFailed, reason);
    }
}

void AppActions::ReportDesktopFailure(MoreText what, const std::string& reason) {
    // A desktop without a handler for folders (no file manager) would otherwise do nothing,
    // with nothing said.
    dialogs_.ShowMessage(MessageStyle::Error, texts_[86],
                         MoreTextFor(what, texts_.german()) + reason + "\n");
}

void AppActions::MoveAppToTrash() {
    const AppRecord* r = ShownRecord(state_.PopupRow);
    if (r == nullptr) return;
    actionRecord_ = r->Facts;
    const AppFacts& f = actionRecord_;

    if (TrashRefused(f)) {
        dialogs_.ShowMessage(MessageStyle::Error, texts_[86], texts_[87]);
        return;
    }
    if (!dialogs_.AskYesNo(MessageStyle::Caution, texts_[90],
                           texts_[91] + f.DisplayName + "' to the Trash?\n")) {
        return;
    }
    const std::string path = f.FullPath;
    // Only a move that really happened is reported and removed from the results.
    std::string error;
    if (path.empty() || !desktop_.MoveToTrash(path, &error)) {
        dialogs_.ShowMessage(MessageStyle::Error, texts_[86], texts_[88] + "\n");
        return;
    }
    desktop_.PlaySystemSound(16);
    desktop_.PlaySystemSound(16);
    dialogs_.ShowMessage(MessageStyle::Plain, texts_[92], f.DisplayName + texts_[89] + "\n");
    {
        // The record is looked up by exact path, since a shown row's number need not be its place
        // in ScanResults. The lock ends with this block, before populateList_ runs.
        std::lock_guard lock(data_.ResultsMutex);
        RecordList& results = data_.ScanResults;
        for (auto it = results.begin(); it != results.end(); ++it) {
            if (it->Facts.FullPath == path) {
                // erase invalidates the iterator, so the walk has to stop here.
                results.erase(it);
                break;
            }
        }
    }
    if (populateList_) populateList_();
}

}  // namespace pivra
