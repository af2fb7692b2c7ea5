#include <dirent.h>
#include <plist/plist.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "scanner/bundle_files.h"
#include "scanner/code_resources.h"
#include "scanner/info_plist.h"
#include "scanner/property_list.h"
#include "scanner/signature_check_parts.h"

// The bundle: where its parts are, its main executable, what lies outside every seal, and the
// nested code its seal records, checked by this same entry point one level deeper.
namespace pivra {

using sigcheck::Rank;
using sigcheck::Verdict;

namespace {

// Where a bundle keeps its parts: an app, plug-in or XPC service under Contents/, a versioned
// framework under Versions/<current>/, anything else flat.
struct Layout {
    std::string contents;     // relative to the bundle; empty: the bundle folder itself
    std::string infoPlist;    // relative to contents
    std::string executables;  // the folder of the main executable, relative to contents
    bool app = false;
    bool versioned = false;   // a framework with Versions/
    bool badVersion = false;  // Versions/ without a usable Current link
};

bool EndsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail.data(), tail.size()) == 0;
}

// A framework is always read through Versions/Current, the way the loader finds it: a
// Contents/ folder put beside it must not be checked in its place.
Layout FindLayout(int bundleFd, const std::string& bundleName) {
    const bool framework = EndsWith(bundleName, ".framework");
    if (!framework && KindInFolder(bundleFd, "Contents") == EntryKind::Folder) {
        return {"Contents", "Info.plist", "MacOS", true};
    }
    if (framework && KindInFolder(bundleFd, "Versions") != EntryKind::Missing) {
        std::string version;
        Layout versioned{"", "Resources/Info.plist", "", false, true};
        if (ReadLinkInFolder(bundleFd, "Versions/Current", version) == OpenStatus::Ok &&
            IsPlainRelativePath(version) && version.find('/') == std::string::npos &&
            KindInFolder(bundleFd, "Versions/" + version) == EntryKind::Folder) {
            versioned.contents = "Versions/" + version;
        } else {
            versioned.badVersion = true;
        }
        return versioned;
    }
    if (KindInFolder(bundleFd, "Resources/Info.plist") != EntryKind::Missing) {
        return {"", "Resources/Info.plist", "", false};
    }
    return {"", "Info.plist", "", false};
}

bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The main executable, relative to contents: CFBundleExecutable, else the bundle's name, else
// the one file of the executables folder. Empty when none is found.
std::string MainExecutable(int contentsFd, const Layout& layout, const BoundFile& info,
                           const std::string& bundleName) {
    if (info.state == BoundFile::Present) {
        const InfoDictionary dict = InfoDictionary::FromBytes(info.bytes);
        if (dict.IsString("CFBundleExecutable")) {
            // A name that leaves the executables' folder names no executable of this bundle.
            const std::string name = dict.Value("CFBundleExecutable");
            return PlainName(name) ? Join(layout.executables, name) : std::string();
        }
    }
    const std::string stem = bundleName.substr(0, bundleName.rfind('.'));
    if (PlainName(stem) &&
        KindInFolder(contentsFd, Join(layout.executables, stem)) != EntryKind::Missing) {
        return Join(layout.executables, stem);
    }
    if (!layout.app) return {};
    const int fd = OpenFolderInFolder(contentsFd, layout.executables);
    if (fd < 0) return {};
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return {};
    }
    std::string only;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        only = name;
        if (++count > 1) break;
    }
    ::closedir(dir);
    return count == 1 ? Join(layout.executables, only) : std::string();
}

BoundFile ReadBound(int folder, const std::string& relative, const char* label, uint64_t maxBytes,
                    bool plist) {
    BoundFile f;
    switch (ReadFileInFolder(folder, relative, maxBytes, f.bytes)) {
        case HashStatus::Ok:
            f.state = BoundFile::Present;
            if (plist) {
                PlistPtr parsed = ParsePlist(f.bytes);
                const auto root = static_cast<plist_t>(parsed.get());
                if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) {
                    f.state = BoundFile::Malformed;
                }
            }
            break;
        case HashStatus::Missing:
            f.state = BoundFile::Missing;
            break;
        case HashStatus::TooLarge:
            f.state = BoundFile::Unreadable;
            f.reason = std::string(label) + " over " + std::to_string(maxBytes >> 20) + " MiB";
            break;
        case HashStatus::Changed:
            f.state = BoundFile::Unreadable;
            f.reason = std::string(label) + " changed while read";
            break;
        case HashStatus::Link:
        case HashStatus::NotRegular:
            // Never followed or opened: as good as missing for what it was signed as.
            f.state = BoundFile::Missing;
            break;
        default:
            f.state = BoundFile::Unreadable;
            f.reason = std::string(label) + " unreadable";
    }
    return f;
}

