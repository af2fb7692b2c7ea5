#include "scanner/code_resources.h"

#include <dirent.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <unordered_map>

#include "scanner/bundle_files.h"
#include "scanner/property_list.h"

namespace pivra {

namespace {

constexpr std::size_t kMaxRules = 256;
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

struct CompiledRule {
    regex_t regex{};
    double weight = 1;
    bool omit = false;
    CompiledRule() = default;
    CompiledRule(const CompiledRule&) = delete;
    CompiledRule& operator=(const CompiledRule&) = delete;
    ~CompiledRule() { regfree(&regex); }
};

enum class WalkEnd { Done, Stopped, OverCaps, Cancelled, Unreadable };

// Everything below the folder without following links, depth first with a bounded stack;
// `visit(path, kind)` returns false to stop, and whether to enter a folder through `enter`.
template <typename Visit, typename Enter>
WalkEnd WalkFolder(int folderFd, Visit visit, Enter enter, const std::atomic<bool>* cancel) {
    std::vector<std::pair<std::string, int>> pending = {{"", 0}};
    std::size_t seen = 0;
    while (!pending.empty()) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return WalkEnd::Cancelled;
        auto [folder, depth] = std::move(pending.back());
        pending.pop_back();
        // A folder that cannot be listed could hold anything.
        const int fd = folder.empty() ? ::dup(folderFd) : OpenFolderInFolder(folderFd, folder);
        if (fd < 0) return WalkEnd::Unreadable;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return WalkEnd::Unreadable;
        }
        WalkEnd end = WalkEnd::Done;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = folder.empty() ? name : folder + "/" + name;
            EntryKind kind = EntryKind::Other;
            switch (entry->d_type) {
                case DT_DIR:
                    kind = EntryKind::Folder;
                    break;
                case DT_REG:
                    kind = EntryKind::File;
                    break;
                case DT_LNK:
                    kind = EntryKind::Link;
                    break;
                case DT_UNKNOWN: {
                    // Some file systems do not say; ask without following a link.
                    struct stat st {};
                    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        continue;
                    }
                    kind = S_ISDIR(st.st_mode)   ? EntryKind::Folder
                           : S_ISREG(st.st_mode) ? EntryKind::File
                           : S_ISLNK(st.st_mode) ? EntryKind::Link
                                                 : EntryKind::Other;
                    break;
                }
                default:
                    break;
            }
            if (++seen > kMaxBundleEntries) {
                end = WalkEnd::OverCaps;
                break;
            }
            if (!visit(path, kind)) {
                end = WalkEnd::Stopped;
                break;
            }
            if (kind == EntryKind::Folder && enter(path)) {
                if (depth + 1 > kMaxBundleDepth) {
                    end = WalkEnd::OverCaps;
                    break;
                }
                pending.emplace_back(path, depth + 1);
            }
        }
        ::closedir(dir);
        if (end != WalkEnd::Done) return end;
    }
    return WalkEnd::Done;
}

// Outside every seal by their nature: the signature's own folder, the stapled ticket's old
// place and the App Store receipt.
bool OutsideSeal(const SealedFolder& folder, const std::string& path) {
    return path == folder.mainExecutable || path == folder.infoPlist || path == "CodeResources" ||
           path == "_CodeSignature" || path.rfind("_CodeSignature/", 0) == 0 ||
           path == "_MASReceipt" || path.rfind("_MASReceipt/", 0) == 0;
}

std::string LastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What codesign's default rules leave out of a seal.
bool OmittedByDefault(const std::string& path) {
    if (path == "PkgInfo" || LastComponent(path) == ".DS_Store") return true;
    return path.rfind("Resources/", 0) == 0 && path.find(".lproj/") != std::string::npos &&
           LastComponent(path) == "locversion.plist";
}

// The folder of the last file looked up, held open: a seal lists files sorted by path, so
// most share the folder of the one before, and opening every component of every path again
// cost more than hashing the files.
class FolderCache {
  public:
    explicit FolderCache(int root) : root_(root) {}
    ~FolderCache() { Reset(); }
    FolderCache(const FolderCache&) = delete;
    FolderCache& operator=(const FolderCache&) = delete;

    // The folder holding `path` and the name in it; folder -1 when it cannot be opened (the
    // caller then looks the path up from the root, which says why).
    int FolderOf(const std::string& path, std::string& name) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos) {
            name = path;
            return root_;
        }
        name = path.substr(slash + 1);
        const std::string folder = path.substr(0, slash);
        if (folder != folder_ || fd_ < 0) {
            Reset();
            folder_ = folder;
            fd_ = OpenFolderInFolder(root_, folder);
        }
        return fd_;
    }

  private:
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        folder_.clear();
    }
    int root_;
    int fd_ = -1;
    std::string folder_;
};

const char* KindText(SignatureCheck check) {
    switch (check) {
        case SignatureCheck::Broken:
            return "signature broken";
        case SignatureCheck::Untrusted:
            return "untrusted certificate";
        case SignatureCheck::NotSigned:
            return "not signed";
        default:
            return "not checked";
    }
}

