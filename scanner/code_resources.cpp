#include "scanner/code_resources.h"

#include <dirent.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>

#include "scanner/bundle_files.h"
#include "scanner/property_list.h"

namespace pivra {

namespace {

constexpr std::size_t kMaxRules = 256;
constexpr std::size_t kMaxPatternBytes = 1024;
constexpr std::size_t kShownPaths = 3;

std::string StringOf(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return {};
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text == nullptr ? std::string() : std::string(text, length);
}

std::optional<std::string> DataOf(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
    uint64_t length = 0;
    const char* data = plist_get_data_ptr(node, &length);
    return data == nullptr ? std::string() : std::string(data, length);
}

bool TrueOf(plist_t node) {
    uint8_t value = 0;
    if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return false;
    plist_get_bool_val(node, &value);
    return value != 0;
}

template <typename Each>
bool ForEachKey(plist_t dict, Each each) {
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    if (it == nullptr) return true;
    bool ok = true;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        if (key == nullptr) break;
        const std::string name(key);
        std::free(key);
        if (!each(name, value)) {
            ok = false;
            break;
        }
    }
    std::free(it);
    return ok;
}

// A POSIX back-reference can make matching exponential; seals never use one.
bool SafePattern(const std::string& pattern) {
    if (pattern.size() > kMaxPatternBytes) return false;
    for (std::size_t k = 0; k + 1 < pattern.size(); ++k) {
        if (pattern[k] == '\\') {
            if (pattern[k + 1] >= '1' && pattern[k + 1] <= '9') return false;
            ++k;
        }
    }
    return true;
}

struct CompiledRule {
    regex_t regex{};
    double weight = 1;
    bool omit = false;
    CompiledRule() = default;
    CompiledRule(const CompiledRule&) = delete;
    CompiledRule& operator=(const CompiledRule&) = delete;
    ~CompiledRule() { regfree(&regex); }
};

struct Found {
    std::string path;  // relative to Contents/
    bool folder = false;
};

// Everything below Contents/, without following links, breadth first with a bounded queue.
// Folders the seal lists as nested code are not entered. False when a cap was hit.
bool WalkContents(int bundleFd, const std::set<std::string>& nested, std::vector<Found>& out,
                  const std::atomic<bool>* cancel) {
    std::vector<std::pair<std::string, int>> pending = {{"", 0}};
    while (!pending.empty()) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
        auto [folder, depth] = std::move(pending.back());
        pending.pop_back();
        const std::string relative = folder.empty() ? "Contents" : "Contents/" + folder;
        const int fd = OpenFolderInFolder(bundleFd, relative);
        if (fd < 0) continue;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = folder.empty() ? name : folder + "/" + name;
            struct stat st {};
            if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const bool isFolder = S_ISDIR(st.st_mode);
            out.push_back({path, isFolder});
            if (out.size() > kMaxBundleEntries) {
                ::closedir(dir);
                return false;
            }
            if (isFolder && nested.count(path) == 0) {
                if (depth + 1 > kMaxBundleDepth) {
                    ::closedir(dir);
                    return false;
                }
                pending.emplace_back(path, depth + 1);
            }
        }
        ::closedir(dir);
    }
    return true;
}

// The CDHashes of the code at `path` (relative to Contents/): a Mach-O file, or a bundle
// folder's main executable (Contents/MacOS, a framework's current version, or a flat bundle).
std::vector<std::string> NestedCdHashes(int bundleFd, const std::string& path) {
    const std::string base = "Contents/" + path;
    std::string executable;
    switch (KindInFolder(bundleFd, base)) {
        case EntryKind::File:
            executable = base;
            break;
        case EntryKind::Folder: {
            std::string info;
            std::string folder;
            for (const std::string& candidate :
                 {base + "/Contents", base + "/Versions/Current", base}) {
                std::string infoPath =
                    candidate +
                    (candidate == base + "/Contents" ? "/Info.plist" : "/Resources/Info.plist");
                std::string root = candidate;
                if (candidate == base + "/Versions/Current") {
                    std::string version;
                    if (ReadLinkInFolder(bundleFd, candidate, version) != OpenStatus::Ok ||
                        !IsPlainRelativePath(version) || version.find('/') != std::string::npos) {
                        continue;
                    }
                    root = base + "/Versions/" + version;
                    infoPath = root + "/Resources/Info.plist";
                }
                if (ReadFileInFolder(bundleFd, infoPath, kMaxPlistBytes, info) == HashStatus::Ok) {
                    folder = candidate == base + "/Contents" ? root + "/MacOS" : root;
                    break;
                }
            }
            if (folder.empty()) return {};
            PlistPtr list = ParsePlist(info);
            const auto dict = static_cast<plist_t>(list.get());
            if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT) return {};
            const std::string name = StringOf(plist_dict_get_item(dict, "CFBundleExecutable"));
            if (name.empty() || !IsPlainRelativePath(name) || name.find('/') != std::string::npos) {
                return {};
            }
            executable = folder + "/" + name;
            break;
        }
        default:
            return {};
    }
    int fd = -1;
    if (OpenInFolder(bundleFd, executable, fd) != OpenStatus::Ok) return {};
    DescriptorSource file(fd);
    if (!file.ok()) return {};
    return CodeDirectoryHashes(file);
}

