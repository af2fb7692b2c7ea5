#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/code_signature.h"

// Whether an app is still what was signed: every slice's code pages and special slots
// against its CodeDirectories, the CMS signature over the CodeDirectory, the certificate
// chain up to a pinned root, and the sealed resources. OpenSSL does every digest and
// signature check.
namespace pivra {

enum class SignatureCheck { Valid, ValidAdhoc, Modified, Broken, Untrusted, NotSigned, NotChecked };

// The stable token written to files: "valid", "valid-adhoc", "modified", "broken",
// "untrusted", "not-signed", "not-checked".
const char* SignatureCheckToken(SignatureCheck check);
std::optional<SignatureCheck> SignatureCheckFromToken(std::string_view token);

struct SignatureVerdict {
    SignatureCheck check = SignatureCheck::NotChecked;
    // Modified: the first thing that differs ("code (x86_64, page 12)", "Info.plist", ...);
    // NotChecked: why; otherwise empty.
    std::string detail;
};

using Fingerprint = std::array<unsigned char, 32>;
// The SHA-256 fingerprint of "Apple Root CA", the one root the product trusts.
Fingerprint AppleRootFingerprint();

struct VerifyOptions {
    Fingerprint trustedRoot = AppleRootFingerprint();
    const std::atomic<bool>* cancel = nullptr;
    // The time certificates are checked at when a signature carries neither a time-stamp
    // token nor a signing time; nullopt: now.
    std::optional<std::time_t> now;
    bool resources = true;  // check the sealed resources too
};

// Bounds on what one check reads.
inline constexpr uint64_t kMaxVerifiedExecutableBytes = uint64_t{4} << 30;  // 4 GiB
inline constexpr uint64_t kMaxSealedFileBytes = uint64_t{4} << 30;          // 4 GiB
inline constexpr std::size_t kMaxSealEntries = 500'000;
// The seal is read streaming, so its size bounds only the time: 500,000 entries as codesign
// writes them take some 100 MiB.
inline constexpr std::size_t kMaxSealBytes = 256 * 1024 * 1024;
inline constexpr std::size_t kMaxBundleEntries = 1'000'000;
inline constexpr int kMaxBundleDepth = 64;
// Nested code inside nested code, and nested items checked for one app in all.
inline constexpr int kMaxNestingDepth = 8;
inline constexpr int kMaxNestedItems = 2'000;

// A file the CodeDirectory binds through a special slot, as the bundle holds it.
struct BoundFile {
    // Malformed: present but not a property list where one is expected. NotApplicable: the
    // code has no such file to bind (a loose executable's Info.plist is inside it).
    enum State { Missing, Present, Unreadable, Malformed, NotApplicable } state = Missing;
    std::string bytes;   // Present
    std::string reason;  // Unreadable: why, for "Not checked: ..."
};
struct BoundFiles {
    BoundFile infoPlist;      // Contents/Info.plist
    BoundFile codeResources;  // Contents/_CodeSignature/CodeResources
};

// One slice of an executable as the seal of an enclosing bundle sees it.
struct SliceIdentity {
    std::string arch;
    std::vector<std::string> cdHashes;  // of each CodeDirectory, the first 20 bytes
    std::string identifier;
    bool adhoc = true;
    std::string team;  // the leaf certificate's Team ID, when a certificate signs
    std::string cms;   // the CMS signature (DER), for requirements on its certificates
};

struct ExecutableCheck {
    SignatureVerdict verdict;
    // Every CodeDirectory of every slice binds the resource seal.
    bool sealBound = false;
    // Every CodeDirectory's hash (as the seal of an enclosing bundle records nested code:
    // the first 20 bytes), over all slices.
    std::vector<std::string> cdHashes;
    // Every signed slice, in file order.
    std::vector<SliceIdentity> slices;
};

// Checks every slice of an executable against its signature and the bound files. Reads
// through `file` in large blocks; a read that fails gives NotChecked.
ExecutableCheck VerifyExecutable(ByteSource& file, const BoundFiles& bound,
                                 const VerifyOptions& options);

// One slice's signature region alone: its blobs, the CMS over the CodeDirectory and the
// chain. Valid, ValidAdhoc, Broken or Untrusted; the code and bound files are not read.
SignatureVerdict CheckSignatureRegion(std::string_view region, const VerifyOptions& options);

// The hashes of every CodeDirectory of every slice (the first 20 bytes, as a seal records
// nested code), without checking anything.
std::vector<std::string> CodeDirectoryHashes(ByteSource& file);

// A resource seal checked against the folder `contentsPath` as though its main executable
// (`mainExecutable`, relative to it) bound the seal; nested code is checked in full. For the
// fuzz target: the bundle check reaches the seal only through a bound hash.
SignatureVerdict CheckSealedFolder(const std::string& contentsPath, std::string_view sealBytes,
                                   const std::string& mainExecutable, const VerifyOptions& options);

// The whole bundle: its main executable, Info.plist, resource seal and sealed resources,
// and every nested item of code the seal records, checked the same way.
SignatureVerdict VerifyBundleSignature(const std::string& bundlePath, const VerifyOptions& options);

}  // namespace pivra
