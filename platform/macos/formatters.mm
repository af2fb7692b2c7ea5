#include "platform/formatters.h"

#import <Foundation/Foundation.h>

#include "platform/posix/locale_override.h"

// MRC: the formatters made here with alloc are released here.
namespace pivra {

namespace {

std::optional<std::string> Utf8(NSString* s) {
    const char* p = s != nil ? [s UTF8String] : nullptr;
    if (p == nullptr) return std::nullopt;
    return std::string(p);
}

}  // namespace

std::optional<std::string> SystemByteCountText(int64_t bytes) {
    @autoreleasepool {
        // A new formatter per call: nothing shared between threads, the settings read afresh.
        NSByteCountFormatter* formatter = [[NSByteCountFormatter alloc] init];
        formatter.countStyle = NSByteCountFormatterCountStyleFile;
        std::optional<std::string> text = Utf8([formatter stringFromByteCount:bytes]);
        [formatter release];
        return text;
    }
}

std::optional<std::string> SystemDateText(std::string_view pattern) {
    @autoreleasepool {
        NSString* format = [[[NSString alloc] initWithBytes:pattern.data()
                                                     length:pattern.size()
                                                   encoding:NSUTF8StringEncoding] autorelease];
        if (format == nil) return std::nullopt;
        NSLocale* locale = [NSLocale currentLocale];
        if (auto forced = detail::LocaleIdentifierOverride()) {
            NSString* identifier = [NSString stringWithUTF8String:forced->c_str()];
            if (identifier != nil) locale = [NSLocale localeWithLocaleIdentifier:identifier];
        }
        NSDateFormatter* formatter = [[NSDateFormatter alloc] init];
        formatter.locale = locale;
        formatter.timeZone = [NSTimeZone localTimeZone];
        formatter.dateFormat = format;
        std::optional<std::string> text = Utf8([formatter stringFromDate:[NSDate date]]);
        [formatter release];
        return text;
    }
}

}  // namespace pivra