std::string ResourcesText(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    std::string text =
        std::to_string(paths.size()) + (paths.size() == 1 ? " resource (" : " resources (");
    for (std::size_t k = 0; k < paths.size() && k < kShownPaths; ++k) {
        if (k > 0) text += ", ";
        text += paths[k];
    }
    if (paths.size() > kShownPaths) text += ", ...";
    return text + ")";
}

}  // namespace

std::optional<ResourceSeal> ParseResourceSeal(std::string_view bytes, std::string& problem) {
    // libplist builds a node of about 140 bytes per element: the elements are counted from the
    // text first, so a seal of tiny entries cannot make the tree many times its own size.
    std::size_t elements = 0;
    for (std::size_t at = bytes.find('<'); at != std::string_view::npos && at + 1 < bytes.size();
         at = bytes.find('<', at + 1)) {
        if (std::isalpha(static_cast<unsigned char>(bytes[at + 1])) != 0) ++elements;
    }
    if (elements > kMaxSealElements) {
        problem = "resource seal over " + std::to_string(kMaxSealElements) + " elements";
        return std::nullopt;
    }
    PlistCheck check = PlistCheck::Ok;
    PlistPtr list = ParsePlist(bytes, &check, kMaxSealBytes);
    const auto root = static_cast<plist_t>(list.get());
    if (check == PlistCheck::TooLarge) {
        problem = "resource seal over " + std::to_string(kMaxSealBytes >> 20) + " MiB";
        return std::nullopt;
    }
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
    seal.version = v2 ? 2 : 1;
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
                e.requirement = StringOf(plist_dict_get_item(value, "requirement"));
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
        std::size_t total = 0;
        const bool rulesOk = ForEachKey(rules, [&](const std::string& pattern, plist_t value) {
            std::string why;
            std::size_t size = 0;
            if (!SafeSealRule(pattern, why, &size)) {
                problem = "resource seal rule refused: " + why;
                return false;
            }
            total += size;
            if (total > kMaxRulesSize) {
                problem =
                    "resource seal rules over " + std::to_string(kMaxRulesSize) + " once expanded";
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

namespace {

// A rule compiled the first time a path needs it.
struct LazyRule {
    const SealRule* rule = nullptr;
    std::unique_ptr<CompiledRule> compiled;
    bool failed = false;
};

// The weightiest rule matching `path`, compiling rules as they are needed; false when one
// does not compile.
bool BestRule(std::vector<LazyRule>& rules, const std::string& path, const SealRule*& best) {
    best = nullptr;
    for (LazyRule& r : rules) {
        if (best != nullptr && r.rule->weight <= best->weight) continue;
        if (!r.compiled && !r.failed) {
            auto compiled = std::make_unique<CompiledRule>();
            if (regcomp(&compiled->regex, r.rule->pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
                r.failed = true;
            } else {
                r.compiled = std::move(compiled);
            }
        }
        if (r.failed) return false;
        if (regexec(&r.compiled->regex, path.c_str(), 0, nullptr, 0) == 0) best = r.rule;
    }
    return true;
}

}  // namespace

SignatureVerdict CheckSealedResources(const SealedFolder& folder, std::string_view sealBytes,
                                      const VerifyOptions& options) {
    std::string problem;
    const auto seal = ParseResourceSeal(sealBytes, problem);
    if (!seal) return {SignatureCheck::NotChecked, problem};
    const int fd = folder.contentsFd;
    std::vector<std::string> differ;
    // The first nested item that failed its own check, by kind; and why the check is not
    // complete, when something could not be read. Neither hides a difference found.
    std::optional<SignatureVerdict> nestedModified, nestedFailed;
    std::string incomplete;
    const auto cancelled = [&] {
        return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
    };
    const auto notComplete = [&](std::string why) {
        if (incomplete.empty()) incomplete = std::move(why);
    };
    std::unordered_map<std::string, const SealEntry*> listed;
    std::set<std::string> nested;
    for (const SealEntry& e : seal->entries) {
        listed.emplace(e.path, &e);
        if (e.kind == SealEntry::Nested) nested.insert(e.path);
    }
    FolderCache folders(fd);
    for (const SealEntry& e : seal->entries) {
        if (cancelled()) {
            notComplete("cancelled");
            break;
        }
        const std::string& path = e.path;
        switch (e.kind) {
            case SealEntry::File: {
                std::string hash, name;
                const int folderFd = folders.FolderOf(path, name);
                const HashStatus s =
                    folderFd >= 0 ? HashFileInFolder(folderFd, name, e.digest, kMaxSealedFileBytes,
                                                     options.cancel, hash)
                                  : HashFileInFolder(fd, path, e.digest, kMaxSealedFileBytes,
                                                     options.cancel, hash);
                if (s == HashStatus::Missing && e.optional) break;
                if (s == HashStatus::TooLarge) {
                    notComplete("resource over 4 GiB");
                } else if (s == HashStatus::Changed) {
                    notComplete("changed while read");
                } else if (s == HashStatus::Cancelled) {
                    notComplete("cancelled");
                } else if (s == HashStatus::ReadError) {
                    notComplete("resource unreadable");
                } else if (s != HashStatus::Ok || hash != e.hash) {
                    differ.push_back(path);
                }
                break;
            }
            case SealEntry::Link: {
                std::string target;
                const OpenStatus s = ReadLinkInFolder(fd, path, target);
                if (s == OpenStatus::Missing && e.optional) break;
                if (s != OpenStatus::Ok || target != e.link) differ.push_back(path);
                break;
            }
            case SealEntry::Nested: {
                const EntryKind kind = KindInFolder(fd, path);
                if (kind == EntryKind::Missing) {
                    if (!e.optional) differ.push_back(path);
                    break;
                }
                const std::string shown = "nested code " + folder.shownPrefix + path + ": ";
                if (kind == EntryKind::Link || kind == EntryKind::Other) {
                    if (!nestedModified) {
                        nestedModified = SignatureVerdict{
                            SignatureCheck::Modified,
                            shown + (kind == EntryKind::Link ? "a link" : "not a file")};
                    }
                    break;
                }
                if (folder.nested == nullptr) break;
                NestedResult r = folder.nested->Check(fd, path, e);
                SignatureVerdict& v = r.verdict;
                if (v.check == SignatureCheck::NotSigned) {
                    v = {SignatureCheck::Modified, {}};
                    v.detail = "not signed";
                } else if (v.detail.empty() && v.check != SignatureCheck::Valid &&
                           v.check != SignatureCheck::ValidAdhoc) {
                    v.detail = KindText(v.check);
                }
                if (v.check == SignatureCheck::Valid || v.check == SignatureCheck::ValidAdhoc) {
                    if (!r.recorded) differ.push_back(path);
                } else if (v.check == SignatureCheck::Modified) {
                    if (!nestedModified)
                        nestedModified = SignatureVerdict{v.check, shown + v.detail};
                } else if (v.check == SignatureCheck::NotChecked) {
                    notComplete(shown + v.detail);
                } else if (!nestedFailed) {
                    nestedFailed = SignatureVerdict{v.check, shown + v.detail};
                }
                break;
            }
        }
    }

    // The walk runs whatever stopped the check of the listed files (a limit, nested code not
    // checked): an added file is a difference, and finding it costs a stat.
    if (!cancelled()) {
        // Files the seal does not list that its rules would have sealed: added. A version-1
        // seal never recorded links.
        std::vector<LazyRule> rules;
        for (const SealRule& r : seal->rules) {
            rules.emplace_back();
            rules.back().rule = &r;
        }
        bool rulesFailed = false;
        const WalkEnd end = WalkFolder(
            fd,
            [&](const std::string& path, EntryKind kind) {
                if (kind == EntryKind::Folder || listed.count(path) != 0) return true;
                if (OutsideSeal(folder, path)) return true;
                if (kind == EntryKind::Link && seal->version == 1) return true;
                const SealRule* best = nullptr;
                if (!BestRule(rules, path, best)) {
                    rulesFailed = true;
                    return false;
                }
                if (best != nullptr && !best->omit) differ.push_back(path);
                return true;
            },
            [&](const std::string& path) {
                return nested.count(path) == 0 && !OutsideSeal(folder, path);
            },
            options.cancel);
        if (rulesFailed) {
            notComplete("resource seal rule unreadable");
        } else if (end == WalkEnd::Cancelled) {
            notComplete("cancelled");
        } else if (end == WalkEnd::Unreadable) {
            notComplete("folder unreadable");
        } else if (end == WalkEnd::OverCaps) {
            notComplete("bundle over " + std::to_string(kMaxBundleEntries) + " files or " +
                        std::to_string(kMaxBundleDepth) + " folders deep");
        }
    }
    if (nestedModified) return *nestedModified;
    if (!differ.empty()) {
        std::vector<std::string> shown;
        for (auto& d : differ) shown.push_back(folder.shownPrefix + d);
        return {SignatureCheck::Modified, ResourcesText(std::move(shown))};
    }
    if (nestedFailed) return *nestedFailed;
    if (!incomplete.empty()) return {SignatureCheck::NotChecked, incomplete};
    return {SignatureCheck::Valid, {}};
}

bool HoldsSealableFiles(const SealedFolder& folder, const VerifyOptions& options) {
    if (KindInFolder(folder.contentsFd, "_CodeSignature/CodeResources") != EntryKind::Missing) {
        return true;
    }
    bool found = false;
    const WalkEnd end = WalkFolder(
        folder.contentsFd,
        [&](const std::string& path, EntryKind kind) {
            if (kind == EntryKind::Folder || OutsideSeal(folder, path) || OmittedByDefault(path)) {
                return true;
            }
            found = true;
            return false;
        },
        [&](const std::string& path) { return !OutsideSeal(folder, path); }, options.cancel);
    return found || end == WalkEnd::OverCaps || end == WalkEnd::Unreadable;
}

}  // namespace pivra
