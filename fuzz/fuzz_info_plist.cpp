// Info.plist bytes (XML or binary) through the checks, libplist and every reading the probe
// makes of the info dictionary.
#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "scanner/bundle_facts.h"
#include "scanner/info_plist.h"
#include "scanner/property_list.h"
#include "scanner/publisher.h"
#include "text/ui_text.h"
#include "text/utf16.h"

namespace {

constexpr const char* kKeys[] = {
    "CFBundleDisplayName",
    "CFBundleName",
    "CFBundleShortVersionString",
    "CFBundleIdentifier",
    "LSApplicationCategoryType",
    "CFBundleIconFile",
    "LSUIElement",
    "NSUIElement",
    "LSBackgroundOnly",
    "CFBundleGetInfoString",
    "NSAppleScriptEnabled",
    "LSRequiresIPhoneOS",
    "UIDeviceFamily",
    "CFBundleSupportedPlatforms",
    "NSCameraUsageDescription",
    "NSMicrophoneUsageDescription",
    "NSLocationWhenInUseUsageDescription",
    "LSMinimumSystemVersion",
    "CFBundleExecutable",
    "",
};

constexpr std::size_t kMaxWrittenText = 256 * 1024;

// A list libplist writes in binary form passes our shape check (so a real binary Info.plist
// is never refused by it). Whether libplist reads its own output back is its business: it
// does not always, e.g. for strings it decoded lossily.
void CheckBinaryRoundTrip(const void* node) {
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(const_cast<plist_t>(node), &bin, &length);
    if (bin == nullptr) return;
    const std::string bytes(bin, length);
#if PIVRA_HAVE_PLIST_MEM_FREE
    plist_mem_free(bin);
#else
    plist_to_bin_free(bin);
#endif
    const pivra::PlistCheck check = pivra::CheckPlistShape(bytes);
    // Text holding U+0000 (possible from XML with a raw NUL) is refused on purpose.
    FUZZ_CHECK(check == pivra::PlistCheck::Ok || check == pivra::PlistCheck::TooManyNodes ||
               check == pivra::PlistCheck::NulInText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const pivra::UiText texts = pivra::UiText::English();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    pivra::PlistCheck check = pivra::PlistCheck::Ok;
    const pivra::PlistPtr list = pivra::ParsePlist(bytes, &check);
    FUZZ_CHECK((list != nullptr) == (check == pivra::PlistCheck::Ok));
    if (list) {
        // libplist's writers grow their buffer in small steps, which ASan's realloc turns
        // quadratic: a small list of shared references that expands to a few megabytes of
        // XML takes minutes here (about a second without ASan), so only small lists go to
        // them.
        if (pivra::PlistValueText(list.get()).size() <= kMaxWrittenText) {
            (void)pivra::PlistToXml(list.get());
            CheckBinaryRoundTrip(list.get());
        }
    }

    const pivra::InfoDictionary info = pivra::InfoDictionary::FromBytes(bytes);
    for (const char* key : kKeys) {
        const std::string value = info.Value(key);
        FUZZ_CHECK(pivra::IsValidUtf8(value));
        FUZZ_CHECK(info.Has(key) == !value.empty());
    }
    (void)pivra::PublisherForIdentifier(info.Value("CFBundleIdentifier"));
    (void)pivra::CategoryName(info.Value("LSApplicationCategoryType"), texts);
    const int64_t type = pivra::AppTypeCodeFor(info);
    FUZZ_CHECK(type >= 0 && type <= 2);
    (void)pivra::IsCatalystOrIos(info);
    return 0;
}
