#pragma once

#include <string>
#include <string_view>

// Which feed tells an app's newest version, found in the bundle without any network.
namespace pivra {

enum class UpdateSource { None, Sparkle, Electron, AppStore };

// "sparkle", "electron", "app-store"; empty for None.
const char* UpdateSourceName(UpdateSource source);

// What the check fetches for one app.
struct SourcePlan {
    UpdateSource source = UpdateSource::None;
    std::string url;        // the feed or lookup address
    std::string installed;  // the bundle's version the feed's is compared with
    bool insecure = false;  // the address is plain http:// (IsInsecureFeed)
    std::string error;      // the source applies but cannot be used (then `url` is empty)
    std::string bundleId;   // the App Store's entry is the one of this identifier
};

// The first source that applies: Sparkle (SUFeedURL in Info.plist, else in the defaults the
// app registers from Contents/Resources/Defaults.plist), electron-updater
// (Contents/Resources/app-update.yml), the App Store (`fromAppStore`: the bundle has a
// receipt). Sparkle compares CFBundleVersion; the others the short version. `country` is the
// App Store's two-letter region.
SourcePlan PlanUpdateSource(const std::string& bundlePath, bool fromAppStore,
                            std::string_view country);

// An address the fetcher may be given: http or https, no spaces or control characters, at
// most 2048 bytes.
bool IsFetchableUrl(std::string_view url);

}  // namespace pivra
