#pragma once

class wxMenu;

namespace pivra {

// The modal windows open now (dialogs, message boxes, file and print choosers, a popup menu),
// so that a request from outside the program can close them, innermost first, before the
// windows they belong to are destroyed. Main thread only.

// Starts keeping count of the modal dialogs; call once at start-up.
void TrackModalWindows();

// From now on every modal dialog answers Cancel at once without showing.
void RefuseNewModals();

// Asks the innermost modal window to close as if cancelled. Returns false when none is open.
// The window's own loop ends when the toolkit next turns, not inside this call.
bool CloseInnermostModal();

// The popup menu being shown, so CloseInnermostModal can dismiss it (null when it closes).
void SetOpenPopupMenu(wxMenu* menu);

}  // namespace pivra