std::string ResourcesText(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    std::string text =
        std::to_string(paths.size()) + (paths.size() == 1 ? " resource (" : " resources (");
    for (std::size_t k = 0; k < paths.size() && k < kShownPaths; ++k) {
        if (k > 0) text += ", ";
        text += "Contents/" + paths[k];
    }
    if (paths.size() > kShownPaths) text += ", ...";
    return text + ")";
}

}  // namespace

std::optional<ResourceSeal> ParseResourceSeal(std::string_view bytes, std::string& problem) {
    PlistPtr list = ParsePlist(bytes);
    const auto root = static_cast<plist_t>(list.get());
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) {
        problem = "resource seal unreadable";
        return std::nullopt;
    }
    const auto dict = [&](const char* key) -> plist_t {
        const plist_t node = plist_dict_get_item(root, key);
        return node != nullptr && plist_get_node_type(node) == PLIST_DICT ? node : nullptr;
    };
    const bool v2 = dict("files2") != nullptr;
    const plist_t files = v2 ? dict("files2") : dict("files");
    const plist_t rules = v2 ? dict("rules2") : dict("rules");
    if (files == nullptr) {
        problem = "resource seal unreadable";
        return std::nullopt;
    }
    if (plist_dict_get_size(files) > kMaxSealEntries) {
        problem = "resource seal over " + std::to_string(kMaxSealEntries) + " entries";
        return std::nullopt;
    }
    ResourceSeal seal;
    const bool filesOk = ForEachKey(files, [&](const std::string& path, plist_t value) {
        if (!IsPlainRelativePath(path)) {
            problem = "resource seal lists a path outside the bundle";
            return false;
        }
        SealEntry e;
        e.path = path;
        if (auto data = DataOf(value)) {
            e.hash = std::move(*data);
            e.digest = "SHA1";
        } else if (plist_get_node_type(value) == PLIST_DICT) {
            e.optional = TrueOf(plist_dict_get_item(value, "optional"));
            if (auto h2 = DataOf(plist_dict_get_item(value, "hash2"))) {
                e.hash = std::move(*h2);
            } else if (auto h1 = DataOf(plist_dict_get_item(value, "hash"))) {
                e.hash = std::move(*h1);
                e.digest = "SHA1";
            } else if (const plist_t link = plist_dict_get_item(value, "symlink")) {
                e.kind = SealEntry::Link;
                e.link = StringOf(link);
            } else if (auto cdhash = DataOf(plist_dict_get_item(value, "cdhash"))) {
                e.kind = SealEntry::Nested;
                e.cdhash = std::move(*cdhash);
            } else {
                problem = "resource seal entry without a hash";
                return false;
            }
        } else {
            problem = "resource seal entry without a hash";
            return false;
        }
        seal.entries.push_back(std::move(e));
        return true;
    });
    if (!filesOk) return std::nullopt;
    if (rules != nullptr) {
        if (plist_dict_get_size(rules) > kMaxRules) {
            problem = "resource seal over " + std::to_string(kMaxRules) + " rules";
            return std::nullopt;
        }
        const bool rulesOk = ForEachKey(rules, [&](const std::string& pattern, plist_t value) {
            if (!SafePattern(pattern)) {
                problem = "resource seal rule unreadable";
                return false;
            }
            SealRule rule;
            rule.pattern = pattern;
            if (plist_get_node_type(value) == PLIST_DICT) {
                rule.omit = TrueOf(plist_dict_get_item(value, "omit"));
                const plist_t weight = plist_dict_get_item(value, "weight");
                if (weight != nullptr && plist_get_node_type(weight) == PLIST_REAL) {
                    plist_get_real_val(weight, &rule.weight);
                } else if (weight != nullptr && plist_get_node_type(weight) == PLIST_UINT) {
                    uint64_t w = 0;
                    plist_get_uint_val(weight, &w);
                    rule.weight = static_cast<double>(w);
                }
            } else if (!TrueOf(value)) {
                return true;  // a rule that is off
            }
            seal.rules.push_back(std::move(rule));
            return true;
        });
        if (!rulesOk) return std::nullopt;
    }
    return seal;
}

