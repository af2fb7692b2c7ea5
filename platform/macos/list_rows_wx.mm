#import <AppKit/AppKit.h>
#include <wx/dataview.h>

#include "platform/list_rows_wx.h"

namespace pivra {

void SetUniformRowHeight(wxDataViewCtrl& list, int height) { list.SetRowHeight(height); }

void TurnOffHorizontalScrolling(wxDataViewCtrl& list) {
    // The control's native view is the NSScrollView around its NSTableView.
    id view = (id)list.GetHandle();
    if ([view isKindOfClass:[NSScrollView class]]) {
        [(NSScrollView*)view setHasHorizontalScroller:NO];
    }
}

// NSTableView's usesAlternatingRowBackgroundColors, which wxDV_ROW_LINES turns on.
bool ToolkitDrawsAlternateRows() { return true; }

}  // namespace pivra
