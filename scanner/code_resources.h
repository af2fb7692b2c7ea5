#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/signature_check.h"

// The resource seal of a bundle (Contents/_CodeSignature/CodeResources): the files the
// signature covers besides the executable, and the rules that say which files it leaves out.
namespace pivra {

struct SealEntry {
    enum Kind { File, Link, Nested };
    std::string path;  // relative to Contents/
    Kind kind = File;
    std::string hash;               // File: the listed digest
    const char* digest = "SHA256";  // hash2; "SHA1" for the older hash
    bool optional = false;
    std::string link;    // Link: the link's text
    std::string cdhash;  // Nested: the nested code's CDHash
    std::string requirement;  // Nested: the code requirement recorded beside it
};

struct SealRule {
    std::string pattern;  // a POSIX extended regular expression over the path
    double weight = 1;
    bool omit = false;
};

struct ResourceSeal {
    int version = 2;  // 1: files and rules only
    std::vector<SealEntry> entries;
    std::vector<SealRule> rules;
};

// files2 and rules2, or files and rules when there is no files2. nullopt with `problem`
// saying why for a seal that is not a property list of that shape, lists a path that is
// not a plain relative path, is over the caps, or holds a rule that could make matching
// allocate without bound.
std::optional<ResourceSeal> ParseResourceSeal(std::string_view bytes, std::string& problem);

// Whether a seal rule is small enough to compile: no back-references, intervals of at most
// kMaxRuleInterval, no repeat of something that repeats (other than an optional one), and a
// bounded length. `why` says what was refused.
inline constexpr int kMaxRuleInterval = 16;
// And the size once intervals are expanded, per rule and for all the rules of a seal together.
inline constexpr std::size_t kMaxRuleSize = 2048;
inline constexpr std::size_t kMaxRulesSize = 4096;
bool SafeSealRule(std::string_view pattern, std::string& why, std::size_t* expandedSize = nullptr);

// Nested code the seal records by its CDHash, checked as code of its own.
struct NestedResult {
    SignatureVerdict verdict;
    std::vector<std::string> cdHashes;
    // Intact code that is not what `entry` records: some slice of some version carries
    // neither its CDHash nor satisfies its requirement.
    bool recorded = true;
};
class NestedCodeChecker {
  public:
    virtual ~NestedCodeChecker() = default;
    // The code at `path` below the folder `contentsFd`, as the seal's `entry` records it.
    virtual NestedResult Check(int contentsFd, const std::string& path,
                               const SealEntry& entry) = 0;
};

// Where a bundle's sealed files live and what stands outside its seal by nature.
struct SealedFolder {
    int contentsFd = -1;         // the folder the seal's paths are relative to
    std::string shownPrefix;     // put before a path in a detail: "Contents/"
    std::string mainExecutable;  // relative to the folder
    std::string infoPlist;       // relative to the folder
    NestedCodeChecker* nested = nullptr;
};

// Checks the sealed files against the seal: changed, missing and added files give Modified
// ("3 resources (Contents/a, ...)"), nested code that fails its own check gives that
// verdict ("nested code Contents/Frameworks/A.framework: ..."). A difference found stays a
// difference even when a later file cannot be read.
SignatureVerdict CheckSealedResources(const SealedFolder& folder, std::string_view sealBytes,
                                      const VerifyOptions& options);

// Whether the folder holds anything the default rules would seal (besides the main
// executable and Info.plist); a walk over the caps counts as yes.
bool HoldsSealableFiles(const SealedFolder& folder, const VerifyOptions& options);

}  // namespace pivra
