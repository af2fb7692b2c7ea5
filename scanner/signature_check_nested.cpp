#include <dirent.h>
#include <plist/plist.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "scanner/bundle_files.h"
#include "scanner/code_requirement.h"
#include "scanner/code_resources.h"
#include "scanner/info_plist.h"
#include "scanner/property_list.h"
#include "scanner/signature_check_nested.h"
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

SignatureVerdict Worse(SignatureVerdict a, SignatureVerdict b) {
    return Rank(b.check) > Rank(a.check) ? b : a;
}

// What one bundle folder gave: its verdict and the code of each version checked.
struct FolderResult {
    SignatureVerdict verdict;
    std::vector<CodeUnit> units;
    std::vector<std::string> cdHashes;
};

FolderResult VerifyBundleFolder(int bundleFd, const std::string& bundleName, int depth, int& items,
                                const VerifyOptions& options);

// Nested code, checked by the same entry points as the app itself, one level deeper, then
// held against the entry the seal records for it.
class NestedWalk final : public NestedCodeChecker {
  public:
    NestedWalk(int depth, int& items, const VerifyOptions& options)
        : depth_(depth), items_(items), options_(options) {}

    NestedResult Check(int contentsFd, const std::string& path, const SealEntry& entry) override {
        FolderResult r = CheckCode(contentsFd, path);
        NestedResult out{r.verdict, std::move(r.cdHashes)};
        if (out.verdict.check != SignatureCheck::Valid &&
            out.verdict.check != SignatureCheck::ValidAdhoc) {
            return out;
        }
        const SignatureVerdict match = MatchSealEntry(entry.cdhash, entry.requirement, r.units);
        if (match.check == SignatureCheck::Modified) {
            out.recorded = false;
        } else if (match.check != SignatureCheck::Valid) {
            out.verdict = match;
        }
        return out;
    }

  private:
    FolderResult CheckCode(int contentsFd, const std::string& path) {
        if (depth_ + 1 > kMaxNestingDepth) {
            return {Verdict(SignatureCheck::NotChecked,
                            "nested deeper than " + std::to_string(kMaxNestingDepth)),
                    {},
                    {}};
        }
        if (++items_ > kMaxNestedItems) {
            return {Verdict(SignatureCheck::NotChecked,
                            "over " + std::to_string(kMaxNestedItems) + " nested items"),
                    {},
                    {}};
        }
        const std::string name =
            path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        if (KindInFolder(contentsFd, path) == EntryKind::Folder) {
            const int fd = OpenFolderInFolder(contentsFd, path);
            if (fd < 0) return {Verdict(SignatureCheck::NotChecked, "unreadable"), {}, {}};
            FolderResult r = VerifyBundleFolder(fd, name, depth_ + 1, items_, options_);
            ::close(fd);
            return r;
        }
        int fd = -1;
        if (OpenInFolder(contentsFd, path, fd) != OpenStatus::Ok) {
            return {Verdict(SignatureCheck::Modified, "not a file"), {}, {}};
        }
        DescriptorSource file(fd);
        if (!file.ok()) return {Verdict(SignatureCheck::NotChecked, "unreadable"), {}, {}};
        if (file.Size() > kMaxVerifiedExecutableBytes) {
            return {Verdict(SignatureCheck::NotChecked, "over 4 GiB"), {}, {}};
        }
        BoundFiles bound;
        bound.infoPlist.state = BoundFile::NotApplicable;
        ExecutableCheck exe = VerifyExecutable(file, bound, options_);
        if (file.Changed()) {
            return {Verdict(SignatureCheck::NotChecked, "changed while read"), {}, {}};
        }
        return {exe.verdict, {{"", std::move(exe.slices)}}, std::move(exe.cdHashes)};
    }

    int depth_;
    int& items_;
    const VerifyOptions& options_;
};

