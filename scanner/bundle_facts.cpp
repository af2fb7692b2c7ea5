/*
 * Fills an AppFacts record for one application bundle from its Info.plist, its files and the
 * output of external tools. ProbeBundle loads the dictionary once and passes it to small rule
 * functions, then calls the probes for architecture, signature, launch agents and components. A
 * missing key, file or tool answer ends in a default rather than an error. Workers share the
 * ScanData icon cache, which is touched under its ResultsMutex. Some steps use earlier results:
 * the launch-agent step needs BundleID, and the architecture summary needs the flags set by the
 * header probe.
 */
#include "scanner/bundle_facts.h"

#include <sys/stat.h>

#include <mutex>
#include <utility>

#include "platform/file_icon.h"
#include "platform/locale.h"
#include "scanner/architecture.h"
#include "scanner/components.h"
#include "scanner/file_access.h"
#include "scanner/folder_size.h"
#include "scanner/icns.h"
#include "scanner/info_plist.h"
#include "scanner/launch_agents.h"
#include "scanner/mac_volume.h"
#include "scanner/mdls.h"
#include "scanner/publisher.h"
#include "scanner/scan_data.h"
#include "scanner/signature.h"
#include "scanner/signature_check.h"
#include "scanner/text_rules.h"
#include "text/format.h"
#include "text/utf16.h"

