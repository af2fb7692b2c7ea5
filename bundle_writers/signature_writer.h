#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
};
struct CmsSpec {
    std::vector<CertSpec> certificates;  // certificates[signer] signs
    int signer = 0;
    // Order of the certificates in the CMS set; empty: the given order reversed, so the
    // signer comes last as in the files Apple's tools write.
    std::vector<int> order;
    std::optional<int64_t> signingTime;  // seconds since 1970, UTC
    std::optional<int64_t> timestamp;    // a time-stamp token of that time, from its own authority
};
// A detached CMS SignedData over `content` (DER); empty when OpenSSL refuses.
std::string CmsSignature(std::string_view content, const CmsSpec& spec);

// A Developer ID chain as Apple issues it: leaf, intermediate, root.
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

// A notarization ticket as stapled into Contents/CodeResources (its magic and filler).
std::string StapledTicket();

}  // namespace pivra::writers
