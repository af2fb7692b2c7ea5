/*
 * Everything shown here derives from one baseline, earlier_. Compare() sets it against the current
 * scan results and fills changes_ (the grouped changes) and listChanges_ (what the list shows for
 * each path), then offers or withdraws the extra filter entry. CompareAndStore() takes the
 * baseline from the store and CompareWith() from a chosen file, while RestoreAfterCheck() compares
 * again with the one already held. The list and text methods read only the derived members, so a
 * new baseline has no effect on them until Compare() has run.
 */
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/stattext.h>

#include <chrono>

#include "platform/control_fit_wx.h"
#include "reports/export_routine.h"
#include "shell/main_window.h"
#include "shell/wx_text.h"
#include "text/isolated_text.h"
#include "views/app_list_ctrl.h"

// The main window's memory of earlier scans: storing each completed scan, comparing with the
// newest stored one (or a file the user picks) and the changes view that shows the result.
namespace pivra {

namespace {

// A stored scan or a chosen file is read whole; far beyond any real Mac's app list, and the
// window must not wait on a pipe.
constexpr BaselineFileLimits kWindowReadLimits{std::size_t{64} << 20, true};

// Milliseconds, for naming a new scan to the store; StoredScan::utcSeconds and a baseline's
// modifiedTime are in seconds.
int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Only the first occurrence is replaced, and a text without the key comes back unchanged.
std::string Replaced(std::string text, std::string_view key, const std::string& value) {
    if (const auto at = text.find(key); at != std::string::npos) text.replace(at, key.size(), value);
    return text;
}

}  // namespace

void MainWindow::CompareAndStore() {
    earlier_.reset();
    // Listed before the new scan is stored, otherwise that scan would be the newest entry and be
    // compared with itself.
    const std::vector<StoredScan> stored = store_.List();
    // The newest stored scan that reads; a damaged one is passed over, never deleted.
    std::string note;
    for (const StoredScan& scan : stored) {
        std::string problem;
        if (auto baseline = ReadBaselineFile(scan.path, problem, kWindowReadLimits)) {
            // RestoreAfterCheck() can rewrite a stored file later, so the listed scan time
            // replaces the one the reader set.
            baseline->modifiedTime = scan.utcSeconds;
            earlier_ = std::move(baseline);
            break;
        }
        // Only the first unreadable scan is reported, though the search goes on. With no slash in
        // the path, rfind gives npos, npos + 1 wraps to 0 and the whole path is shown.
        if (note.empty()) {
            note = ChangeTextFor(ChangeText::kStoredUnreadable, ctx_.german) +
                   VisibleText(scan.path.substr(scan.path.rfind('/') + 1)) + ": " +
                   VisibleText(problem);
        }
    }
    if (store_.StoringOn()) {
        std::string error;
        if (auto path = store_.Store(data_.ScanResults, WindowListOptions(data_), NowMillis(),
                                     error)) {
            storedPath_ = *path;
        } else {
            // Not being stored matters more than an old file passed over.
            note = ChangeTextFor(ChangeText::kNotStored, ctx_.german) + error;
        }
    }
    // Called even without a baseline, because that branch clears the previous result and withdraws
    // the view.
    Compare();
    if (!note.empty()) SetStatus(note);
}

// Writes the current results over the file this window stored, rather than adding a second scan,
// then refreshes the comparison without rereading the baseline. An empty storedPath_ means there
// is no file to update.
void MainWindow::RestoreAfterCheck() {
    if (!storedPath_.empty() && store_.StoringOn()) {
        std::string error;
        if (!store_.Replace(storedPath_, data_.ScanResults, WindowListOptions(data_), error)) {
            SetStatus(ChangeTextFor(ChangeText::kNotStored, ctx_.german) + error);
        }
    }
    if (earlier_) Compare();
}

void MainWindow::Compare() {
    if (!earlier_) {
        changes_.reset();
        listChanges_.clear();
        OfferChangesView(false);
        return;
    }
    const bool agents = data_.ScanLaunchAgents.load();
    const AppListOptions now = WindowListOptions(data_);
    // Both sides are filled by position: records, launch agents, components, signature check,
    // update status. The order must stay the same in each.
    const ScanComparison comparison = CompareScans(
        {earlier_->records, earlier_->hasLaunchAgent, earlier_->hasComponents,
         earlier_->hasSignatureCheck, earlier_->hasUpdateStatus},
        {data_.ScanResults, agents, now.components, now.signatureCheck, now.updates});
    changes_ = GroupChanges(comparison.changes, earlier_->records, earlier_->modifiedTime,
                            ctx_.german);
    // The list control is given this map's address in ShowChangesColumn(), so the map is refilled
    // in place.
    listChanges_.clear();
    for (const auto& [path, row] : changes_->rows) {
        listChanges_.emplace(path, ListChange{row.words, row.removed, row.security});
    }
    OfferChangesView(true);
}

// Keeps the changes entry last in the drop-down, since selecting, recognising and deleting it all
// go by that position. Calling it again with the same value does nothing, so the entry is never
// added twice.
void MainWindow::OfferChangesView(bool offer) {
    if (offer == changesViewOffered_) return;
    if (offer) {
        filterCombo_->Append(Wx(ChangeTextFor(ChangeText::kViewTitle, ctx_.german)));
        if (ControlsGrowToFitText()) FitToText();
    } else {
        // The selection moves to the first entry before the last is deleted. The flag is still
        // true at this point, which ChangesEntrySelected() needs in order to recognise the entry.
        if (ChangesEntrySelected() || view_.CurrentFilter == FilterView::Changes) {
            filterCombo_->SetSelection(0);
            view_.CurrentFilter = FilterView::All;
        }
        filterCombo_->Delete(filterCombo_->GetCount() - 1);
    }
    changesViewOffered_ = offer;
}

bool MainWindow::ChangesEntrySelected() const {
    // No selection is -1 and is ruled out before the cast. With 18 entries the changes entry has
    // index 17, and 17 + 1 == 18; when the view is not offered, the last entry is an ordinary
    // filter.
    const int selected = filterCombo_->GetSelection();
    return changesViewOffered_ && selected >= 0 &&
           static_cast<unsigned>(selected) + 1 == filterCombo_->GetCount();
}

void MainWindow::ShowChangesColumn() {
    const bool shown = view_.CurrentFilter == FilterView::Changes && changes_;
    appList_->ShowChanges(shown ? &listChanges_ : nullptr,
                          ChangeTextFor(ChangeText::kColumnTitle, ctx_.german));
}

bool MainWindow::IsRemovedRow(int64_t row) const {
    // The negative test comes first, as a cast of -1 to size_t would give a huge index.
    if (row < 0 || static_cast<std::size_t>(row) >= data_.ShownResults.size()) return false;
    const auto change = listChanges_.find(data_.ShownResults[static_cast<std::size_t>(row)].Facts.FullPath);
    return change != listChanges_.end() && change->second.removed;
}

// Gives an empty string when there is no comparison or this path has no changes; otherwise the
// text starts with its own line breaks.
std::string MainWindow::ChangeDetails(const AppRecord& record) const {
    if (!changes_) return {};
    const auto row = changes_->rows.find(record.Facts.FullPath);
    if (row == changes_->rows.end()) return {};
    std::string text = "\n\r\n\r";
    text += ChangeTextFor(ChangeText::kDetailsHeading, ctx_.german) +
            ChangesSinceText(changes_->sinceTime) + ":";
    for (const ScanChange& c : row->second.changes) {
        text += "\n\r\u2022 " + ChangeWords(c, ctx_.german);
    }
    if (row->second.removed) {
        text += "\n\r";
        text += ChangeTextFor(ChangeText::kRemovedNote, ctx_.german);
    }
    return text;
}

std::string MainWindow::ChangesSummary() const {
    if (!changes_) return {};
    std::string text;
    for (const std::string& line : ChangeSummaryLines(*changes_, ctx_.german)) {
        // The first line gets a different break from the rest: lines A and B give "\n\rA\nB", and
        // no lines give an empty string.
        text += text.empty() ? "\n\r" : "\n";
        text += line;
    }
    return text;
}

void MainWindow::CompareWith() {
    const std::string path =
        ctx_.dialogs->ChooseOpenFile(ChangeTextFor(ChangeText::kCompareTitle, ctx_.german),
                                     store_.scansFolder(), "JSON (*.json)|*.json|*|*");
    if (path.empty()) return;
    std::string problem;
    auto baseline = ReadBaselineFile(path, problem, kWindowReadLimits);
    if (!baseline) {
        // Nothing changes: the list and the comparison in force stay as they were.
        ctx_.dialogs->ShowMessage(MessageStyle::Caution,
                                  ChangeTextFor(ChangeText::kCannotCompare, ctx_.german),
                                  std::string(ChangeTextFor(ChangeText::kNotAnAppList, ctx_.german)) +
                                      "\n\n" + VisibleText(path) + ": " + VisibleText(problem));
        return;
    }
    // A stored scan's time is in its name; any other file's is its modification time.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (const auto when = StoredScanTime(name)) baseline->modifiedTime = *when;
    // Another root is considered only when the two scans share no path at all. A "no" leaves the
    // paths as read and the comparison still goes ahead; a "yes" changes only the records in
    // memory, not the file.
    if (!AnyPathInCommon(baseline->records, data_.ScanResults)) {
        if (const auto roots = GuessRootMapping(baseline->records, data_.ScanResults)) {
            const std::string question =
                Replaced(Replaced(ChangeTextFor(ChangeText::kRootsQuestion, ctx_.german), "{old}",
                                  VisibleText(roots->first)),
                         "{new}", VisibleText(roots->second));
            if (ctx_.dialogs->AskYesNo(MessageStyle::Note,
                                       ChangeTextFor(ChangeText::kRootsTitle, ctx_.german),
                                       question)) {
                MapRecordRoots(baseline->records, {*roots});
            }
        }
    }
    // With a baseline set, Compare() always fills changes_ and puts the changes entry last, which
    // the selection and the status text below rely on.
    earlier_ = std::move(baseline);
    Compare();
    view_.CurrentFilter = FilterView::Changes;
    // Setting a wxChoice's selection from code sends no event, so the filter is set and the list
    // refilled by hand.
    filterCombo_->SetSelection(static_cast<int>(filterCombo_->GetCount()) - 1);
    PopulateList();
    SetStatus(changes_->changes.empty()
                  ? std::string(ChangeTextFor(ChangeText::kNoChanges, ctx_.german))
                  : ChangeTextFor(ChangeText::kChangesFound, ctx_.german) +
                        std::to_string(changes_->changes.size()));
}

void MainWindow::ToggleKeepScans() {
    const bool on = !store_.StoringOn();
    std::string error;
    if (!store_.SetStoringOn(on, error)) {
        SetStatus(ChangeTextFor(ChangeText::kNotStored, ctx_.german) + error);
    }
    // The tick is read back from the store, so after a failed switch it shows the setting still in
    // force.
    if (appsMenu_ != nullptr) appsMenu_->Check(WxMenuId(kMenuKeepScans), store_.StoringOn());
}

void MainWindow::ForgetScans() {
    if (!ctx_.dialogs->AskYesNo(MessageStyle::Caution,
                                ChangeTextFor(ChangeText::kForgetQuestion, ctx_.german),
                                ChangeTextFor(ChangeText::kForgetDetail, ctx_.german))) {
        return;
    }
    store_.Forget();
    // Without this, a later RestoreAfterCheck() would try to write to the forgotten scan's path.
    // The baseline in memory stays, so the current comparison remains visible.
    storedPath_.clear();
    SetStatus(ChangeTextFor(ChangeText::kForgotten, ctx_.german));
}

}  // namespace pivra
