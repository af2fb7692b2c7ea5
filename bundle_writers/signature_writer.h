#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bundle_writers/plist_writer.h"

// The pieces of an embedded code signature: blobs, a CodeDirectory, the SuperBlob holding
// them, and a CMS signature over a CodeDirectory made with throw-away keys.
namespace pivra::writers {

inline constexpr uint32_t kSlotCodeDirectory = 0;
inline constexpr uint32_t kSlotRequirements = 2;
inline constexpr uint32_t kSlotEntitlements = 5;
inline constexpr uint32_t kSlotDerEntitlements = 7;
inline constexpr uint32_t kSlotAlternateCodeDirectory = 0x1000;
inline constexpr uint32_t kSlotSignature = 0x10000;

inline constexpr uint32_t kMagicRequirements = 0xFADE0C01;
inline constexpr uint32_t kMagicCodeDirectory = 0xFADE0C02;
inline constexpr uint32_t kMagicEntitlements = 0xFADE7171;
inline constexpr uint32_t kMagicDerEntitlements = 0xFADE7172;
inline constexpr uint32_t kMagicSignature = 0xFADE0B01;
inline constexpr uint32_t kMagicSuperBlob = 0xFADE0CC0;

// magic, length (8 + payload), payload; all big-endian.
std::string Blob(uint32_t magic, std::string_view payload);

struct CodeDirectorySpec {
    uint32_t version = 0x20500;
    uint32_t flags = 0x10000;  // runtime
    std::string identifier = "com.example.app";
    std::string teamId;             // none when empty (or when the version has no field for it)
    uint32_t runtime = 0x000E0000;  // 14.0.0
    uint32_t codeSlots = 4;
    uint32_t specialSlots = 5;
    uint8_t hashType = 2;  // SHA-256
    uint8_t hashSize = 32;
    uint8_t pageSizeLog2 = 12;  // 0: no pages
};
std::string CodeDirectoryBlob(const CodeDirectorySpec& spec);
std::string EntitlementsBlob(std::string_view xml);
// An internal requirements set holding `count` empty entries.
std::string RequirementsBlob(uint32_t count = 1);
// A SuperBlob with an index entry (slot type, offset) per blob, blobs in the given order.
std::string SuperBlob(const std::vector<std::pair<uint32_t, std::string>>& slots);

// Entitlements XML with the given boolean keys.
std::string EntitlementsXml(const std::vector<std::pair<std::string, bool>>& keys);

// Certificates of a made-up chain: each entry names its issuer by index (-1: self-signed),
// so loops and missing links can be built.
struct CertSpec {
    CertSpec(std::string name, int issuedBy = -1, std::string org = {})
        : commonName(std::move(name)), issuer(issuedBy), organization(std::move(org)) {}

