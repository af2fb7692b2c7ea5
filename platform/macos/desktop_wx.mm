#import <AppKit/AppKit.h>
#import <AudioToolbox/AudioToolbox.h>
#include <dispatch/dispatch.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/desktop_wx.h"
#include "platform/macos/system_sounds.h"

namespace pivra {

namespace {

// Files under MRC (the build does not turn on ARC): objects made here with alloc, copy or
// create are released here.

// nil for text that is not UTF-8.
NSString* Ns(const std::string& s) { return [NSString stringWithUTF8String:s.c_str()]; }

// A file URL from the path's bytes as the file system names them; paths that are not UTF-8
// (a folder name is any bytes) still work and never give a nil path, which would throw.
NSURL* FileUrl(const std::string& path, bool folder) {
    if (path.empty()) return nil;
    return [NSURL fileURLWithFileSystemRepresentation:path.c_str()
                                          isDirectory:(folder ? YES : NO)
                                        relativeToURL:nil];
}

std::string Utf8(NSString* s) {
    const char* p = s != nil ? [s UTF8String] : nullptr;
    return p != nullptr ? std::string(p) : std::string();
}

// A move that has not finished by then counts as failed; moving a large bundle across volumes
// is a copy, hence the generous limit.
constexpr int64_t kTrashTimeoutSeconds = 30;

// The program's sound numbers, as the old AudioToolbox ids, and the system sounds that stand for
// them: the scan's end and a move to the Trash.
const char* SoundName(int id) {
    switch (id) {
        case 22: return "Glass";
        case 16: return "Pop";
        default: return nullptr;
    }
}

std::string SoundFile(const char* name) {
    return std::string("/System/Library/Sounds/") + name + ".aiff";
}

// A named sound of /System/Library/Sounds through the system-sound service: it plays on the
// output and at the volume the user chose for sound effects, keeps no player alive here and
// plays overlapping calls both. Each sound is registered once and kept for the program's life;
// where its file is missing, NSSound looks the name up among the other sound folders.
void PlayNamedSound(const char* name) {
    static std::map<std::string, SystemSoundID> registered;
    auto it = registered.find(name);
    if (it == registered.end()) {
        SystemSoundID sound = 0;
        const std::string file = SoundFile(name);
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(file.c_str()),
            static_cast<CFIndex>(file.size()), false);
        const bool made = url != nullptr &&
                          AudioServicesCreateSystemSoundID(url, &sound) == kAudioServicesNoError;
        if (url != nullptr) CFRelease(url);
        if (!made) {
            @autoreleasepool {
                [[NSSound soundNamed:Ns(name)] play];
            }
            return;
        }
        it = registered.emplace(name, sound).first;
    }
    AudioServicesPlaySystemSound(it->second);
}

dispatch_queue_t TrashQueue() {
    static dispatch_queue_t queue = dispatch_queue_create("app.pivra.trash", DISPATCH_QUEUE_SERIAL);
    return queue;
}

class MacDesktop final : public Desktop {
public:
    void OpenUrl(const std::string& url) override {
        @autoreleasepool {
            NSString* text = Ns(url);
            NSURL* u = text != nil ? [NSURL URLWithString:text] : nil;
            if (u != nil && u.scheme != nil) [[NSWorkspace sharedWorkspace] openURL:u];
        }
    }

    // The workspace answers for itself on macOS (the Finder is always there): no message.
    bool LaunchApp(const std::string& bundlePath, std::string*) override {
        @autoreleasepool {
            NSURL* u = FileUrl(bundlePath, true);
            if (u != nil) [[NSWorkspace sharedWorkspace] openURL:u];
        }
        return true;
    }

    bool RevealInFileManager(const std::string& path, std::string*) override {
        @autoreleasepool {
            NSURL* u = FileUrl(path, false);
            if (u != nil) [[NSWorkspace sharedWorkspace] activateFileViewerSelectingURLs:@[ u ]];
        }
        return true;
    }

    bool MoveToTrash(const std::string& path, std::string* error) override {
        @autoreleasepool {
            NSURL* u = FileUrl(path, true);
            if (u == nil) return false;
            // The workspace answers on the queue it was called from, so it is called from a
            // private serial queue and this thread waits, without turning the main run loop
            // (which would run the toolkit's handlers re-entrantly inside a menu handler).
            // State the answer writes is shared, so a late answer after a timeout is harmless.
            struct Outcome {
                bool moved = false;
                std::string reason;
            };
            auto outcome = std::make_shared<Outcome>();
            dispatch_semaphore_t done = dispatch_semaphore_create(0);
            dispatch_async(TrashQueue(), ^{
              [[NSWorkspace sharedWorkspace]
                        recycleURLs:@[ u ]
                  completionHandler:^(NSDictionary<NSURL*, NSURL*>* newURLs, NSError* err) {
                    outcome->moved = err == nil && newURLs.count == 1;
                    if (err != nil) outcome->reason = Utf8([err localizedDescription]);
                    dispatch_semaphore_signal(done);
                  }];
            });
            const dispatch_time_t deadline =
                dispatch_time(DISPATCH_TIME_NOW, kTrashTimeoutSeconds * NSEC_PER_SEC);
            const bool answered = dispatch_semaphore_wait(done, deadline) == 0;
            dispatch_release(done);  // the block keeps its own reference for a late answer
            if (!answered) {
                if (error != nullptr) *error = "The Trash did not answer in time.";
                return false;
            }
            if (!outcome->moved && error != nullptr) *error = outcome->reason;
            return outcome->moved;
        }
    }

    void PlaySystemSound(int id) override {
        if (const char* name = SoundName(id)) PlayNamedSound(name);
    }

    void SetBadge(const std::string& label) override {
        @autoreleasepool {
            [[NSApp dockTile] setBadgeLabel:label.empty() ? nil : Ns(label)];
        }
    }

    void ActivateApp() override {
        // The program only asks while it is in front already (the user just acted in its
        // window), so nothing has to be taken from another app: macOS 14 deprecated that.
#if defined(__MAC_OS_X_VERSION_MAX_ALLOWED) && __MAC_OS_X_VERSION_MAX_ALLOWED >= 140000
        if (@available(macOS 14.0, *)) [NSApp activate];
#endif
        [[NSRunningApplication currentApplication]
            activateWithOptions:NSApplicationActivateAllWindows];
    }
};

}  // namespace

std::string SystemSoundFile(int id) {
    const char* name = SoundName(id);
    return name != nullptr ? SoundFile(name) : std::string();
}

std::unique_ptr<Desktop> MakeSystemDesktop() { return std::make_unique<MacDesktop>(); }

}  // namespace pivra