// Anything at the bundle's top beside Contents/, or in _CodeSignature/ beside the seal, is
// outside every signature. The first such name, or empty.
std::string UnsealedContents(int bundleFd, const Layout& layout) {
    std::vector<std::string> found;
    const auto list = [&](const std::string& folder, auto allowed) {
        const int fd = folder.empty() ? ::dup(bundleFd) : OpenFolderInFolder(bundleFd, folder);
        if (fd < 0) return;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || allowed(name)) continue;
            found.push_back(Join(folder, name));
            if (found.size() > 64) break;
        }
        ::closedir(dir);
    };
    if (layout.app) {
        list("", [](const std::string& name) { return name == "Contents" || name == ".DS_Store"; });
    }
    if (layout.versioned) {
        // The top of a framework holds Versions/ and links into its current version only.
        list("", [&](const std::string& name) {
            if (name == "Versions" || name == ".DS_Store") return true;
            std::string target;
            return ReadLinkInFolder(bundleFd, name, target) == OpenStatus::Ok &&
                   target == "Versions/Current/" + name;
        });
        list("Versions", [&](const std::string& name) {
            return name == "Current" ||
                   KindInFolder(bundleFd, "Versions/" + name) == EntryKind::Folder;
        });
    }
    list(Join(layout.contents, "_CodeSignature"),
         [](const std::string& name) { return name == "CodeResources"; });
    // The receipt and the stapled ticket stand outside the seal: they may hold nothing else.
    list(Join(layout.contents, "_MASReceipt"), [&](const std::string& name) {
        return name == "receipt" &&
               KindInFolder(bundleFd, Join(layout.contents, "_MASReceipt/receipt")) ==
                   EntryKind::File;
    });
    const EntryKind ticket = KindInFolder(bundleFd, Join(layout.contents, "CodeResources"));
    if (ticket != EntryKind::Missing && ticket != EntryKind::File) {
        found.push_back(Join(layout.contents, "CodeResources"));
    }
    if (found.empty()) return {};
    return *std::min_element(found.begin(), found.end());
}

class NestedWalk;

NestedResult VerifyBundleFolder(int bundleFd, const std::string& bundleName, int depth, int& items,
                                const VerifyOptions& options);

// Nested code, checked by the same entry points as the app itself, one level deeper.
class NestedWalk final : public NestedCodeChecker {
  public:
    NestedWalk(int depth, int& items, const VerifyOptions& options)
        : depth_(depth), items_(items), options_(options) {}

    NestedResult Check(int contentsFd, const std::string& path) override {
        if (depth_ + 1 > kMaxNestingDepth) {
            return {Verdict(SignatureCheck::NotChecked,
                            "nested deeper than " + std::to_string(kMaxNestingDepth)),
                    {}};
        }
        if (++items_ > kMaxNestedItems) {
            return {Verdict(SignatureCheck::NotChecked,
                            "over " + std::to_string(kMaxNestedItems) + " nested items"),
                    {}};
        }
        const std::string name =
            path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        if (KindInFolder(contentsFd, path) == EntryKind::Folder) {
            const int fd = OpenFolderInFolder(contentsFd, path);
            if (fd < 0) return {Verdict(SignatureCheck::NotChecked, "unreadable"), {}};
            NestedResult r = VerifyBundleFolder(fd, name, depth_ + 1, items_, options_);
            ::close(fd);
            return r;
        }
        int fd = -1;
        if (OpenInFolder(contentsFd, path, fd) != OpenStatus::Ok) {
            return {Verdict(SignatureCheck::Modified, "not a file"), {}};
        }
        DescriptorSource file(fd);
        if (!file.ok()) return {Verdict(SignatureCheck::NotChecked, "unreadable"), {}};
        if (file.Size() > kMaxVerifiedExecutableBytes) {
            return {Verdict(SignatureCheck::NotChecked, "over 4 GiB"), {}};
        }
        BoundFiles bound;
        bound.infoPlist.state = BoundFile::NotApplicable;
        ExecutableCheck exe = VerifyExecutable(file, bound, options_);
        if (file.Changed()) return {Verdict(SignatureCheck::NotChecked, "changed while read"), {}};
        std::vector<CodeFacts> facts =
            GatherCodeFacts(file, {}, exe.verdict.check == SignatureCheck::Valid);
        return {exe.verdict, std::move(exe.cdHashes), std::move(facts)};
    }

  private:
    int depth_;
    int& items_;
    const VerifyOptions& options_;
};

SignatureVerdict Worse(SignatureVerdict a, SignatureVerdict b) {
    return Rank(b.check) > Rank(a.check) ? b : a;
}

