#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pivra {

// A 24 x 24 icon as plain RGBA pixels (row-major, 4 bytes a pixel). Workers make these; the
// main thread turns them into bitmaps. Shared by a record and the icon cache and freed with
// its last holder, so it is released exactly once.
struct IconImage {
    static constexpr int kSide = 24;
    int width = kSide;
    int height = kSide;
    std::vector<uint8_t> rgba;
    // The same icon at twice the width and height, for high-density screens, where the
    // desktop's icon service drew one; empty otherwise.
    std::vector<uint8_t> rgba2x;
};
using IconHandle = std::shared_ptr<const IconImage>;

// Something a bundle carries inside: a framework or library it loads, or code that starts on
// its own (helpers, login items, extensions). Texts come from the bundle and are untrusted.
struct Component {
    std::string Kind;        // "Framework", "Library", "HelperApp", "LoginItem", ...
    std::string Name;        // the file name without its extension ("Sparkle"); dylibs whole
    std::string Identifier;  // CFBundleIdentifier, empty when unknown
    std::string Version;     // CFBundleShortVersionString, else CFBundleVersion
    std::string Path;        // relative to the bundle ("Contents/Frameworks/Sparkle.framework")
    std::string ExtensionPoint;  // app extensions: NSExtensionPointIdentifier
    bool operator==(const Component&) const = default;
};

// Everything gathered about one bundle. Field names are the export's key names.
struct AppFacts {
    std::string SignatureInfo;
    uint8_t IsFromMacAppStore = 0;
    std::string Architectures;
    std::string Architecture;
    std::string Vendor;
    std::string LastOpened;
    std::string DisplayName;
    std::string Version;
    std::string BuildVersion;  // no probe fills it; exported empty
    std::string InstallDate;
    std::string AppStoreCategory;
    std::string FullPath;
    std::string IconPath;
    int64_t Size = 0;
    int64_t LaunchCount = 0;
    std::string AppleScript;
    std::string IsCatalystOrIOSApp;
    int64_t AppTypeCode = 0;
    std::string Description;
    uint8_t uses_camera = 0;
    uint8_t uses_microphone = 0;
    uint8_t uses_location = 0;
    uint8_t IsCertificateExpired = 0;
    uint8_t IsNotarized = 0;
    std::string MinimumOSVersion;
    uint8_t IsSandboxed = 0;
    std::string BundleID;
    IconHandle IconImage;  // null when the bundle has no icon
    uint8_t LaunchAgent = 0;
    uint8_t IsElectronApp = 0;

    // The components probe (the window's Components tab, pivra-scan --components).
    bool ComponentsScanned = false;  // false: the fields below were not gathered
    std::vector<Component> Components;
    std::string ElectronVersion;
    std::string ChromiumVersion;
    std::string UpdateFeedURL;
    uint8_t UpdateFeedInsecure = 0;  // the feed is fetched over plain http://
    uint8_t UpdateSigned = 0;        // SUPublicEDKey or SUPublicDSAKeyFile is set
    // pivra-scan --verify: the signature check's token ("valid", "modified", ...); empty
    // when the check did not run.
    std::string SignatureCheck;
    // pivra-scan --check-updates (the feeds of the apps' updaters); empty when the check did
    // not run. UpdateFeedInsecure above is set for the feed the check used.
    std::string UpdateStatus;   // "current", "available", "newer-installed", "no-source", "failed"
    std::string LatestVersion;  // as the feed shows it
    std::string UpdateSource;   // "sparkle", "electron", "app-store"; empty without a source
    std::string UpdateFailure;  // why the check failed, in words; empty unless "failed"
};

// One scanned app: the row part that the list shows and sorts by, then the facts.
struct AppRecord {
    std::string DisplayName;
    std::string Version;
    std::string AppType;
    std::string Architecture;
    std::string InstallDate;
    int64_t Size = 0;
    AppFacts Facts;
};

// "Desktop App", "Menu Bar App", "Background App", or "Unknown" for any other code.
const char* AppTypeWord(int64_t appTypeCode);

// A record whose row part is copied from the facts.
AppRecord MakeRecord(AppFacts facts);

using RecordList = std::vector<AppRecord>;

}  // namespace pivra
