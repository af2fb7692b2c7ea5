#pragma once

#include <cstdint>
#include <functional>

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "scanner/app_record.h"
#include "scanner/scan_data.h"
#include "text/more_text.h"
#include "text/ui_text.h"
#include "views/view_state.h"

namespace pivra {

// Moving to the Trash is refused for Mac App Store apps and for the publisher "Apple, Inc."
// in any letter case (nothing else: no trimming, no near spellings).
bool TrashRefused(const AppFacts& f);

// The context-menu commands on one app. Rows are turned into records through
// data.ShownResults; a row outside it does nothing.
class AppActions {
  public:
    AppActions(ScanData& data, ViewState& state, Dialogs& dialogs, Desktop& desktop,
               const UiText& texts, std::function<void()> populateList);

    // "Launch App" on state.PopupRow; an error box with the desktop's reason when it fails.
    void LaunchApp();
    // "Show App in Finder" on the row selected now; failure as for LaunchApp.
    void ShowInFinder(int64_t selectedRow);
    // "Move App to the Trash" on state.PopupRow: refusal, confirmation, the move (waited
    // for), then messages, sounds, the record's removal and a rebuilt list only on success.
    void MoveAppToTrash();

    bool TrashRefused(const AppFacts& f) const { return pivra::TrashRefused(f); }

    // The facts the last launch or trash command acted on.
    const AppFacts& ActionRecord() const { return actionRecord_; }

  private:
    // The record shown in `row`, or null when the row is outside the list.
    const AppRecord* ShownRecord(int64_t row) const;
    // An error box: what could not be done, and the desktop's reason.
    void ReportDesktopFailure(MoreText what, const std::string& reason);

    ScanData& data_;
    ViewState& state_;
    Dialogs& dialogs_;
    Desktop& desktop_;
    const UiText& texts_;
    std::function<void()> populateList_;
    AppFacts actionRecord_;
};

}  // namespace pivra