    std::string commonName;
    int issuer = -1;
    std::string organization;
    std::string organizationalUnit;  // Apple puts the Team ID here
    // A self-signed certificate made once per process and name, with one key: a throw-away
    // root that a checker can be told to trust by its fingerprint.
    bool shared = false;
    std::optional<int64_t> notBefore;  // default 2020-01-01
    std::optional<int64_t> notAfter;   // default 2040-01-01
    // Marked as a certificate authority; default: when it issues another of the chain.
    std::optional<bool> ca;
    // Key usages as OpenSSL's configuration spells them ("critical,codeSigning",
    // "digitalSignature"); none when empty.
    std::string extendedKeyUsage;
    std::string keyUsage;
};
struct CmsSpec {
    std::vector<CertSpec> certificates;  // certificates[signer] signs
    int signer = 0;
    // Order of the certificates in the CMS set; empty: the given order reversed, so the
    // signer comes last as in the files Apple's tools write.
    std::vector<int> order;
    std::optional<int64_t> signingTime;  // seconds since 1970, UTC
    std::optional<int64_t> timestamp;    // a time-stamp token of that time, from its own authority
    // The token's authority issued by the shared root the chain ends in (not self-signed), and
    // the token made over these bytes instead of this signature (one taken from elsewhere).
    bool timestampUnderRoot = false;
    std::optional<std::string> timestampOver;
    // Signed attributes naming CodeDirectories: CDHashes (a plist of 20-byte hashes) and
    // CDHashes2 (digest name as OpenSSL spells it, "SHA256", and the full hash).
    std::vector<std::string> cdHashes;
    std::vector<std::pair<std::string, std::string>> cdHashes2;
};
// A detached CMS SignedData over `content` (DER); empty when OpenSSL refuses.
std::string CmsSignature(std::string_view content, const CmsSpec& spec);

// The SHA-256 fingerprint of the shared root of that name (see CertSpec::shared).
std::string SharedRootFingerprint(const std::string& commonName, const std::string& organization);

// A Developer ID chain as Apple issues it: leaf, intermediate, root (a shared one).
CmsSpec DeveloperIdChain(const std::string& vendor, const std::string& team);

// A whole signature region: CodeDirectory, requirements, entitlements and CMS blobs.
struct SignatureSpec {
    CodeDirectorySpec codeDirectory;
    std::optional<std::string> entitlementsXml;
    // Signed over the CodeDirectory; without it (and without cmsDer) the CMS blob is empty,
    // as in an ad-hoc signature.
    std::optional<CmsSpec> cms;
    std::optional<std::string> cmsDer;  // these bytes as the CMS instead
    bool requirements = true;
};
std::string SignatureRegion(const SignatureSpec& spec);

// A 64-bit Mach-O slice signed for real: its CodeDirectories hash its pages and the bound
// data, and the CMS (when given) signs the first one and lists them all.
struct SignedSlice {
    uint32_t cpuType = 0x0100000C;  // arm64
    uint32_t cpuSubtype = 0;
    std::string code = std::string(10000, 'c');  // after the header and load commands
    std::vector<uint8_t> hashTypes = {2};        // one CodeDirectory per type, the first at slot 0
    uint32_t flags = 0x10000;                    // runtime; ad hoc adds 0x2
    uint8_t pageLog2 = 12;
    std::string identifier = "com.example.app";
    std::string teamId;
    std::optional<std::string> infoPlist;      // bound through special slot 1
    std::optional<std::string> codeResources;  // slot 3
    std::optional<std::string> entitlementsXml;
    std::optional<std::string> derEntitlements;
    bool requirements = true;
    // A compiled requirement (RequirementBlob) stated as the designated one; none: "always".
    std::optional<std::string> designatedRequirement;
    std::optional<CmsSpec> cms;  // none: ad hoc
    bool cdHashesPlist = true;   // the CDHashes attribute
    bool cdHashesDer = true;     // the CDHashes2 attribute
    bool listAlternates = true;  // false: the attributes name only the first CodeDirectory
    // The CMS made and then emptied, or its blob left out: the directory keeps no ad hoc flag.
    bool emptyCms = false;
    bool noCmsBlob = false;
    // The alternate CodeDirectories signed and listed, then taken out of the SuperBlob.
    bool dropAlternates = false;
    // The CodeDirectories stop this many bytes short of the signature: code left unhashed.
    std::size_t unhashedTail = 0;
    // A second LC_CODE_SIGNATURE after the first, naming the same region.
    bool secondSignatureCommand = false;
    // More of what the directory can bind: blobs at special slots (2 ... 11) of the
    // SuperBlob, each bound through its slot (slots 4 and 6 bind a wrapper's contents).
    std::vector<std::pair<uint32_t, std::string>> specialBlobs;
    // Those blobs left in the SuperBlob with their slot empty, or bound and left out of it.
    std::vector<uint32_t> unboundSlots;
    std::vector<uint32_t> droppedSlots;
    // Directories with this many special slots (the extra ones empty); 0: as many as needed.
    uint32_t specialSlotCount = 0;
    // The directories' version field, and where they say the identifier is (0: where it is).
    uint32_t directoryVersion = 0x20400;
    uint32_t identifierOffset = 0;
    // Only the first directory carries the ad hoc flag.
    bool adhocFirstOnly = false;
};
// A blob wrapper (magic 0xFADE0B01) around `payload`, as slots 4 and 6 hold raw data.
std::string WrapperBlob(std::string_view payload);
// `cdhash`, when given, receives the first CodeDirectory's hash as a seal records it.
std::string SignedMachO64(const SignedSlice& spec, std::string* cdhash = nullptr);
// A universal file of finished slices (cpu type, subtype, bytes), each at a 16 KiB boundary;
// `wide`: the 64-bit header (0xCAFEBABF) with 64-bit offsets and sizes.
std::string UniversalOf(const std::vector<std::tuple<uint32_t, uint32_t, std::string>>& slices,
                        bool wide = false);
// The digest OpenSSL names `name` ("SHA256", "SHA1") of `bytes`.
std::string DigestOf(const char* name, std::string_view bytes);

// A resource seal (_CodeSignature/CodeResources) over `files` (path below Contents/ ->
// bytes), with hash and hash2 and the rules codesign writes for an app.
// `nested` (path below Contents/ -> CDHash) is recorded as nested code.
std::string CodeResourcesSeal(const std::vector<std::pair<std::string, std::string>>& files,
                              const std::vector<std::pair<std::string, std::string>>& nested = {});
// The seal around a files2 dictionary already listed, with the rules codesign writes for
// an app, and nested code (path -> CDHash) added to the list.
std::string CodeResourcesSealOf(PlistBuilder listed,
                                const std::vector<std::pair<std::string, std::string>>& nested);
// The same with the requirement recorded beside each nested entry (path -> text; "anchor"
// for a path not named).
std::string CodeResourcesSealWith(
    const std::vector<std::pair<std::string, std::string>>& files,
    const std::vector<std::pair<std::string, std::string>>& nested,
    const std::vector<std::pair<std::string, std::string>>& requirements);
// The older seal: `files` and `rules` only, SHA-1 hashes.
std::string CodeResourcesSealV1(const std::vector<std::pair<std::string, std::string>>& files);

// A whole signed bundle as files to write: an app, helper or XPC service (Contents/), or a
// versioned framework (Versions/A/ and its links). The executable binds Info.plist and the
// seal over `resources` and `nested`; paths are relative to the bundle folder.
struct SignedBundleSpec {
    SignedSlice executable;  // infoPlist and codeResources are filled in
    std::string name = "App";
    bool framework = false;
    std::vector<std::pair<std::string, std::string>> resources;  // below the contents folder
    std::vector<std::pair<std::string, std::string>> nested;     // path -> CDHash
    // The requirement recorded beside a nested entry (path -> text); default "anchor".
    std::vector<std::pair<std::string, std::string>> nestedRequirements;
    bool bindInfoPlist = true;  // false: special slot 1 left empty
    // More slices after `executable`, making the executable universal; each binds the same
    // Info.plist and seal.
    std::vector<SignedSlice> moreSlices;
    // A framework's version folder, and whether Versions/Current and the top links name it.
    std::string version = "A";
    bool current = true;
};
struct SignedBundleFiles {
    std::vector<std::pair<std::string, std::string>> files;  // path -> bytes
    std::vector<std::pair<std::string, std::string>> links;  // path -> link text
    std::string cdhash;                      // what an enclosing seal records: the first slice's
    std::vector<std::string> sliceCdHashes;  // every slice's, in file order
};
SignedBundleFiles SignedBundle(const SignedBundleSpec& spec);

// Compiled code requirements: the expression's opcodes and operands in order, big-endian,
// data padded to four bytes, inside a requirement blob (magic 0xfade0c00).
class RequirementOps {
  public:
    RequirementOps& Op(uint32_t op);
    RequirementOps& Data(std::string_view bytes);
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
};
std::string RequirementBlob(const RequirementOps& ops);
// A requirement set holding `blob` as the designated requirement.
std::string DesignatedRequirementSet(const std::string& blob);

// A seal over `files` whose nested code is recorded by requirement only (path -> the
// requirement's text), as older signers wrote it.
std::string CodeResourcesSealByRequirement(
    const std::vector<std::pair<std::string, std::string>>& files,
    const std::vector<std::pair<std::string, std::string>>& nested);

// A notarization ticket as stapled into Contents/CodeResources (its magic and filler).
std::string StapledTicket();

}  // namespace pivra::writers