SignatureVerdict CheckSealedResources(int bundleFd, std::string_view sealBytes,
                                      const std::string& mainExecutable,
                                      const VerifyOptions& options) {
    std::string problem;
    const auto seal = ParseResourceSeal(sealBytes, problem);
    if (!seal) return {SignatureCheck::NotChecked, problem};
    std::vector<std::string> differ;
    std::unordered_map<std::string, const SealEntry*> listed;
    std::set<std::string> nested;
    for (const SealEntry& e : seal->entries) {
        listed.emplace(e.path, &e);
        if (e.kind == SealEntry::Nested) nested.insert(e.path);
    }
    for (const SealEntry& e : seal->entries) {
        if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) {
            return {SignatureCheck::NotChecked, "cancelled"};
        }
        const std::string path = "Contents/" + e.path;
        switch (e.kind) {
            case SealEntry::File: {
                std::string hash;
                const HashStatus s = HashFileInFolder(bundleFd, path, e.digest, kMaxSealedFileBytes,
                                                      options.cancel, hash);
                if (s == HashStatus::Missing && e.optional) break;
                if (s == HashStatus::TooLarge) {
                    return {SignatureCheck::NotChecked, "resource over 4 GiB"};
                }
                if (s == HashStatus::Changed) {
                    return {SignatureCheck::NotChecked, "changed while read"};
                }
                if (s == HashStatus::Cancelled) return {SignatureCheck::NotChecked, "cancelled"};
                if (s == HashStatus::ReadError) {
                    return {SignatureCheck::NotChecked, "resource unreadable"};
                }
                if (s != HashStatus::Ok || hash != e.hash) differ.push_back(e.path);
                break;
            }
            case SealEntry::Link: {
                std::string target;
                const OpenStatus s = ReadLinkInFolder(bundleFd, path, target);
                if (s == OpenStatus::Missing && e.optional) break;
                if (s != OpenStatus::Ok || target != e.link) differ.push_back(e.path);
                break;
            }
            case SealEntry::Nested: {
                const auto hashes = NestedCdHashes(bundleFd, e.path);
                if (hashes.empty() && e.optional &&
                    KindInFolder(bundleFd, path) == EntryKind::Missing) {
                    break;
                }
                const bool match =
                    std::any_of(hashes.begin(), hashes.end(), [&](const std::string& h) {
                        return !e.cdhash.empty() && h.compare(0, e.cdhash.size(), e.cdhash) == 0;
                    });
                if (!match) differ.push_back(e.path);
                break;
            }
        }
    }

    std::vector<Found> found;
    if (!WalkContents(bundleFd, nested, found, options.cancel)) {
        if (options.cancel != nullptr && options.cancel->load()) {
            return {SignatureCheck::NotChecked, "cancelled"};
        }
        return {SignatureCheck::NotChecked, "bundle over " + std::to_string(kMaxBundleEntries) +
                                                " files or " + std::to_string(kMaxBundleDepth) +
                                                " folders deep"};
    }
    std::vector<std::unique_ptr<CompiledRule>> rules;
    for (const SealRule& r : seal->rules) {
        auto compiled = std::make_unique<CompiledRule>();
        if (regcomp(&compiled->regex, r.pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
            return {SignatureCheck::NotChecked, "resource seal rule unreadable"};
        }
        compiled->weight = r.weight;
        compiled->omit = r.omit;
        rules.push_back(std::move(compiled));
    }
    for (const Found& f : found) {
        if (f.folder || listed.count(f.path) != 0) continue;
        // Outside the seal by their nature.
        if (f.path == mainExecutable || f.path == "CodeResources" || f.path == "_CodeSignature" ||
            f.path.rfind("_CodeSignature/", 0) == 0) {
            continue;
        }
        const CompiledRule* best = nullptr;
        for (const auto& rule : rules) {
            if (regexec(&rule->regex, f.path.c_str(), 0, nullptr, 0) == 0 &&
                (best == nullptr || rule->weight > best->weight)) {
                best = rule.get();
            }
        }
        if (best != nullptr && !best->omit) differ.push_back(f.path);
    }
    if (differ.empty()) return {SignatureCheck::Valid, {}};
    return {SignatureCheck::Modified, ResourcesText(std::move(differ))};
}

}  // namespace pivra
