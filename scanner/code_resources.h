#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/seal_rules.h"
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
    std::string link;         // Link: the link's text
    std::string cdhash;       // Nested: the nested code's CDHash, when recorded
    std::string requirement;  // Nested: the code requirement it must satisfy, when recorded
};

struct SealSummary {
    // 2: files2 and rules2 are what counts; 1: only the older files and rules; 0: neither.
    int version = 0;
    bool haveFiles2 = false;
    bool haveRules2 = false;
    std::vector<SealRule> rules;  // rules2, in the seal's order
    std::size_t entries = 0;      // in files2
};

// Reads a seal streaming: `entry` is called for each files2 entry in order (return false to
// stop), the rules are gathered in `summary`. False with `problem` saying why for a seal that
// is not a property list of that shape, lists a path that is not a plain relative path, or
// is over the caps. Nothing grows with the number of entries.
bool ReadResourceSeal(std::string_view bytes, const std::function<bool(const SealEntry&)>& entry,
                      SealSummary& summary, std::string& problem);

// Why a seal cannot vouch for its bundle even when every file matches: an older version,
// no rules, rules that seal less than a bundle needs. Empty when it can.
std::string WeakSealProblem(const SealSummary& summary);

// Nested code the seal records, checked as code of its own: by its CDHash, or by the code
// requirement it must satisfy (older signers record only that).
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
