#pragma once

class wxDialog;
class wxMenu;

namespace pivra {

// The per-toolkit half of closing modal windows (modal_wx.h).

// Answers Cancel to a visible modal dialog that the toolkit runs in a loop of its own, outside
// the program's dialog objects (the print dialog). Returns false when there is none.
bool CloseForeignModalDialog();

// Ends a dialog whose modal loop the toolkit runs natively (a message box) as if cancelled.
void CloseNativeDialog(wxDialog& dialog);

// Closes a popup menu that is being shown.
void DismissPopupMenu(wxMenu& menu);

}  // namespace pivra
