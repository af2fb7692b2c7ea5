#include "platform/activity.h"

#import <Foundation/Foundation.h>

namespace pivra {

KeepWorking::KeepWorking(const std::string& reason) {
    @autoreleasepool {
        NSString* text = [NSString stringWithUTF8String:reason.c_str()];
        // User-initiated: no App Nap and no idle system sleep until it ends; the display may
        // still sleep.
        id<NSObject> activity =
            [[NSProcessInfo processInfo] beginActivityWithOptions:NSActivityUserInitiated
                                                           reason:text != nil ? text : @"Pivra"];
        token_ = (void*)[activity retain];
    }
}

KeepWorking::~KeepWorking() {
    if (token_ == nullptr) return;
    @autoreleasepool {
        id<NSObject> activity = (id<NSObject>)token_;
        [[NSProcessInfo processInfo] endActivity:activity];
        [activity release];
    }
}

}  // namespace pivra