NestedResult VerifyBundleFolder(int bundleFd, const std::string& bundleName, int depth, int& items,
                                const VerifyOptions& options) {
    const Layout layout = FindLayout(bundleFd, bundleName);
    if (layout.badVersion) {
        return {Verdict(depth > 0 ? SignatureCheck::Modified : SignatureCheck::NotChecked,
                        "no current version"),
                {}};
    }
    const int contentsFd =
        layout.contents.empty() ? ::dup(bundleFd) : OpenFolderInFolder(bundleFd, layout.contents);
    if (contentsFd < 0) return {Verdict(SignatureCheck::NotChecked, "bundle unreadable"), {}};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{contentsFd};
    BoundFiles bound;
    bound.infoPlist = ReadBound(contentsFd, layout.infoPlist, "Info.plist", kMaxPlistBytes, true);
    bound.codeResources = ReadBound(contentsFd, "_CodeSignature/CodeResources", "resource seal",
                                    kMaxSealBytes, false);
    // Nested code the seal recorded, or a bundle that holds a seal, whose executable is gone
    // is not what was sealed.
    const SignatureCheck gone = depth > 0 || bound.codeResources.state != BoundFile::Missing
                                    ? SignatureCheck::Modified
                                    : SignatureCheck::NotChecked;
    const std::string main = MainExecutable(contentsFd, layout, bound.infoPlist, bundleName);
    if (main.empty()) return {Verdict(gone, "no main executable"), {}};
    int fd = -1;
    switch (OpenInFolder(contentsFd, main, fd)) {
        case OpenStatus::Ok:
            break;
        case OpenStatus::Missing:
        case OpenStatus::BadPath:
            return {Verdict(gone, "main executable missing"), {}};
        case OpenStatus::Link:
            return {Verdict(gone, "main executable is a link"), {}};
        case OpenStatus::NotRegular:
            return {Verdict(gone, "main executable is not a file"), {}};
        case OpenStatus::Error:
            return {Verdict(SignatureCheck::NotChecked, "main executable unreadable"), {}};
    }
    DescriptorSource file(fd);
    if (!file.ok()) return {Verdict(SignatureCheck::NotChecked, "main executable unreadable"), {}};
    if (file.Size() > kMaxVerifiedExecutableBytes) {
        return {Verdict(SignatureCheck::NotChecked, "main executable over 4 GiB"), {}};
    }
    ExecutableCheck exe = VerifyExecutable(file, bound, options);
    NestedResult result{exe.verdict, std::move(exe.cdHashes), {}};
    // What a requirement recorded for nested code is evaluated against.
    if (depth > 0) {
        result.slices = GatherCodeFacts(file, bound.infoPlist.bytes,
                                        exe.verdict.check == SignatureCheck::Valid);
    }
    if (file.Changed()) {
        result.verdict = Verdict(SignatureCheck::NotChecked, "changed while read");
        return result;
    }
    if (exe.verdict.check == SignatureCheck::Modified ||
        exe.verdict.check == SignatureCheck::NotSigned) {
        return result;
    }
    SealedFolder sealed;
    sealed.contentsFd = contentsFd;
    sealed.shownPrefix = layout.contents.empty() ? "" : layout.contents + "/";
    sealed.mainExecutable = main;
    sealed.infoPlist = layout.infoPlist;
    // An executable that binds no seal could have been taken from anywhere and put here.
    if (Rank(exe.verdict.check) == 0 && !exe.sealBound && HoldsSealableFiles(sealed, options)) {
        result.verdict = Verdict(SignatureCheck::Modified, "resource seal");
        return result;
    }
    // An executable signed by someone that does not bind the Info.plist beside it leaves
    // the bundle's name and identity free to change.
    if (exe.verdict.check == SignatureCheck::Valid && !exe.infoBound &&
        bound.infoPlist.state != BoundFile::Missing) {
        result.verdict = Verdict(SignatureCheck::Modified, "Info.plist");
        return result;
    }
    const std::string unsealed = UnsealedContents(bundleFd, layout);
    if (!unsealed.empty()) {
        result.verdict = Verdict(SignatureCheck::Modified, "unsealed contents: " + unsealed);
        return result;
    }
    if (!exe.sealBound || !options.resources || bound.codeResources.state != BoundFile::Present) {
        return result;
    }
    NestedWalk walk(depth, items, options);
    sealed.nested = &walk;
    result.verdict =
        Worse(exe.verdict, CheckSealedResources(sealed, bound.codeResources.bytes, options));
    return result;
}

}  // namespace

SignatureVerdict CheckSealedFolder(const std::string& contentsPath, std::string_view sealBytes,
                                   const std::string& mainExecutable,
                                   const VerifyOptions& options) {
    const BundleFolder contents(contentsPath);
    if (!contents.ok()) return Verdict(SignatureCheck::NotChecked, "bundle unreadable");
    int items = 0;
    NestedWalk walk(0, items, options);
    SealedFolder sealed;
    sealed.contentsFd = contents.fd();
    sealed.shownPrefix = "Contents/";
    sealed.mainExecutable = mainExecutable;
    sealed.infoPlist = "Info.plist";
    sealed.nested = &walk;
    return CheckSealedResources(sealed, sealBytes, options);
}

SignatureVerdict VerifyBundleSignature(const std::string& bundlePath,
                                       const VerifyOptions& options) {
    const BundleFolder bundle(bundlePath);
    if (!bundle.ok()) return Verdict(SignatureCheck::NotChecked, "bundle unreadable");
    std::string name = bundlePath;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    int items = 0;
    return VerifyBundleFolder(bundle.fd(), name, 0, items, options).verdict;
}

}  // namespace pivra