// One version of a bundle (or the bundle itself): its main executable, Info.plist, resource
// seal, what stands outside the seal, and the nested code the seal records.
FolderResult VerifyContents(int bundleFd, const Layout& layout, const std::string& bundleName,
                            int depth, int& items, const VerifyOptions& options) {
    const int contentsFd =
        layout.contents.empty() ? ::dup(bundleFd) : OpenFolderInFolder(bundleFd, layout.contents);
    if (contentsFd < 0) return {Verdict(SignatureCheck::NotChecked, "bundle unreadable"), {}, {}};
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
    if (main.empty()) return {Verdict(gone, "no main executable"), {}, {}};
    int fd = -1;
    switch (OpenInFolder(contentsFd, main, fd)) {
        case OpenStatus::Ok:
            break;
        case OpenStatus::Missing:
        case OpenStatus::BadPath:
            return {Verdict(gone, "main executable missing"), {}, {}};
        case OpenStatus::Link:
            return {Verdict(gone, "main executable is a link"), {}, {}};
        case OpenStatus::NotRegular:
            return {Verdict(gone, "main executable is not a file"), {}, {}};
        case OpenStatus::Error:
            return {Verdict(SignatureCheck::NotChecked, "main executable unreadable"), {}, {}};
    }
    DescriptorSource file(fd);
    if (!file.ok()) {
        return {Verdict(SignatureCheck::NotChecked, "main executable unreadable"), {}, {}};
    }
    if (file.Size() > kMaxVerifiedExecutableBytes) {
        return {Verdict(SignatureCheck::NotChecked, "main executable over 4 GiB"), {}, {}};
    }
    ExecutableCheck exe = VerifyExecutable(file, bound, options);
    FolderResult result{exe.verdict, {{"", std::move(exe.slices)}}, std::move(exe.cdHashes)};
    if (file.Changed()) {
        result.verdict = Verdict(SignatureCheck::NotChecked, "changed while read");
        return result;
    }
    if (exe.verdict.check == SignatureCheck::Modified ||
        exe.verdict.check == SignatureCheck::NotSigned) {
        return result;
    }
    // Every bundle has a place for resources, so whoever signed it, an executable that binds
    // no seal leaves them free to change (and could have been taken from anywhere). An
    // Info.plist it does not bind is no failure: nothing reads it as signed.
    if (Rank(exe.verdict.check) == 0 && !exe.sealBound) {
        result.verdict = Verdict(SignatureCheck::Modified, "resources not sealed");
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
    SealedFolder sealed;
    sealed.contentsFd = contentsFd;
    sealed.shownPrefix = layout.contents.empty() ? "" : layout.contents + "/";
    sealed.mainExecutable = main;
    sealed.infoPlist = layout.infoPlist;
    NestedWalk walk(depth, items, options);
    sealed.nested = &walk;
    result.verdict =
        Worse(exe.verdict, CheckSealedResources(sealed, bound.codeResources.bytes, options));
    return result;
}

// The versions of a framework other than the current one: the loader runs whichever
// version an install name names, so each is checked as code of its own.
void VerifyOtherVersions(int bundleFd, const Layout& layout, const std::string& bundleName,
                         int depth, int& items, const VerifyOptions& options,
                         FolderResult& result) {
    std::vector<std::string> versions;
    const int fd = OpenFolderInFolder(bundleFd, "Versions");
    if (fd < 0) {
        result.verdict =
            Worse(result.verdict, Verdict(SignatureCheck::NotChecked, "Versions unreadable"));
        return;
    }
    if (DIR* dir = ::fdopendir(fd)) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || name == "Current") continue;
            // Links and files there are refused as unsealed contents; only folders are code.
            if (KindInFolder(bundleFd, "Versions/" + name) != EntryKind::Folder) continue;
            if ("Versions/" + name == layout.contents) continue;
            versions.push_back(name);
            if (versions.size() > static_cast<std::size_t>(kMaxNestedItems)) break;
        }
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    std::sort(versions.begin(), versions.end());
    for (const std::string& version : versions) {
        const std::string label = "Versions/" + version;
        if (++items > kMaxNestedItems) {
            result.verdict =
                Worse(result.verdict,
                      Verdict(SignatureCheck::NotChecked,
                              "over " + std::to_string(kMaxNestedItems) + " nested items"));
            return;
        }
        Layout other = layout;
        other.contents = label;
        FolderResult r = VerifyContents(bundleFd, other, bundleName, depth, items, options);
        SignatureVerdict v = r.verdict;
        if (v.check == SignatureCheck::NotSigned)
            v = Verdict(SignatureCheck::Modified, "not signed");
        if (Rank(v.check) > 0) {
            v.detail =
                label + ": " + (v.detail.empty() ? std::string("signature broken") : v.detail);
            result.verdict = Worse(result.verdict, v);
            if (v.check == SignatureCheck::Modified) return;
            continue;
        }
        for (CodeUnit& unit : r.units) {
            unit.label = label;
            result.units.push_back(std::move(unit));
        }
    }
}

FolderResult VerifyBundleFolder(int bundleFd, const std::string& bundleName, int depth, int& items,
                                const VerifyOptions& options) {
    const Layout layout = FindLayout(bundleFd, bundleName);
    if (layout.badVersion) {
        return {Verdict(depth > 0 ? SignatureCheck::Modified : SignatureCheck::NotChecked,
                        "no current version"),
                {},
                {}};
    }
    FolderResult result = VerifyContents(bundleFd, layout, bundleName, depth, items, options);
    if (layout.versioned && result.verdict.check != SignatureCheck::Modified) {
        VerifyOtherVersions(bundleFd, layout, bundleName, depth, items, options, result);
    }
    return result;
}

