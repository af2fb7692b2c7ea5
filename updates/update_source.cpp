/*
 * Works out from a bundle's own files where its updates are announced and which version is
 * installed. PlanUpdateSource looks for a Sparkle feed, then for Electron's app-update.yml, and
 * turns to the App Store last. The first sign of a source settles the choice: if its address turns
 * out to be unusable, the plan carries an error and no url instead of trying the next source. Feed
 * addresses pass IsFetchableUrl before they enter the plan.
 */
#include "updates/update_source.h"

#include "scanner/components.h"
#include "scanner/file_access.h"
#include "scanner/info_plist.h"
#include "updates/app_store.h"
#include "updates/electron_feed.h"

namespace pivra {

namespace {

constexpr std::size_t kMaxUrlLength = 2048;
constexpr std::size_t kMaxAppUpdateYml = 64 * 1024;

// Only `text` is lowercased, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// An empty value counts as missing, so the second key gets its turn; the result is empty when
// neither has one.
std::string FirstOf(const InfoDictionary& info, const char* a, const char* b) {
    if (auto v = info.String(a); v && !v->empty()) return *v;
    return info.String(b).value_or("");
}

}  // namespace

const char* UpdateSourceName(UpdateSource source) {
    switch (source) {
        case UpdateSource::Sparkle:
            return "sparkle";
        case UpdateSource::Electron:
            return "electron";
        case UpdateSource::AppStore:
            return "app-store";
        case UpdateSource::None:
            break;
    }
    return "";
}

bool IsFetchableUrl(std::string_view url) {
    if (url.size() > kMaxUrlLength) return false;
    if (!StartsWithNoCase(url, "https://") && !StartsWithNoCase(url, "http://")) return false;
    const std::size_t hostStart = url.find("//") + 2;
    if (hostStart >= url.size() || url[hostStart] == '/') return false;
    for (const char ch : url) {
        const auto u = static_cast<unsigned char>(ch);
        // Refuses spaces, control characters and bytes beyond ASCII, so an "é" has to arrive as
        // %C3%A9.
        if (u <= ' ' || u >= 0x7F) return false;
    }
    return true;
}

SourcePlan PlanUpdateSource(const std::string& bundlePath, bool fromAppStore,
                            std::string_view country) {
    const InfoDictionary info = InfoDictionary::Load(bundlePath);
    SourcePlan plan;
    std::string feed = info.String("SUFeedURL").value_or("");
    // Defaults.plist is only asked when the info dictionary has no feed address.
    if (feed.empty()) {
        std::string bytes;
        if (ReadRegularFile(bundlePath + "/Contents/Resources/Defaults.plist", kMaxPlistBytes,
                            bytes) == ReadStatus::Ok) {
            feed = InfoDictionary::FromBytes(bytes).String("SUFeedURL").value_or("");
        }
    }
    // Without this a stray newline around the address would make IsFetchableUrl refuse it.
    feed = std::string(TrimSpace(feed));
    if (!feed.empty()) {
        plan.source = UpdateSource::Sparkle;
        // Sparkle compares build versions, so CFBundleVersion comes first here; the other two
        // sources prefer the short version. An app with build 2045 and short version 3.1 is "2045"
        // here and "3.1" there.
        plan.installed = FirstOf(info, "CFBundleVersion", "CFBundleShortVersionString");
        if (IsFetchableUrl(feed)) {
            plan.url = feed;
            plan.insecure = IsInsecureFeed(feed);
        } else {
            plan.error = "SUFeedURL is not an http or https address";
        }
        return plan;
    }
    std::string yml;
    // Only a missing file leads on to the App Store. One that is there but too large or unreadable
    // still marks an Electron app, so its failure is reported.
    switch (
        ReadRegularFile(bundlePath + "/Contents/Resources/app-update.yml", kMaxAppUpdateYml, yml)) {
        case ReadStatus::Missing:
            break;
        case ReadStatus::Ok: {
            plan.source = UpdateSource::Electron;
            plan.installed = FirstOf(info, "CFBundleShortVersionString", "CFBundleVersion");
            ElectronFeed electron = ElectronFeedUrl(yml);
            if (!electron.error.empty()) {
                plan.error = std::move(electron.error);
            } else if (!IsFetchableUrl(electron.url)) {
                plan.error = "app-update.yml: the feed address is not usable";
            } else {
                plan.url = std::move(electron.url);
                // Reads plan.url because electron.url has just been moved from.
                plan.insecure = IsInsecureFeed(plan.url);
            }
            return plan;
        }
        case ReadStatus::TooLarge:
            plan.source = UpdateSource::Electron;
            plan.error = "app-update.yml is larger than 64 KiB";
            return plan;
        default:
            plan.source = UpdateSource::Electron;
            plan.error = "app-update.yml cannot be read";
            return plan;
    }
    // An app from the App Store that also names a Sparkle feed or has an app-update.yml never gets
    // here.
    if (fromAppStore) {
        plan.source = UpdateSource::AppStore;
        plan.installed = FirstOf(info, "CFBundleShortVersionString", "CFBundleVersion");
        const std::string id = info.String("CFBundleIdentifier").value_or("");
        if (id.empty() || id.size() > 255) {
            plan.error = "the app has no bundle identifier to look up";
        } else {
            plan.url = AppStoreLookupUrl(id, country);
            // Kept for reading the answer: ReadFeed passes it to the lookup's parser.
            plan.bundleId = id;
        }
    }
    return plan;
}

}  // namespace pivra
