#import <AppKit/AppKit.h>
#include <wx/dialog.h>
#include <wx/menu.h>

#include "platform/native_modal_wx.h"

namespace pivra {

// Every modal the program opens goes through a dialog object: none to find here.
bool CloseForeignModalDialog() { return false; }

// Message boxes run -[NSAlert runModal]; aborting the application's modal session ends it.
void CloseNativeDialog(wxDialog&) { [NSApp abortModal]; }

void DismissPopupMenu(wxMenu& menu) {
    NSMenu* native = menu.GetHMenu();
    if (native != nil) [native cancelTracking];
}

}  // namespace pivra