namespace pivra {

namespace {

// Keys are compared whole and with case, so "public.app-category.Video" misses and CategoryName
// falls back to texts[98].
constexpr std::pair<std::string_view, std::string_view> kCategories[] = {
    {"public.app-category.developer-tools", "Developer Tools"},
    {"public.app-category.entertainment", "Entertainment"},
    {"public.app-category.graphics-design", "Graphics & Design"},
    {"public.app-category.utilities", "Utilities"},
    {"public.app-category.games", "Games"},
    {"public.app-category.music", "Music"},
    {"public.app-category.productivity", "Productivity"},
    {"public.app-category.education", "Education"},
    {"public.app-category.finance", "Finance"},
    {"public.app-category.healthcare-fitness", "Healthcare & Fitness"},
    {"public.app-category.lifestyle", "Lifestyle"},
    {"public.app-category.news", "News"},
    {"public.app-category.photography", "Photography"},
    {"public.app-category.reference", "Reference"},
    {"public.app-category.social-networking", "Social Networking"},
    {"public.app-category.sports", "Sports"},
    {"public.app-category.travel", "Travel"},
    {"public.app-category.video", "Video"},
};

// Used when the environment has no runner: the steps that parse tool output then see empty text
// and need no null test.
class NoTools final : public ToolRunner {
  public:
    std::string Run(const std::string&, const std::vector<std::string>&) override { return {}; }
};

// "yes" is not accepted here, unlike in the AppleScript step of ProbeBundle, which takes "yes" and
// "1" but not "true".
bool IsTrueText(const std::string& v) {
    return v == "1" || LowerText(v) == "true";
}

std::string ValueOr(const std::string& value, std::string_view fallback) {
    return value.empty() ? std::string(fallback) : value;
}

// Compares whole path parts, so "../x" is caught while "a..b" is not. The last part has no "/"
// after it; its end is set to the size, and the step to size + 1 then ends the loop.
bool HasParentStep(std::string_view name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// The folder name without its extension: cut before the last "." unless that dot is the
// first or last character or a space follows it.
std::string FolderDisplayName(const std::string& path) {
    const std::string_view name = LastComponent(path);
    const std::size_t dot = name.rfind('.');
    // For "v1.0 beta" the last dot is followed by "0 beta", which has a space, so the name stays
    // whole; "a.b.c" becomes "a.b".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() ||
        name.find(' ', dot + 1) != std::string_view::npos) {
        return std::string(name);
    }
    return std::string(name.substr(0, dot));
}

// The two resource files are tried first and Info.plist is read when neither decides. It is
// searched as plain text rather than through InfoDictionary, so a binary property list does not
// match.
bool IsElectronBundle(const std::string& path) {
    if (PathSize(path + "/Contents/Resources/app.asar") >= 1 ||
        PathSize(path + "/Contents/Resources/package.json") >= 1) {
        return true;
    }
    const std::string infoPath = path + "/Contents/Info.plist";
    std::string text;
    if (PathSize(infoPath) <= 0 ||
        ReadRegularFile(infoPath, kMaxPlistBytes, text) != ReadStatus::Ok) {
        return false;
    }
    const std::size_t key = text.find("<key>CFBundleExecutable</key>");
    if (key == std::string::npos) return false;
    const std::size_t open = text.find("<string>", key);
    if (open == std::string::npos) return false;
    const std::size_t close = text.find("</string>", open);
    if (close == std::string::npos) return false;
    const std::size_t start = open + std::string_view("<string>").size();
    const std::string_view name =
        TrimSpaces(std::string_view(text).substr(start, close < start ? 0 : close - start));
    return LowerText(name) == "electron";
}

// The bundle's icon as the desktop's icon service draws it, where there is one (it knows
// asset-catalogue icons too); otherwise from the bundle's .icns file.
std::optional<IconImage> LoadBundleIcon(const std::string& path, const std::string& iconPath,
                                        const InfoDictionary& info) {
    if (HasFileIconService()) {
        // With the service present there is no second try from the .icns file: a refusal or a
        // failed drawing gives no icon.
        if (!IconServiceMayRead(path, info)) return std::nullopt;
        // Drawn at twice the size too, so the list stays sharp on high-density screens.
        auto images = FileIconPixelsAt(path, {IconImage::kSide, IconImage::kSide * 2});
        if (!images || images->size() != 2) return std::nullopt;
        IconImage icon;
        icon.rgba = std::move((*images)[0]);
        icon.rgba2x = std::move((*images)[1]);
        return icon;
    }
    if (iconPath == "Icon not found") return std::nullopt;
    // The icon is a resource of this bundle: a name that climbs out of Resources is not read.
    if (HasParentStep(info.Value("CFBundleIconFile"))) return std::nullopt;
    return LoadIcnsIcon(iconPath);
}

// Step 2. It runs before step 10 fills IconPath, so it finds the file with the same rule over
// the same dictionary; both steps always agree.
std::string ProbeIcon(const std::string& path, const InfoDictionary& info, AppFacts& facts,
                      ScanData* data) {
    // The old entry goes before the decoding starts, so a bundle that has lost its icon does not
    // keep a stale one in the cache.
    if (data != nullptr) {
        std::lock_guard lock(data->ResultsMutex);
        data->IconCache.erase(path);  // releases the image unless a record still holds it
    }
    facts.IconImage = nullptr;
    std::string iconPath = IconPathFor(path, info);
    std::optional<IconImage> icon = LoadBundleIcon(path, iconPath, info);
    if (!icon) return iconPath;
    // The lock is not held while the image is loaded, so a slow decode does not hold up other
    // workers; it is taken again just to store the handle. Cache and record share one immutable
    // image.
    auto handle = std::make_shared<const IconImage>(std::move(*icon));
    if (data != nullptr) {
        std::lock_guard lock(data->ResultsMutex);
        data->IconCache[path] = handle;
    }
    facts.IconImage = std::move(handle);
    return iconPath;
}

bool IconServiceMayRead(const std::string& path, const InfoDictionary& info) {
    // Asset catalogues of large apps run to tens of megabytes; this only stops the absurd.
    constexpr int64_t kMaxAssetCatalogBytes = int64_t{256} << 20;
    // Missing or unreadable is harmless (the service finds nothing either); a folder is not
    // read as a file. Links are followed, as the service follows them.
    auto harmless = [](const std::string& file, int64_t maxBytes) {
        // stat follows links, so a link to /dev/zero is seen as a device and refused. A pipe fails
        // the regular-file test as well.
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
        return S_ISREG(st.st_mode) && st.st_size <= maxBytes;
    };
    const std::string resources = path + "/Contents/Resources/";
    if (!harmless(path + "/Contents/Info.plist", static_cast<int64_t>(kMaxPlistBytes)) ||
        !harmless(resources + "Assets.car", kMaxAssetCatalogBytes)) {
        return false;
    }
    // The icon file the dictionary names, as named and with the extension the system adds.
    const std::string icon = info.Value("CFBundleIconFile");
    if (icon.empty()) return true;
    const auto limit = static_cast<int64_t>(kMaxIcnsBytes);
    // Both spellings are tried because the name may already carry the extension: for "Zero.icns"
    // this looks at Zero.icns and Zero.icns.icns, and a missing one passes.
    return harmless(resources + icon, limit) && harmless(resources + icon + ".icns", limit);
}

// "Tool" becomes Tool.icns and "Icon.png" becomes Icon.png.icns, while "AppIcon.ICNS" stays as it
// is. A name with ".." is kept and reported like any other; where there is no icon service,
// LoadBundleIcon refuses to decode it.
std::string IconPathFor(const std::string& path, const InfoDictionary& info) {
    std::string name = info.Value("CFBundleIconFile");
    if (name.empty() || name == "Unknown") name = "AppIcon";
    if (AsciiLower(NameExtension(name)) != "icns") name += ".icns";
    const std::string candidate = path + "/Contents/Resources/" + name;
    return PathSize(candidate) < 1 ? "Icon not found" : candidate;
}

std::string CategoryName(const std::string& value, const UiText& texts) {
    for (const auto& [key, name] : kCategories) {
        if (value == key) return std::string(name);
    }
    return texts[98];
}

// NSUIElement counts when LSUIElement gives no text; an LSUIElement of false is an answer and
// hides it. The background key is consulted last, so a bundle with both reads as 1.
int64_t AppTypeCodeFor(const InfoDictionary& info) {
    std::string v = info.Value("LSUIElement");
    if (v.empty()) v = info.Value("NSUIElement");
    if (IsTrueText(v)) return 1;
    return IsTrueText(info.Value("LSBackgroundOnly")) ? 2 : 0;
}

// UIDeviceFamily is searched as text for the digits 1 and 2, so a list holding just 6 does not
// match. Platform names are matched with case: "iPhoneOS" does, "ios" does not.
bool IsCatalystOrIos(const InfoDictionary& info) {
    if (IsTrueText(info.Value("LSRequiresIPhoneOS"))) return true;
    const std::string family = info.Value("UIDeviceFamily");
    if (family.find('1') != std::string::npos || family.find('2') != std::string::npos) {
        return true;
    }
    const std::string platforms = info.Value("CFBundleSupportedPlatforms");
    return platforms.find("iPhoneOS") != std::string::npos ||
           platforms.find("iOS") != std::string::npos ||
           platforms.find("Mac Catalyst") != std::string::npos;
}

void ProbeBundle(const std::string& path, AppFacts& facts, const ProbeEnvironment& env) {
    // Both fallbacks are shared by all calls; NoTools has no state and the texts are const, so
    // workers can use them at the same time.
    static NoTools noTools;
    static const UiText englishTexts = UiText::English();
    ToolRunner& tools = env.tools ? *env.tools : noTools;
    const UiText& texts = env.texts ? *env.texts : englishTexts;
    const InfoDictionary info = InfoDictionary::Load(path);

    // The steps run in their fixed order; each writes its field whatever happens.
    facts.FullPath = path;
    // The icon file is found once; step 10 stores the same path.
    const std::string iconPath = ProbeIcon(path, info, facts, env.data);

    facts.DisplayName = info.Value("CFBundleDisplayName");
    if (facts.DisplayName.empty()) facts.DisplayName = info.Value("CFBundleName");
    if (facts.DisplayName.empty()) facts.DisplayName = FolderDisplayName(path);
    facts.Version = info.Value("CFBundleShortVersionString");
    // InstallDate is the modification time of the bundle folder; a time of 0 counts as unknown.
    const auto modified = ModificationTime(path);
    facts.InstallDate = modified && *modified != 0 ? FormatRecordDate(*modified) : "Unknown";
    facts.LastOpened = ParseMdlsDate(tools.Run("mdls", {"-name", "kMDItemLastUsedDate", path}));
    facts.Size = FolderTotal(path);
    facts.Vendor = PublisherForIdentifier(info.Value("CFBundleIdentifier"));
    facts.AppStoreCategory = CategoryName(info.Value("LSApplicationCategoryType"), texts);
    facts.IconPath = iconPath;
    facts.AppTypeCode = AppTypeCodeFor(info);
    facts.Description = ValueOr(info.Value("CFBundleGetInfoString"), "No Description Available");

    // The yes/no words are those of the language at this moment, read afresh.
    const std::string script = info.Value("NSAppleScriptEnabled");
    facts.AppleScript = YesNoText(LowerText(script) == "yes" || script == "1");
    facts.LaunchCount = ParseMdlsCount(tools.Run("mdls", {"-name", "kMDItemUseCount", path}));
    facts.IsFromMacAppStore = PathSize(path + "/Contents/_MASReceipt/receipt") > 0;
    ProbeSandbox(path, facts, tools);
    // Set before the launch-agent step below, which passes it on.
    facts.BundleID = info.Value("CFBundleIdentifier");
    facts.IsCatalystOrIOSApp = YesNoText(IsCatalystOrIos(info));
    facts.uses_camera = info.Has("NSCameraUsageDescription");
    facts.uses_microphone = info.Has("NSMicrophoneUsageDescription");
    facts.uses_location = info.Has("NSLocationWhenInUseUsageDescription");

    ArchFlags flags;
    // Fills flags for the next line; swapping the two would make each bundle "Unknown".
    facts.Architectures = DetectArchitectures(path, flags);
    facts.Architecture = ArchitectureFromFlags(flags);
    ProbeSignature(path, facts, tools);
    const std::optional<std::string> macPath = MacPathOf(path, env.macVolumes);
    // Loaded at this point for each bundle, so a change of the option during a scan applies to
    // bundles that have not got this far. When it is off, LaunchAgent keeps the value the record
    // came in with.
    if (env.scanLaunchAgents != nullptr && env.scanLaunchAgents->load()) {
        const std::vector<std::string> folders = env.launchAgentFolders.empty()
                                                     ? LaunchAgentFolders(HomeFolder())
                                                     : env.launchAgentFolders;
        facts.LaunchAgent = ProbeLaunchAgents(path, facts.BundleID, folders, tools,
                                              env.agentCache.get(), macPath.value_or(""));
    }
    facts.IsElectronApp = IsElectronBundle(path);
    facts.MinimumOSVersion = ValueOr(info.Value("LSMinimumSystemVersion"), "11.00");
    if (env.scanComponents) ProbeComponents(path, info, facts, macPath.value_or(""));
    if (env.verifySignatures) {
        facts.SignatureCheck = SignatureCheckToken(VerifyBundleSignature(path, {}).check);
    }
}

}  // namespace pivra
