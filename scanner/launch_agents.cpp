/*
 * Decides whether a launch-agent property list mentions a given app. A probe walks the shared
 * folders and then the bundle's own, filters files by name and type, has plutil turn each into XML
 * text and searches that for the app's paths or id. Both sides are lowercased first, so a plain
 * substring search ignores case. Workers may share one cache, whose mutex guards the map but is
 * not held during a conversion.
 */
#include "scanner/launch_agents.h"

#include <dirent.h>
#include <sys/stat.h>

#include "scanner/file_access.h"
#include "text/utf16.h"

namespace pivra {

namespace {

// The names of `folder` that end in ".plist" (case-sensitive), in listing order.
std::vector<std::string> ListPlists(const std::string& folder) {
    std::vector<std::string> names;
    if (!IsFolder(folder)) return names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    constexpr std::string_view kSuffix = ".plist";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // The length test comes first: for a shorter name the subtraction would wrap and compare
        // would throw.
        if (name.size() >= kSuffix.size() &&
            name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

// The folder counts as well as the name: any file under "LaunchAgents/" passes through "agent",
// while one under "/Library/LaunchDaemons/" needs a telling name of its own.
bool MayNameApp(const std::string& fullPath) {
    const std::string low = LowerText(fullPath);
    return low.find("helper") != std::string::npos || low.find("agent") != std::string::npos ||
           low.find("priv") != std::string::npos;
}

}  // namespace

std::shared_ptr<const std::string> LaunchAgentCache::Text(
    const std::string& path, const std::function<std::string()>& convert) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = texts_.find(path); it != texts_.end()) return it->second;
    }
    // Converted outside the lock: a slow file does not hold up the other workers.
    auto text = std::make_shared<const std::string>(convert());
    // Another worker may have stored the same path meanwhile. emplace then keeps the earlier entry
    // and this worker's text is dropped, so all callers share one string.
    std::lock_guard lock(mutex_);
    return texts_.emplace(path, std::move(text)).first->second;
}

std::size_t LaunchAgentCache::Size() const {
    std::lock_guard lock(mutex_);
    return texts_.size();
}

std::vector<std::string> LaunchAgentFolders(const std::string& home) {
    return {"/Library/LaunchAgents/", "/Library/LaunchDaemons/", home + "Library/LaunchAgents/",
            home + "Library/LaunchDaemons/"};
}

uint8_t ProbeLaunchAgents(const std::string& bundlePath, const std::string& bundleId,
                          const std::vector<std::string>& folders, ToolRunner& tools,
                          LaunchAgentCache* cache, const std::string& macBundlePath) {
    const std::string lowPath = LowerText(bundlePath);
    const std::string lowMacPath = LowerText(macBundlePath);
    const std::string lowId = LowerText(bundleId);
    auto convert = [&tools](const std::string& file) {
        return LowerText(tools.Run("plutil", {"-convert", "xml1", "-o", "-", file}));
    };
    // Empty needles are skipped because find gives 0 for them, which would match every file. An id
    // also matches inside a longer one: "com.example.app" is found in "com.example.app.helper".
    auto matches = [&](const std::string& text) {
        return text.find(lowPath) != std::string::npos ||
               (!lowMacPath.empty() && text.find(lowMacPath) != std::string::npos) ||
               (!lowId.empty() && text.find(lowId) != std::string::npos);
    };

    std::vector<std::string> searched = folders;
    searched.push_back(bundlePath + "/Contents/Library/LaunchAgents/");
    for (std::size_t k = 0; k < searched.size(); ++k) {
        // The bundle's own folder was appended last, so the last index marks it.
        const bool own = k + 1 == searched.size();
        for (const auto& name : ListPlists(searched[k])) {
            const std::string full = searched[k] + name;
            if (!MayNameApp(full)) continue;
            // Only plain files are converted: plutil would wait on a FIFO until it is killed.
            struct stat st {};
            // stat follows links, so a link to a plain file passes, while a dangling one fails and
            // is skipped.
            if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (own || cache == nullptr) {
                if (matches(convert(full))) return 1;
            } else if (matches(*cache->Text(full, [&] { return convert(full); }))) {
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace pivra
