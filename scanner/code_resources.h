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
};

struct SealRule {
    std::string pattern;  // a POSIX extended regular expression over the path
    double weight = 1;
    bool omit = false;
};

struct ResourceSeal {
    std::vector<SealEntry> entries;
    std::vector<SealRule> rules;
};

// files2 and rules2, or files and rules when there is no files2. nullopt with `problem`
// saying why for a seal that is not a property list of that shape, lists a path that is
// not a plain relative path, or is over the caps.
std::optional<ResourceSeal> ParseResourceSeal(std::string_view bytes, std::string& problem);

// Checks the sealed files of the bundle held open at `bundleFd` against the seal:
// changed, missing and added files give Modified ("3 resources (Contents/a, ...)").
// `mainExecutable` (relative to Contents/) stands outside the seal.
SignatureVerdict CheckSealedResources(int bundleFd, std::string_view sealBytes,
                                      const std::string& mainExecutable,
                                      const VerifyOptions& options);

}  // namespace pivra
