#import <AppKit/AppKit.h>
#include <wx/dataview.h>
#include <wx/mousestate.h>

#include "platform/list_rows_wx.h"

// What the toolkit's icon-and-text cell answers to (its class is private to the toolkit).
@protocol PivraImageSizedCell
- (void)setImageSize:(NSSize)size;
@end

namespace pivra {

namespace {

// The list's table: the control's native view is the scroll view around it.
NSTableView* TableOf(wxDataViewCtrl& list) {
    NSView* view = (NSView*)list.GetHandle();
    if ([view isKindOfClass:[NSScrollView class]]) view = [(NSScrollView*)view documentView];
    return [view isKindOfClass:[NSTableView class]] ? (NSTableView*)view : nil;
}

}  // namespace

void SetUniformRowHeight(wxDataViewCtrl& list, int height) {
    list.SetRowHeight(height);
    // The toolkit's icon-and-text cell draws its image 16 points square whatever the image's
    // size; the list's icons are 24 points. The cell class is the toolkit's own, so it is
    // asked by what it answers to rather than by name.
    NSTableView* table = TableOf(list);
    if (table == nil) return;
    for (NSTableColumn* column in [table tableColumns]) {
        id cell = [column dataCell];
        if ([cell respondsToSelector:@selector(setImageSize:)]) {
            [(id<PivraImageSizedCell>)cell setImageSize:NSMakeSize(24, 24)];
        }
    }
}

void TurnOffHorizontalScrolling(wxDataViewCtrl& list) { SetHorizontalScrolling(list, false); }

void SetHorizontalScrolling(wxDataViewCtrl& list, bool on) {
    // The control's native view is the NSScrollView around its NSTableView.
    id view = (id)list.GetHandle();
    if ([view isKindOfClass:[NSScrollView class]]) {
        [(NSScrollView*)view setHasHorizontalScroller:on ? YES : NO];
    }
}

// NSTableView's usesAlternatingRowBackgroundColors, which wxDV_ROW_LINES turns on.
bool ToolkitDrawsAlternateRows() { return true; }

bool IsContextClick(const wxMouseState& state) {
    return state.RawControlDown();  // ControlDown() is the Command key here
}

}  // namespace pivra