bool Carries(const SliceIdentity& slice, const std::string& cdhash) {
    return !cdhash.empty() &&
           std::any_of(slice.cdHashes.begin(), slice.cdHashes.end(), [&](const std::string& h) {
               return h.compare(0, cdhash.size(), cdhash) == 0;
           });
}

// The one requirement form decided here: `cdhash H"..."` terms joined by `or`, as the
// designated requirement of ad hoc code lists each architecture. nullopt for any other text.
std::optional<std::vector<std::string>> CdHashList(std::string_view text) {
    std::vector<std::string> hashes;
    const auto skipSpaces = [&] {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
    };
    for (;;) {
        skipSpaces();
        if (text.substr(0, 9) != "cdhash H\"") return std::nullopt;
        text.remove_prefix(9);
        const std::size_t end = text.find('"');
        // A CDHash is 20 bytes: anything shorter would name every hash it begins.
        if (end != 2 * sigcheck::kCdHashBytes) {
            return std::nullopt;
        }
        std::string bytes;
        for (std::size_t k = 0; k < end; k += 2) {
            const auto nibble = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            const int hi = nibble(text[k]), lo = nibble(text[k + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            bytes.push_back(static_cast<char>(hi * 16 + lo));
        }
        hashes.push_back(std::move(bytes));
        text.remove_prefix(end + 1);
        skipSpaces();
        if (text.empty()) return hashes;
        if (text.substr(0, 2) != "or") return std::nullopt;
        text.remove_prefix(2);
        if (hashes.size() > 64) return std::nullopt;
    }
}

}  // namespace

RequirementMatch SatisfiesSealRequirement(std::string_view requirement, const SliceIdentity& slice,
                                          const SliceIdentity* /*recorded*/) {
    if (const auto hashes = CdHashList(requirement)) {
        for (const std::string& h : *hashes) {
            if (Carries(slice, h)) return RequirementMatch::Satisfied;
        }
        return RequirementMatch::NotSatisfied;
    }
    // Every other form through the requirement language. The slice was verified before it
    // is asked about: a certificate-signed one up to the pinned root.
    CodeFacts facts;
    facts.identifier = slice.identifier;
    facts.cdHashes = slice.cdHashes;
    if (!slice.adhoc) facts.chain = CertificateChain(slice.cms);
    facts.appleRoot = !slice.adhoc && !facts.chain.empty();
    facts.infoKnown = false;
    facts.entitlementsKnown = false;
    switch (EvaluateRequirementText(requirement, facts).result) {
        case RequirementResult::Satisfied:
            return RequirementMatch::Satisfied;
        case RequirementResult::NotSatisfied:
            return RequirementMatch::NotSatisfied;
        case RequirementResult::Unknown:
            break;
    }
    return RequirementMatch::NotEvaluated;
}

SignatureVerdict MatchSealEntry(const std::string& cdhash, const std::string& requirement,
                                const std::vector<CodeUnit>& units) {
    // The code the seal names must be here: some slice of the version the loader takes.
    const SliceIdentity* recorded = nullptr;
    if (!units.empty()) {
        for (const SliceIdentity& s : units.front().slices) {
            if (Carries(s, cdhash)) {
                recorded = &s;
                break;
            }
        }
    }
    // An entry recorded by its requirement alone (older signers) leaves every slice to it.
    if (recorded == nullptr && !cdhash.empty()) return Verdict(SignatureCheck::Modified);
    std::string undecided;
    for (const CodeUnit& unit : units) {
        for (const SliceIdentity& slice : unit.slices) {
            if (Carries(slice, cdhash)) continue;
            switch (SatisfiesSealRequirement(requirement, slice, recorded)) {
                case RequirementMatch::Satisfied:
                    break;
                case RequirementMatch::NotSatisfied:
                    return Verdict(SignatureCheck::Modified);
                case RequirementMatch::NotEvaluated:
                    if (undecided.empty()) {
                        undecided = (unit.label.empty() ? "" : unit.label + " ") + slice.arch;
                    }
                    break;
            }
        }
    }
    if (!undecided.empty()) {
        return Verdict(SignatureCheck::NotChecked,
                       undecided + " not recorded by the seal, its requirement not evaluated");
    }
    return Verdict(SignatureCheck::Valid);
}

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
