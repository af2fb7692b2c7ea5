#import <AppKit/AppKit.h>
#include <wx/toplevel.h>

#include "platform/window_wx.h"

namespace pivra {

void SetImmovable(wxTopLevelWindow& window) {
    // The toolkit's handle of a top-level window is its content view.
    NSView* view = (NSView*)window.GetHandle();
    NSWindow* native = view != nil ? [view window] : nil;
    [native setMovable:NO];
    [native setMovableByWindowBackground:NO];
}

}  // namespace pivra
