#include "platform/locale.h"

#import <Foundation/Foundation.h>

#include "platform/posix/locale_override.h"

namespace pivra {

namespace {

// UTF8String answers NULL when the string cannot be converted, not only for a nil string.
std::string Utf8(NSString* s) {
    const char* text = s != nil ? [s UTF8String] : nullptr;
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

std::string PreferredLanguage() {
    if (auto forced = detail::PreferredLanguageOverride()) return *forced;
    @autoreleasepool {
        NSArray<NSString*>* languages = [NSLocale preferredLanguages];
        if (languages.count == 0) return {};
        return Utf8(languages[0]);
    }
}

std::string CurrentLocaleIdentifier() {
    if (auto forced = detail::LocaleIdentifierOverride()) return *forced;
    @autoreleasepool {
        return Utf8([[NSLocale currentLocale] localeIdentifier]);
    }
}

int64_t ProcessorCount() {
    const NSUInteger n = [[NSProcessInfo processInfo] processorCount];
    return n > 0 ? static_cast<int64_t>(n) : 1;
}

int64_t OsMajorVersion() {
    return [[NSProcessInfo processInfo] operatingSystemVersion].majorVersion;
}

bool OsVersionGateApplies() { return true; }

std::string HomeFolder() {
    @autoreleasepool {
        std::string home = Utf8(NSHomeDirectory());
        if (home.empty() || home.back() != '/') home += '/';
        return home;
    }
}

}  // namespace pivra
