#include "scanner/components.h"

#include <dirent.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "scanner/electron_chromium_table.h"
#include "scanner/file_access.h"
#include "scanner/info_plist.h"
#include "scanner/property_list.h"
#include "text/utf16.h"

namespace pivra {

namespace {

// Names read from one folder before sorting; a folder with more is cut (the 256 cap is
// reached long before anyway).
constexpr std::size_t kMaxListedNames = 4096;

// Valid UTF-8 of at most kMaxComponentText bytes, cut before a whole character.
std::string Bounded(std::string_view text) {
    std::string out = SanitizeUtf8(text);
    if (out.size() <= kMaxComponentText) return out;
    std::size_t cut = kMaxComponentText;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    return out;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Paths inside one bundle. Every path is resolved (links followed) before it is read, and
// read only when it still lies inside the bundle's own folder.
class BundleScope {
  public:
    explicit BundleScope(const std::string& bundle) : root_(Real(bundle).value_or("")) {}

    std::optional<std::string> Resolve(const std::string& path) const {
        if (root_.empty()) return std::nullopt;
        auto real = Real(path);
        if (!real || real->size() <= root_.size() || real->compare(0, root_.size(), root_) != 0 ||
            (*real)[root_.size()] != '/') {
            return std::nullopt;
        }
        return real;
    }

  private:
    static std::optional<std::string> Real(const std::string& path) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) return std::nullopt;
        std::string out = real;
        std::free(real);
        return out;
    }
    std::string root_;
};

// The visible names of a folder inside the bundle, in byte order.
std::vector<std::string> ListFolder(const BundleScope& scope, const std::string& folder) {
    std::vector<std::string> names;
    const auto real = scope.Resolve(folder);
    if (!real) return names;
    DIR* dir = ::opendir(real->c_str());  // a FIFO is refused: opendir wants a directory
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;  // ".", "..", .DS_Store and the like
        names.emplace_back(entry->d_name);
        if (names.size() == kMaxListedNames) break;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// A property list inside the bundle whose top value is a dictionary, or null.
PlistPtr ReadDictionary(const BundleScope& scope, const std::string& file) {
    const auto real = scope.Resolve(file);
    if (!real) return {};
    std::string bytes;
    if (ReadRegularFile(*real, kMaxPlistBytes, bytes) != ReadStatus::Ok) return {};
    PlistPtr root = ParsePlist(bytes);
    if (!root || plist_get_node_type(static_cast<plist_t>(root.get())) != PLIST_DICT) return {};
    return root;
}

// A string value of the dictionary; anything else (a number, a date, a dictionary) is empty.
std::string StringValue(plist_t dict, const char* key) {
    const plist_t value = dict == nullptr ? nullptr : plist_dict_get_item(dict, key);
    if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) return {};
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(value, &length);
    return text == nullptr ? std::string() : Bounded(std::string_view(text, length));
}

void TakeFacts(const PlistPtr& info, Component& c) {
    const auto dict = static_cast<plist_t>(info.get());
    c.Identifier = StringValue(dict, "CFBundleIdentifier");
    c.Version = StringValue(dict, "CFBundleShortVersionString");
    if (c.Version.empty()) c.Version = StringValue(dict, "CFBundleVersion");
}

class Collector {
  public:
    Collector(const std::string& bundle, std::vector<Component>& out)
        : bundle_(bundle), scope_(bundle), out_(out) {}

    bool Full() const { return out_.size() >= kMaxComponents; }

    // Every entry of `folder` (relative to the bundle) goes to `take` until the cap is hit.
    template <typename Take>
    void Each(const std::string& folder, Take take) {
        for (const std::string& name : ListFolder(scope_, bundle_ + "/" + folder)) {
            if (Full()) return;
            take(folder + "/" + name, name);
        }
    }

    // A nested bundle (".app", ".xpc", ...) whose Info.plist is at Contents/Info.plist.
    // Returns its dictionary, null when it is not read.
    PlistPtr Bundle(const char* kind, const std::string& relative, std::string_view name,
                    std::string_view extension) {
        Component& c = Add(kind, relative, name.substr(0, name.size() - extension.size()));
        if (!Folder(relative)) return {};
        PlistPtr info = ReadDictionary(scope_, bundle_ + "/" + relative + "/Contents/Info.plist");
        if (info) TakeFacts(info, c);
        return info;
    }

    void Framework(const std::string& relative, std::string_view name) {
        const std::string fw = bundle_ + "/" + relative;
        Component& c = Add(component_kind::kFramework, relative,
                           name.substr(0, name.size() - std::string_view(".framework").size()));
        if (!Folder(relative)) return;
        // Resources is a link to Versions/Current/Resources in a versioned framework; a
        // framework without Current is read from its only version.
        std::vector<std::string> candidates = {fw + "/Resources/Info.plist",
                                               fw + "/Versions/Current/Resources/Info.plist"};
        std::vector<std::string> versions;
        for (std::string& v : ListFolder(scope_, fw + "/Versions")) {
            if (v != "Current") versions.push_back(std::move(v));
        }
        if (versions.size() == 1) {
            candidates.push_back(fw + "/Versions/" + versions[0] + "/Resources/Info.plist");
        }
        candidates.push_back(fw + "/Info.plist");  // a shallow framework
        for (const std::string& file : candidates) {
            if (PlistPtr info = ReadDictionary(scope_, file)) {
                TakeFacts(info, c);
                return;
            }
        }
    }

