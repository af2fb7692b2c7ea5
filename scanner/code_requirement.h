#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/code_signature.h"

// The code requirement language: what a seal records for nested code ("identifier \"x\" and
// anchor apple generic and certificate leaf[subject.OU] = \"TEAM\"") and what a signature
// carries in compiled form (its designated requirement). Both forms read into one small
// tree, evaluated against the facts of a piece of code, and printed back as text. Sizes
// and depths are bounded; whatever is not understood evaluates to Unknown, never to true.
namespace pivra {

// What a requirement may ask about one slice of code.
struct CodeFacts {
    std::string identifier;
    std::vector<std::string> cdHashes;  // every CodeDirectory's full hash
    // The signing certificates in DER, leaf first, as far as the signature carries them;
    // empty when the code is signed ad hoc.
    std::vector<std::string> chain;
    // The chain was verified up to the pinned Apple root.
    bool appleRoot = false;
    std::string infoPlist;     // the bundle's Info.plist, empty when none
    std::string entitlements;  // the entitlements' XML, empty when none
    // False when the caller does not know them: terms on them are then not understood.
    bool infoKnown = true;
    bool entitlementsKnown = true;
};

enum class RequirementResult { Satisfied, NotSatisfied, Unknown };
struct RequirementOutcome {
    RequirementResult result = RequirementResult::Unknown;
    std::string why;  // Unknown: "not understood: platform", "over 64 levels deep", ...
};

struct RequirementNode;
struct Requirement {
    std::shared_ptr<const RequirementNode> root;
};

// Caps on one requirement.
inline constexpr std::size_t kMaxRequirementBytes = 64 * 1024;
inline constexpr int kMaxRequirementDepth = 64;
inline constexpr std::size_t kMaxRequirementNodes = 1024;

// The text form; nullopt with `why` when it cannot be read.
std::optional<Requirement> ParseRequirementText(std::string_view text, std::string& why);
// A compiled requirement blob (magic 0xfade0c00); an opcode not known is kept as such and
// evaluates to Unknown (or to false when it is marked so).
std::optional<Requirement> ParseRequirementBlob(std::string_view blob, std::string& why);
// The designated requirement (type 3) of a requirement set (magic 0xfade0c01); nullopt with
// `why` empty when the set holds none.
std::optional<Requirement> DesignatedRequirementOf(std::string_view set, std::string& why);

RequirementOutcome Evaluate(const Requirement& requirement, const CodeFacts& facts);
RequirementOutcome EvaluateRequirementText(std::string_view text, const CodeFacts& facts);

// As codesign prints it: `identifier "com.example.app" and anchor apple generic`.
std::string RequirementText(const Requirement& requirement);

// The certificates a CMS signature carries, leaf first, each followed by its issuer.
std::vector<std::string> CertificateChain(std::string_view cmsDer);

// The facts of every slice of an executable (no check is made here: the caller has verified
// the code). `verifiedToRoot`: its signature's chain was verified up to the pinned root.
std::vector<CodeFacts> GatherCodeFacts(ByteSource& file, std::string_view infoPlist,
                                       bool verifiedToRoot);

// The designated requirement of the slice a Mac would run, as text: the one the signature
// states, or for code signed ad hoc without one, the implied `cdhash H"..."`. Empty when
// neither is there; `why` says when it could not be read.
std::string DesignatedRequirementText(ByteSource& file, std::string& why);

// The same for the main executable of the bundle at `bundlePath` (an app's
// Contents/MacOS/<CFBundleExecutable>, read without following links).
std::string BundleDesignatedRequirement(const std::string& bundlePath);

}  // namespace pivra
