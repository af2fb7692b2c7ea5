#include "scanner/code_resources.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "scanner/bundle_files.h"

namespace pivra {

namespace {

constexpr std::size_t kShownPaths = 3;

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

// The files that differ: how many, and the first few by name, so that a bundle of a million
// added files costs no more memory than one.
class Differences {
  public:
    void Add(const std::string& path) {
        ++count_;
        const auto at = std::lower_bound(first_.begin(), first_.end(), path);
        if (at - first_.begin() < static_cast<std::ptrdiff_t>(kShownPaths)) {
            first_.insert(at, path);
            if (first_.size() > kShownPaths) first_.pop_back();
        }
    }
    bool Empty() const { return count_ == 0; }
    std::string Text(const std::string& prefix) const {
        std::string text =
            std::to_string(count_) + (count_ == 1 ? " resource (" : " resources (");
        for (std::size_t k = 0; k < first_.size(); ++k) {
            if (k > 0) text += ", ";
            text += prefix + first_[k];
        }
        if (count_ > kShownPaths) text += ", ...";
        return text + ")";
    }

  private:
    std::size_t count_ = 0;
    std::vector<std::string> first_;
};

// The paths a seal lists, held as 16 bytes of their SHA-256 each: half a million listed
// paths take 8 MiB, whatever their length.
class PathSet {
  public:
    using Key = std::array<unsigned char, 16>;
    static Key KeyOf(std::string_view path) {
        unsigned char full[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(path.data(), path.size(), full, &length, EVP_sha256(), nullptr);
        Key key{};
        std::copy(full, full + key.size(), key.begin());
        return key;
    }
    void Add(std::string_view path) { keys_.push_back(KeyOf(path)); }
    void Seal() {
        std::sort(keys_.begin(), keys_.end());
        keys_.shrink_to_fit();
    }
    bool Has(std::string_view path) const {
        return !keys_.empty() && std::binary_search(keys_.begin(), keys_.end(), KeyOf(path));
    }

  private:
    std::vector<Key> keys_;
};

}  // namespace

std::string WeakSealProblem(const SealSummary& summary) {
    if (summary.version == 1) return "resource seal of version 1";
    if (summary.version != 2) return "resource seal without files";
    if (!summary.haveRules2 || summary.rules.empty()) return "resource seal without rules";
    // What a verifier lets a bundle's rules leave out; anything else left out could be code.
    static const char* const kAllowedOmissions[] = {
        "^(.*/)?\\.DS_Store$",
        "^Info\\.plist$",
        "^PkgInfo$",
        "^Resources/.*\\.lproj/locversion.plist$",
        "^.*\\.lproj/locversion.plist$",
    };
    bool catchAll = false;
    for (const SealRule& r : summary.rules) {
        if (r.pattern == "^.*" && r.plainTrue) catchAll = true;
        if (r.omit && std::none_of(std::begin(kAllowedOmissions), std::end(kAllowedOmissions),
                                   [&](const char* a) { return r.pattern == a; })) {
            return "resource seal rules omit more than a bundle may";
        }
    }
    if (!catchAll) return "resource seal rules without a catch-all";
    return {};
}

SignatureVerdict CheckSealedResources(const SealedFolder& folder, std::string_view sealBytes,
                                      const VerifyOptions& options) {
    // First pass: the seal's shape, its rules, and the paths it lists; no file is read.
    SealSummary summary;
    std::string problem;
    PathSet listed, nested;
    const bool readable = ReadResourceSeal(
        sealBytes,
        [&](const SealEntry& e) {
            listed.Add(e.path);
            if (e.kind == SealEntry::Nested) nested.Add(e.path);
            return true;
        },
        summary, problem);
    if (!readable) return {SignatureCheck::NotChecked, problem};
    if (std::string weak = WeakSealProblem(summary); !weak.empty()) {
        return {SignatureCheck::Broken, weak};
    }
    const SealRuleMatcher rules(summary.rules);
    if (!rules.Refusal().empty()) return {SignatureCheck::NotChecked, rules.Refusal()};
    listed.Seal();
    nested.Seal();

    const int fd = folder.contentsFd;
    Differences differ;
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
    FolderCache folders(fd);
    // Second pass: each listed item against the bundle, as the seal is read again.
    SealSummary again;
    ReadResourceSeal(
        sealBytes,
        [&](const SealEntry& e) {
            if (cancelled()) {
                notComplete("cancelled");
                return false;
            }
            const std::string& path = e.path;
            switch (e.kind) {
                case SealEntry::File: {
                    std::string hash, name;
                    const int folderFd = folders.FolderOf(path, name);
                    const HashStatus s =
                        folderFd >= 0
                            ? HashFileInFolder(folderFd, name, e.digest, kMaxSealedFileBytes,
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
                        differ.Add(path);
                    }
                    break;
                }
                case SealEntry::Link: {
                    std::string target;
                    const OpenStatus s = ReadLinkInFolder(fd, path, target);
                    if (s == OpenStatus::Missing && e.optional) break;
                    if (s != OpenStatus::Ok || target != e.link) differ.Add(path);
                    break;
                }
                case SealEntry::Nested: {
                    const EntryKind kind = KindInFolder(fd, path);
                    if (kind == EntryKind::Missing) {
                        if (!e.optional) differ.Add(path);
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
                        if (!r.recorded) differ.Add(path);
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
            return true;
        },
        again, problem);

    // The walk runs whatever stopped the check of the listed files (a limit, nested code not
    // checked): an added file is a difference, and finding it costs a stat.
    if (!cancelled()) {
        // Files the seal does not list that its rules would have sealed: added.
        const WalkEnd end = WalkFolder(
            fd,
            [&](const std::string& path, EntryKind kind) {
                if (kind == EntryKind::Folder || OutsideSeal(folder, path)) return true;
                if (listed.Has(path)) return true;
                if (rules.Seals(path)) differ.Add(path);
                return true;
            },
            [&](const std::string& path) {
                return !OutsideSeal(folder, path) && !nested.Has(path);
            },
            options.cancel);
        if (end == WalkEnd::Cancelled) {
            notComplete("cancelled");
        } else if (end == WalkEnd::Unreadable) {
            notComplete("folder unreadable");
        } else if (end == WalkEnd::OverCaps) {
            notComplete("bundle over " + std::to_string(kMaxBundleEntries) + " files or " +
                        std::to_string(kMaxBundleDepth) + " folders deep");
        }
    }
    if (nestedModified) return *nestedModified;
    if (!differ.Empty()) return {SignatureCheck::Modified, differ.Text(folder.shownPrefix)};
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
