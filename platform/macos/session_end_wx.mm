#import <Foundation/Foundation.h>
#include <CoreServices/CoreServices.h>
#include <wx/app.h>

#include <memory>

#include "platform/session_end_wx.h"

namespace pivra {

namespace {

// The reason a quit Apple event names: an attribute as the system sends it, or a parameter as
// some senders put it; an enumerated value or a type code. 0 when it names none.
OSType QuitReason(NSAppleEventDescriptor* event) {
    NSAppleEventDescriptor* reason = [event attributeDescriptorForKeyword:kAEQuitReason];
    if (reason == nil) reason = [event paramDescriptorForKeyword:kAEQuitReason];
    if (reason == nil) return 0;
    return [reason descriptorType] == typeEnumerated ? [reason enumCodeValue]
                                                     : [reason typeCodeValue];
}

// Whether the Apple event being handled is the system's quit request for a log-out, restart or
// shut-down, which names its reason ("quit all" too: the system asks every app to quit); the
// Dock's Quit names none.
bool SessionIsEnding() {
    NSAppleEventDescriptor* event =
        [[NSAppleEventManager sharedAppleEventManager] currentAppleEvent];
    if (event == nil || [event eventClass] != kCoreEventClass ||
        [event eventID] != kAEQuitApplication) {
        return false;
    }
    switch (QuitReason(event)) {
        case kAELogOut:
        case kAEReallyLogOut:
        case kAEShowRestartDialog:
        case kAERestart:
        case kAEShowShutdownDialog:
        case kAEShutDown:
        case kAEQuitAll:
            return true;
        default: return false;
    }
}

}  // namespace

// wx asks the end-of-session question for every quit request from outside (the quit Apple event,
// -[NSApp terminate:]); a veto there becomes NSTerminateCancel and cancels the user's log-out.
// So the end of the session runs `onEnd` at once, before the answer, and never vetoes. Other
// requests (the Dock's Quit) go on to the toolkit, which closes the main window like the close
// button.
void FollowDesktopSession(std::function<void()> onEnd) {
    auto ended = std::make_shared<bool>(false);
    wxTheApp->Bind(wxEVT_QUERY_END_SESSION, [onEnd, ended](wxCloseEvent& e) {
        if (!SessionIsEnding()) {
            e.Skip();
            return;
        }
        if (!*ended) {
            *ended = true;
            onEnd();
        }
    });
    // After the answer the toolkit closes the top window once more; the session's end has
    // already been handled then.
    wxTheApp->Bind(wxEVT_END_SESSION, [ended](wxCloseEvent& e) {
        if (!*ended) e.Skip();
    });
}

// The system takes the answer from the end-of-session question itself.
void ConfirmSessionEnd() {}

}  // namespace pivra
