#include "platform/modal_wx.h"

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <vector>

#include "platform/native_modal_wx.h"

namespace pivra {

namespace {

class ModalTracker final : public wxModalDialogHook {
  public:
    std::vector<wxDialog*> open;  // innermost last
    bool refusing = false;
    wxMenu* popup = nullptr;
    // Asked to close already: asking a loop to end twice could end the one around it.
    const void* asked = nullptr;

  protected:
    int Enter(wxDialog* dialog) override {
        if (refusing) return wxID_CANCEL;
        open.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
    }
};

ModalTracker* gTracker = nullptr;

}  // namespace

void TrackModalWindows() {
    if (gTracker != nullptr) return;
    gTracker = new ModalTracker;  // lives as long as the process
    gTracker->Register();
}

void RefuseNewModals() {
    if (gTracker != nullptr) gTracker->refusing = true;
}

void SetOpenPopupMenu(wxMenu* menu) {
    if (gTracker != nullptr) gTracker->popup = menu;
}

bool CloseInnermostModal() {
    // Dialogs the toolkit runs itself (message boxes, the print dialog) turn their own loop,
    // inside any of ours; they go first.
    if (CloseForeignModalDialog()) return true;
    if (gTracker == nullptr) return false;
    if (gTracker->popup != nullptr) {
        if (gTracker->asked != gTracker->popup) DismissPopupMenu(*gTracker->popup);
        gTracker->asked = gTracker->popup;
        return true;
    }
    if (gTracker->open.empty()) return false;
    wxDialog* innermost = gTracker->open.back();
    if (gTracker->asked == innermost) return true;  // still on its way out
    gTracker->asked = innermost;
    if (innermost->IsModal()) {
        innermost->EndModal(wxID_CANCEL);
    } else {
        CloseNativeDialog(*innermost);
    }
    return true;
}

}  // namespace pivra