    Component& Add(const char* kind, const std::string& relative, std::string_view name) {
        Component c;
        c.Kind = kind;
        c.Name = Bounded(name);
        c.Path = Bounded(relative);
        out_.push_back(std::move(c));
        return out_.back();
    }

  private:
    // True when the entry is a folder inside the bundle; a link out of it is not followed.
    bool Folder(const std::string& relative) const {
        const auto real = scope_.Resolve(bundle_ + "/" + relative);
        return real && IsFolder(*real);
    }

    const std::string& bundle_;
    BundleScope scope_;
    std::vector<Component>& out_;
};

}  // namespace

std::string_view ChromiumForElectron(std::string_view electronVersion) {
    const auto* end = std::end(kElectronChromium);
    const auto* at = std::lower_bound(
        std::begin(kElectronChromium), end, electronVersion,
        [](const auto& row, std::string_view version) { return row.first < version; });
    return at != end && at->first == electronVersion ? at->second : std::string_view();
}

bool IsInsecureFeed(std::string_view url) {
    while (!url.empty() && (url.front() == ' ' || url.front() == '\t')) url.remove_prefix(1);
    return AsciiLower(url.substr(0, 7)) == "http://";
}

const Component* UpdaterFramework(const AppFacts& facts) {
    for (const Component& c : facts.Components) {
        if (c.Kind == component_kind::kFramework && (c.Name == "Sparkle" || c.Name == "Squirrel")) {
            return &c;
        }
    }
    return nullptr;
}

void ProbeComponents(const std::string& path, const InfoDictionary& info, AppFacts& facts) {
    namespace kind = component_kind;
    facts.ComponentsScanned = true;
    facts.Components.clear();
    Collector collect(path, facts.Components);

    collect.Each("Contents/Frameworks", [&](const std::string& rel, std::string_view name) {
        if (EndsWith(name, ".framework")) {
            collect.Framework(rel, name);
        } else if (EndsWith(name, ".app")) {
            collect.Bundle(kind::kHelperApp, rel, name, ".app");  // Electron's helpers
        } else if (EndsWith(name, ".dylib")) {
            collect.Add(kind::kLibrary, rel, name);
        }
    });
    collect.Each("Contents/Helpers", [&](const std::string& rel, std::string_view name) {
        if (EndsWith(name, ".app")) collect.Bundle(kind::kHelperApp, rel, name, ".app");
    });
    collect.Each("Contents/Library/LoginItems", [&](const std::string& rel, std::string_view name) {
        if (EndsWith(name, ".app")) collect.Bundle(kind::kLoginItem, rel, name, ".app");
    });
    // Privileged helpers are bare executables named by their label; only the name is read.
    collect.Each("Contents/Library/LaunchServices",
                 [&](const std::string& rel, std::string_view name) {
                     collect.Add(kind::kPrivilegedHelper, rel, name);
                 });
    collect.Each("Contents/Library/SystemExtensions",
                 [&](const std::string& rel, std::string_view name) {
                     if (EndsWith(name, ".systemextension")) {
                         collect.Bundle(kind::kSystemExtension, rel, name, ".systemextension");
                     }
                 });
    collect.Each("Contents/XPCServices", [&](const std::string& rel, std::string_view name) {
        if (EndsWith(name, ".xpc")) collect.Bundle(kind::kXpcService, rel, name, ".xpc");
    });
    collect.Each("Contents/PlugIns", [&](const std::string& rel, std::string_view name) {
        if (!EndsWith(name, ".appex")) return;
        const PlistPtr appex = collect.Bundle(kind::kAppExtension, rel, name, ".appex");
        const plist_t extension =
            appex ? plist_dict_get_item(static_cast<plist_t>(appex.get()), "NSExtension") : nullptr;
        if (extension != nullptr && plist_get_node_type(extension) == PLIST_DICT) {
            facts.Components.back().ExtensionPoint =
                StringValue(extension, "NSExtensionPointIdentifier");
        }
    });

    facts.ElectronVersion.clear();
    facts.ChromiumVersion.clear();
    for (const Component& c : facts.Components) {
        if (c.Kind == kind::kFramework && c.Name == "Electron Framework") {
            facts.ElectronVersion = c.Version;
            facts.ChromiumVersion = std::string(ChromiumForElectron(c.Version));
            break;
        }
    }

    // The feed address is only recorded, never fetched.
    facts.UpdateFeedURL = Bounded(info.String("SUFeedURL").value_or(""));
    facts.UpdateFeedInsecure = IsInsecureFeed(facts.UpdateFeedURL);
    auto set = [&info](const char* key) {
        const auto value = info.String(key);
        return value && value->find_first_not_of(" \t\r\n") != std::string::npos;
    };
    facts.UpdateSigned = set("SUPublicEDKey") || set("SUPublicDSAKeyFile");
}

}  // namespace pivra
