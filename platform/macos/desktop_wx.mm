#import <AppKit/AppKit.h>
#import <AudioToolbox/AudioToolbox.h>
#include <dispatch/dispatch.h>

#include "platform/desktop_wx.h"

namespace pivra {

namespace {

NSString* Ns(const std::string& s) { return [NSString stringWithUTF8String:s.c_str()]; }

class MacDesktop final : public Desktop {
public:
    void OpenUrl(const std::string& url) override {
        @autoreleasepool {
            NSURL* u = [NSURL URLWithString:Ns(url)];
            if (u != nil && u.scheme != nil) [[NSWorkspace sharedWorkspace] openURL:u];
        }
    }

    void LaunchApp(const std::string& bundlePath) override {
        @autoreleasepool {
            NSURL* u = [NSURL fileURLWithPath:Ns(bundlePath) isDirectory:YES];
            if (u != nil) [[NSWorkspace sharedWorkspace] openURL:u];
        }
    }

    void RevealInFileManager(const std::string& path) override {
        @autoreleasepool {
            NSURL* u = [NSURL fileURLWithPath:Ns(path) isDirectory:NO];
            if (u != nil) [[NSWorkspace sharedWorkspace] activateFileViewerSelectingURLs:@[ u ]];
        }
    }

    bool MoveToTrash(const std::string& path, std::string* error) override {
        @autoreleasepool {
            NSURL* u = [NSURL fileURLWithPath:Ns(path) isDirectory:YES];
            if (u == nil) return false;
            // Wait for the outcome, keeping the main run loop turning for the completion.
            __block bool done = false;
            __block bool moved = false;
            __block std::string reason;
            [[NSWorkspace sharedWorkspace]
                  recycleURLs:@[ u ]
            completionHandler:^(NSDictionary<NSURL*, NSURL*>* newURLs, NSError* err) {
              moved = err == nil && newURLs.count == 1;
              if (err != nil) reason = [[err localizedDescription] UTF8String];
              done = true;
            }];
            while (!done) {
                [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode
                                         beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.05]];
            }
            if (!moved && error != nullptr) *error = reason;
            return moved;
        }
    }

    void PlaySystemSound(int id) override { AudioServicesPlaySystemSound(id); }

    void SetBadge(const std::string& label) override {
        @autoreleasepool {
            [[NSApp dockTile] setBadgeLabel:label.empty() ? nil : Ns(label)];
        }
    }

    void ActivateApp() override {
        [[NSRunningApplication currentApplication]
            activateWithOptions:(NSApplicationActivateAllWindows |
                                 NSApplicationActivateIgnoringOtherApps)];
    }
};

}  // namespace

std::unique_ptr<Desktop> MakeSystemDesktop() { return std::make_unique<MacDesktop>(); }

}  // namespace pivra
