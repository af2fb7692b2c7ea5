#include "scanner/components.h"

#include <dirent.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_map>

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

// Paths inside one bundle. A path relative to the bundle is resolved step by step, links
// followed, and given out only while every step stays inside the bundle's own folder: a link
// that leads out of it, anywhere on the way, ends the walk.
class BundleScope {
  public:
    explicit BundleScope(const std::string& bundle) {
        if (char* real = ::realpath(bundle.c_str(), nullptr)) {
            root_ = real;
            std::free(real);
        }
    }

    // The real path of `relative` inside the bundle, or nullopt when it is missing, leaves
    // the bundle or takes more than kMaxLinks links.
    std::optional<std::string> Resolve(std::string_view relative) {
        constexpr int kMaxLinks = 32;
        if (root_.empty()) return std::nullopt;
        std::vector<std::string> steps;  // below the root, resolved
        std::vector<std::string> todo;   // still to walk, last step first
        Push(todo, relative);
        int links = 0;
        std::string path;
        while (!todo.empty()) {
            std::string name = std::move(todo.back());
            todo.pop_back();
            if (name.empty() || name == ".") continue;
            if (name == "..") {
                if (steps.empty()) return std::nullopt;  // climbs out of the bundle
                steps.pop_back();
                continue;
            }
            path = Join(steps) + "/" + name;
            const Entry& entry = Look(path);
            if (!entry.exists) return std::nullopt;
            if (!entry.link) {
                steps.push_back(std::move(name));
                continue;
            }
            if (++links > kMaxLinks || entry.target.empty()) return std::nullopt;
            std::string_view to = entry.target;
            if (to.front() == '/') {
                // Absolute: only a target inside the bundle's own folder.
                if (to.size() <= root_.size() || to.substr(0, root_.size()) != root_ ||
                    to[root_.size()] != '/') {
                    return std::nullopt;
                }
                steps.clear();
                to.remove_prefix(root_.size());
            }
            Push(todo, to);
        }
        return Join(steps);
    }

  private:
    struct Entry {
        bool exists = false;
        bool link = false;
        std::string target;  // of a link; empty when it cannot be read
    };

    // What is at `path`, asked once: the walks of one bundle share their first steps.
    const Entry& Look(const std::string& path) {
        if (const auto it = seen_.find(path); it != seen_.end()) return it->second;
        Entry entry;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            entry.exists = true;
            entry.link = S_ISLNK(st.st_mode);
            char target[4096];
            const ssize_t n = entry.link ? ::readlink(path.c_str(), target, sizeof target) : -1;
            if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
                entry.target.assign(target, static_cast<std::size_t>(n));
            }
        }
        return seen_.emplace(path, std::move(entry)).first->second;
    }

    static void Push(std::vector<std::string>& todo, std::string_view path) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string_view::npos) end = path.size();
            parts.emplace_back(path.substr(start, end - start));
            start = end + 1;
        }
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    }
    std::string Join(const std::vector<std::string>& steps) const {
        std::string out = root_;
        for (const std::string& step : steps) out += "/" + step;
        return out;
    }
    std::string root_;
    std::unordered_map<std::string, Entry> seen_;
};

// The visible names of a folder inside the bundle, in byte order.
std::vector<std::string> ListFolder(BundleScope& scope, const std::string& folder) {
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
PlistPtr ReadDictionary(BundleScope& scope, const std::string& file) {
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
    Collector(const std::string& bundle, std::vector<Component>& out) : scope_(bundle), out_(out) {}

    bool Full() const { return out_.size() >= kMaxComponents; }

    // Every entry of `folder` (relative to the bundle) goes to `take` until the cap is hit.
    template <typename Take>
    void Each(const std::string& folder, Take take) {
        for (const std::string& name : ListFolder(scope_, folder)) {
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
        PlistPtr info = ReadDictionary(scope_, relative + "/Contents/Info.plist");
        if (info) TakeFacts(info, c);
        return info;
    }

    void Framework(const std::string& relative, std::string_view name) {
        const std::string& fw = relative;
        Component& c = Add(component_kind::kFramework, relative,
                           name.substr(0, name.size() - std::string_view(".framework").size()));
        if (!Folder(relative)) return;
        auto take = [&](const std::string& file) {
            PlistPtr info = ReadDictionary(scope_, file);
            if (info) TakeFacts(info, c);
            return info != nullptr;
        };
        // Resources is a link to Versions/Current/Resources in a versioned framework; a
        // framework without Current is read from its only version; a shallow one keeps its
        // Info.plist at the top.
        if (take(fw + "/Resources/Info.plist") ||
            take(fw + "/Versions/Current/Resources/Info.plist")) {
            return;
        }
        std::vector<std::string> versions;
        for (std::string& v : ListFolder(scope_, fw + "/Versions")) {
            if (v != "Current") versions.push_back(std::move(v));
        }
        if (versions.size() == 1 &&
            take(fw + "/Versions/" + versions[0] + "/Resources/Info.plist")) {
            return;
        }
        take(fw + "/Info.plist");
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
    bool Folder(const std::string& relative) {
        const auto real = scope_.Resolve(relative);
        return real && IsFolder(*real);
    }

    BundleScope scope_;
    std::vector<Component>& out_;
};

}  // namespace

std::string NormalElectronVersion(std::string_view version) {
    constexpr std::size_t kMaxLength = 64;
    while (!version.empty() && (version.front() == ' ' || version.front() == '\t')) {
        version.remove_prefix(1);
    }
    while (!version.empty() && (version.back() == ' ' || version.back() == '\t')) {
        version.remove_suffix(1);
    }
    if (version.starts_with('v') || version.starts_with('V')) version.remove_prefix(1);
    version = version.substr(0, version.find('+'));  // build metadata names no release
    if (version.empty() || version.size() > kMaxLength) return {};
    const std::size_t dash = version.find('-');
    std::string_view core = version.substr(0, dash);
    std::string out;
    int parts = 0;
    while (true) {
        const std::size_t dot = core.find('.');
        std::string_view part = core.substr(0, dot);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::string(version);  // not numbers: looked up as written
        }
        while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
        if (parts++ > 0) out += '.';
        out += part;
        if (dot == std::string_view::npos) break;
        core.remove_prefix(dot + 1);
    }
    for (; parts < 3; ++parts) out += ".0";
    if (dash != std::string_view::npos) out += version.substr(dash);
    return out;
}

std::string_view ChromiumForElectron(std::string_view electronVersion) {
    const std::string key = NormalElectronVersion(electronVersion);
    const auto* end = std::end(kElectronChromium);
    const auto* at = std::lower_bound(
        std::begin(kElectronChromium), end, std::string_view(key),
        [](const auto& row, std::string_view version) { return row.first < version; });
    return at != end && at->first == key ? at->second : std::string_view();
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
