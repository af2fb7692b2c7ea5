#include "scanner/signature_check.h"

#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <plist/plist.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "scanner/bundle_files.h"
#include "scanner/byte_reader.h"
#include "scanner/cms_reader.h"
#include "scanner/code_resources.h"
#include "scanner/info_plist.h"
#include "scanner/property_list.h"

// CDHashes2 (1.2.840.113635.100.9.2): each value names a digest algorithm and a
// CodeDirectory's full hash.
// clang-format off
extern "C" {
typedef struct {
    ASN1_OBJECT* algorithm;
    ASN1_OCTET_STRING* digest;
} PIVRA_CDHASH;
ASN1_SEQUENCE(PIVRA_CDHASH) = {
    ASN1_SIMPLE(PIVRA_CDHASH, algorithm, ASN1_OBJECT),
    ASN1_SIMPLE(PIVRA_CDHASH, digest, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(PIVRA_CDHASH)
DECLARE_ASN1_FUNCTIONS(PIVRA_CDHASH)
IMPLEMENT_ASN1_FUNCTIONS(PIVRA_CDHASH)
}  // extern "C"
// clang-format on

namespace pivra {

namespace {

constexpr uint32_t kFatMagic = 0xCAFEBABE;
constexpr uint32_t kFatMagic64 = 0xCAFEBABF;
constexpr uint32_t kMagicSuperBlob = 0xFADE0CC0;
constexpr uint32_t kMagicCodeDirectory = 0xFADE0C02;
constexpr uint32_t kMagicRequirements = 0xFADE0C01;
constexpr uint32_t kMagicEntitlements = 0xFADE7171;
constexpr uint32_t kMagicDerEntitlements = 0xFADE7172;
constexpr uint32_t kMagicSignature = 0xFADE0B01;
constexpr uint32_t kSlotCodeDirectory = 0;
constexpr uint32_t kSlotRequirements = 2;
constexpr uint32_t kSlotEntitlements = 5;
constexpr uint32_t kSlotDerEntitlements = 7;
constexpr uint32_t kSlotAlternateFirst = 0x1000;
constexpr uint32_t kSlotAlternateLast = 0x1004;
constexpr uint32_t kSlotSignature = 0x10000;
// Special slots, counted down from the code slots.
constexpr uint32_t kSpecialInfoPlist = 1;
constexpr uint32_t kSpecialRequirements = 2;
constexpr uint32_t kSpecialResources = 3;
constexpr uint32_t kSpecialEntitlements = 5;
constexpr uint32_t kSpecialDerEntitlements = 7;
constexpr std::size_t kBlockBytes = 1024 * 1024;
constexpr std::size_t kCdHashBytes = 20;

constexpr Fingerprint kAppleRoot = {
    0xb0, 0xb1, 0x73, 0x0e, 0xcb, 0xc7, 0xff, 0x45, 0x05, 0x14, 0x2c, 0x49, 0xf1, 0x29, 0x5e, 0x6e,
    0xda, 0x6b, 0xca, 0xed, 0x7e, 0x2c, 0x68, 0xc5, 0xbe, 0x91, 0xb5, 0xa1, 0x10, 0x01, 0xf0, 0x24};

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CdHashPtr = std::unique_ptr<PIVRA_CDHASH, Deleter<PIVRA_CDHASH, PIVRA_CDHASH_free>>;
struct CertsFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using CertsPtr = std::unique_ptr<STACK_OF(X509), CertsFree>;

// Severity when slices or checks combine: the larger wins.
int Rank(SignatureCheck c) {
    switch (c) {
        case SignatureCheck::Modified:
            return 6;
        case SignatureCheck::Broken:
            return 5;
        case SignatureCheck::Untrusted:
            return 4;
        case SignatureCheck::NotChecked:
            return 3;
        default:
            return 0;  // intact: valid, valid ad hoc, not signed
    }
}

SignatureVerdict Verdict(SignatureCheck check, std::string detail = {}) {
    return {check, std::move(detail)};
}

// Who signed a slice: nobody (ad hoc) or a leaf of a team under a root.
struct SignerIdentity {
    bool adhoc = true;
    std::string team;
    Fingerprint root{};
    bool operator==(const SignerIdentity& o) const {
        return adhoc == o.adhoc && team == o.team && root == o.root;
    }
};

struct Directory {
    std::string_view blob;
    uint32_t flags = 0;
    uint32_t hashOffset = 0;
    uint32_t specialSlots = 0;
    uint32_t codeSlots = 0;
    uint64_t codeLimit = 0;
    uint8_t hashType = 0;
    uint8_t hashSize = 0;
    uint8_t pageLog2 = 0;
    const EVP_MD* md = nullptr;

    std::string_view Slot(int64_t index) const {  // negative: special slots
        return blob.substr(static_cast<std::size_t>(hashOffset + index * hashSize), hashSize);
    }
};

const EVP_MD* DigestFor(uint8_t hashType, uint8_t& size) {
    switch (hashType) {
        case 1:
            size = 20;
            return EVP_sha1();
        case 2:
            size = 32;
            return EVP_sha256();
        case 3:
            size = 20;  // SHA-256 cut to 20 bytes
            return EVP_sha256();
        case 4:
            size = 48;
            return EVP_sha384();
        default:
            return nullptr;
    }
}

std::string Digest(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) return {};
    return std::string(reinterpret_cast<char*>(out), length);
}

// A CodeDirectory whose tables lie inside it, or nullopt.
std::optional<Directory> ParseDirectory(std::string_view blob) {
    const ByteReader r(blob);
    const auto version = r.Big32(8);
    if (!version || *version < 0x20001 || blob.size() < 44) return std::nullopt;
    Directory d;
    d.blob = blob;
    d.flags = *r.Big32(12);
    d.hashOffset = *r.Big32(16);
    d.specialSlots = *r.Big32(24);
    d.codeSlots = *r.Big32(28);
    d.codeLimit = *r.Big32(32);
    d.hashSize = *r.Byte(36);
    d.hashType = *r.Byte(37);
    d.pageLog2 = *r.Byte(39);
    if (*version >= 0x20100 && r.Big32(44).value_or(1) != 0) return std::nullopt;  // scatter
    if (*version >= 0x20300) {
        const auto limit64 = r.Big64(56);
        if (!limit64) return std::nullopt;
        if (*limit64 != 0) d.codeLimit = *limit64;
    }
    uint8_t expected = 0;
    d.md = DigestFor(d.hashType, expected);
    if (d.md == nullptr || d.hashSize != expected || d.pageLog2 > 32) return std::nullopt;
    if (uint64_t{d.specialSlots} * d.hashSize > d.hashOffset ||
        !r.Contains(d.hashOffset, uint64_t{d.codeSlots} * d.hashSize)) {
        return std::nullopt;
    }
    // The slots must cover the code exactly.
    const uint64_t pages = d.pageLog2 == 0
                               ? (d.codeLimit > 0 ? 1 : 0)
                               : (d.codeLimit + (uint64_t{1} << d.pageLog2) - 1) >> d.pageLog2;
    if (pages != d.codeSlots) return std::nullopt;
    return d;
}

struct Blobs {
    std::vector<std::pair<uint32_t, Directory>> directories;  // slot 0 first
    std::optional<std::string_view> requirements, entitlements, derEntitlements, cms;
};

// The SuperBlob's index; nullopt when anything lies outside it or slot 0 is missing.
std::optional<Blobs> ParseBlobs(std::string_view region) {
    const ByteReader r(region);
    const auto magic = r.Big32(0);
    const auto length = r.Big32(4);
    const auto count = r.Big32(8);
    if (!magic || *magic != kMagicSuperBlob || !length || !count || *length < 12 ||
        *length > region.size()) {
        return std::nullopt;
    }
    const ByteReader blob(region.substr(0, *length));
    if (!blob.Contains(12, uint64_t{*count} * 8)) return std::nullopt;
    Blobs out;
    for (uint32_t k = 0; k < *count; ++k) {
        const uint32_t type = *blob.Big32(12 + 8 * uint64_t{k});
        const uint32_t offset = *blob.Big32(16 + 8 * uint64_t{k});
        const auto blobMagic = blob.Big32(offset);
        const auto blobLength = blob.Big32(uint64_t{offset} + 4);
        if (!blobMagic || !blobLength || *blobLength < 8 || !blob.Contains(offset, *blobLength)) {
            return std::nullopt;
        }
        const std::string_view bytes = *blob.Range(offset, *blobLength);
        const auto expect = [&](uint32_t wanted) { return *blobMagic == wanted; };
        if (type == kSlotCodeDirectory ||
            (type >= kSlotAlternateFirst && type <= kSlotAlternateLast)) {
            if (!expect(kMagicCodeDirectory)) return std::nullopt;
            auto d = ParseDirectory(bytes);
            if (!d) return std::nullopt;
            for (const auto& [slot, _] : out.directories) {
                if (slot == type) return std::nullopt;  // one directory per slot
            }
            if (type == kSlotCodeDirectory) {
                out.directories.insert(out.directories.begin(), {type, *d});
            } else {
                out.directories.emplace_back(type, *d);
            }
        } else if (type == kSlotRequirements) {
            if (!expect(kMagicRequirements) || out.requirements) return std::nullopt;
            out.requirements = bytes;
        } else if (type == kSlotEntitlements) {
            if (!expect(kMagicEntitlements) || out.entitlements) return std::nullopt;
            out.entitlements = bytes;
        } else if (type == kSlotDerEntitlements) {
            if (!expect(kMagicDerEntitlements) || out.derEntitlements) return std::nullopt;
            out.derEntitlements = bytes;
        } else if (type == kSlotSignature) {
            if (!expect(kMagicSignature) || out.cms) return std::nullopt;
            out.cms = bytes.substr(8);
        }
    }
    if (out.directories.empty() || out.directories.front().first != kSlotCodeDirectory) {
        return std::nullopt;
    }
    return out;
}

bool AllZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// Hashes the code pages of every directory of one slice in one pass over the file, in
// large blocks. Returns the first differing page as "code (ARCH, page N)", or a reason the
// code could not be read.
struct PageResult {
    SignatureCheck check = SignatureCheck::Valid;
    std::string detail;
};
PageResult HashPages(ByteSource& file, uint64_t base, uint64_t sliceSize,
                     const std::vector<std::pair<uint32_t, Directory>>& directories,
                     const std::string& arch, const std::atomic<bool>* cancel) {
    struct Walk {
        const Directory* d;
        MdCtxPtr ctx;
        uint64_t page = 0;
        uint64_t inPage = 0;
        uint64_t pageBytes = 0;
    };
    std::vector<Walk> walks;
    uint64_t end = 0;
    for (const auto& [slot, d] : directories) {
        if (d.codeLimit > sliceSize) return {SignatureCheck::Broken, {}};
        Walk w{&d, MdCtxPtr(EVP_MD_CTX_new())};
        w.pageBytes = d.pageLog2 == 0 ? d.codeLimit : uint64_t{1} << d.pageLog2;
        if (!w.ctx || EVP_DigestInit_ex(w.ctx.get(), d.md, nullptr) != 1) {
            return {SignatureCheck::NotChecked, "out of memory"};
        }
        end = std::max(end, d.codeLimit);
        walks.push_back(std::move(w));
    }
    for (uint64_t at = 0; at < end; at += kBlockBytes) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return {SignatureCheck::NotChecked, "cancelled"};
        }
        const std::size_t want =
            static_cast<std::size_t>(std::min<uint64_t>(kBlockBytes, end - at));
        const auto block = file.Read(base + at, want);
        if (!block) return {SignatureCheck::NotChecked, "the executable could not be read"};
        for (Walk& w : walks) {
            const Directory& d = *w.d;
            uint64_t pos = at;
            const uint64_t stop = std::min<uint64_t>(at + want, d.codeLimit);
            while (pos < stop) {
                const uint64_t take = std::min(stop - pos, w.pageBytes - w.inPage);
                EVP_DigestUpdate(w.ctx.get(), block->data() + (pos - at), take);
                pos += take;
                w.inPage += take;
                if (w.inPage == w.pageBytes || pos == d.codeLimit) {
                    unsigned char value[EVP_MAX_MD_SIZE];
                    unsigned int length = 0;
                    EVP_DigestFinal_ex(w.ctx.get(), value, &length);
                    const std::string_view got(reinterpret_cast<char*>(value), d.hashSize);
                    if (got != d.Slot(static_cast<int64_t>(w.page))) {
                        return {SignatureCheck::Modified,
                                "code (" + arch + ", page " + std::to_string(w.page) + ")"};
                    }
                    ++w.page;
                    w.inPage = 0;
                    EVP_DigestInit_ex(w.ctx.get(), d.md, nullptr);
                }
            }
        }
    }
    return {};
}

// The special slots: data the directory binds but that lies outside the code.
std::optional<SignatureVerdict> CheckSpecialSlots(const Directory& d, const Blobs& blobs,
                                                  const BoundFiles& bound) {
    const auto slot = [&](uint32_t n) -> std::optional<std::string_view> {
        if (n > d.specialSlots) return std::nullopt;
        const std::string_view value = d.Slot(-static_cast<int64_t>(n));
        if (AllZero(value)) return std::nullopt;
        return value;
    };
    const auto same = [&](std::string_view hash, std::string_view data) {
        return Digest(d.md, data).substr(0, d.hashSize) == hash;
    };
    const auto file = [&](uint32_t n, const BoundFile& f,
                          const char* what) -> std::optional<SignatureVerdict> {
        const auto hash = slot(n);
        if (!hash) return std::nullopt;
        if (f.state == BoundFile::NotApplicable) return std::nullopt;
        if (f.state == BoundFile::Malformed) return Verdict(SignatureCheck::Modified, what);
        if (f.state == BoundFile::Unreadable) return Verdict(SignatureCheck::NotChecked, f.reason);
        if (f.state == BoundFile::Missing || !same(*hash, f.bytes)) {
            return Verdict(SignatureCheck::Modified, what);
        }
        return std::nullopt;
    };
    // A blob of the signature is bound when present; one added after signing is a change too.
    const auto blob = [&](uint32_t n, const std::optional<std::string_view>& data,
                          const char* what) -> std::optional<SignatureVerdict> {
        const auto hash = slot(n);
        if (!hash && !data) return std::nullopt;
        if (!hash || !data || !same(*hash, *data)) return Verdict(SignatureCheck::Modified, what);
        return std::nullopt;
    };
    if (auto v = file(kSpecialInfoPlist, bound.infoPlist, "Info.plist")) return v;
    if (auto v = file(kSpecialResources, bound.codeResources, "resource seal")) return v;
    if (auto v = blob(kSpecialEntitlements, blobs.entitlements, "entitlements")) return v;
    if (auto v = blob(kSpecialDerEntitlements, blobs.derEntitlements, "entitlements")) return v;
    if (auto v = blob(kSpecialRequirements, blobs.requirements, "requirements")) return v;
    return std::nullopt;
}

const ASN1_OBJECT* AppleOid(const char* text) {
    // Made once; OBJ_txt2obj with no_name gives a fresh object each call.
    return OBJ_txt2obj(text, 1);
}

// Apple's leaf and intermediate certificates carry critical extensions of Apple's own arc
// (1.2.840.113635.100.6...) that OpenSSL does not know; those, and only those, are accepted.
int AcceptAppleExtensions(int ok, X509_STORE_CTX* ctx) {
    if (ok != 0 || X509_STORE_CTX_get_error(ctx) != X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION) {
        return ok;
    }
    const X509* cert = X509_STORE_CTX_get_current_cert(ctx);
    if (cert == nullptr) return 0;
    for (int k = 0; k < X509_get_ext_count(cert); ++k) {
        X509_EXTENSION* ext = X509_get_ext(cert, k);
        if (!X509_EXTENSION_get_critical(ext) || X509_supported_extension(ext)) continue;
        char oid[128];
        if (OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(ext), 1) <= 0) return 0;
        if (std::string_view(oid).rfind("1.2.840.113635.100.6.", 0) != 0) return 0;
    }
    return 1;
}

// Every CodeDirectory must be named by the CDHashes attributes, when the CMS carries them;
// with several directories and neither attribute the alternates are not signed at all.
bool DirectoriesListed(CMS_SignerInfo* si, const Blobs& blobs) {
    static const ASN1_OBJECT* const kPlist = AppleOid("1.2.840.113635.100.9.1");
    static const ASN1_OBJECT* const kSequence = AppleOid("1.2.840.113635.100.9.2");
    std::vector<std::string> listedPlist;
    std::vector<CdHashPtr> listedDer;
    bool havePlist = false, haveDer = false;
    for (int at = -1; (at = CMS_signed_get_attr_by_OBJ(si, kPlist, at)) >= 0;) {
        havePlist = true;
        X509_ATTRIBUTE* attribute = CMS_signed_get_attr(si, at);
        for (int k = 0; k < X509_ATTRIBUTE_count(attribute); ++k) {
            const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, k);
            if (value == nullptr || value->type != V_ASN1_OCTET_STRING) continue;
            const std::string_view text(
                reinterpret_cast<const char*>(ASN1_STRING_get0_data(value->value.octet_string)),
                static_cast<std::size_t>(ASN1_STRING_length(value->value.octet_string)));
            PlistPtr list = ParsePlist(text);
            const auto root = static_cast<plist_t>(list.get());
            if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) continue;
            const plist_t hashes = plist_dict_get_item(root, "cdhashes");
            if (hashes == nullptr || plist_get_node_type(hashes) != PLIST_ARRAY) continue;
            for (uint32_t i = 0; i < plist_array_get_size(hashes); ++i) {
                const plist_t item = plist_array_get_item(hashes, i);
                if (plist_get_node_type(item) != PLIST_DATA) continue;
                uint64_t length = 0;
                const char* data = plist_get_data_ptr(item, &length);
                if (data != nullptr) listedPlist.emplace_back(data, length);
            }
        }
    }
    for (int at = -1; (at = CMS_signed_get_attr_by_OBJ(si, kSequence, at)) >= 0;) {
        haveDer = true;
        X509_ATTRIBUTE* attribute = CMS_signed_get_attr(si, at);
        for (int k = 0; k < X509_ATTRIBUTE_count(attribute); ++k) {
            const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, k);
            if (value == nullptr || value->type != V_ASN1_SEQUENCE) continue;
            const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
            CdHashPtr entry(
                d2i_PIVRA_CDHASH(nullptr, &p, ASN1_STRING_length(value->value.sequence)));
            if (entry) listedDer.push_back(std::move(entry));
        }
    }
    if (!havePlist && !haveDer) return blobs.directories.size() == 1;
    // Exactly the directories present: a listed hash with no directory means one was removed.
    if ((havePlist && listedPlist.size() != blobs.directories.size()) ||
        (haveDer && listedDer.size() != blobs.directories.size())) {
        return false;
    }
    for (const auto& entry : blobs.directories) {
        const Directory& d = entry.second;
        if (havePlist) {
            const std::string cdhash = Digest(d.md, d.blob).substr(0, kCdHashBytes);
            if (std::find(listedPlist.begin(), listedPlist.end(), cdhash) == listedPlist.end()) {
                return false;
            }
        }
        if (haveDer) {
            const bool found = std::any_of(listedDer.begin(), listedDer.end(), [&](const auto& e) {
                const EVP_MD* md = EVP_get_digestbyobj(e->algorithm);
                if (md == nullptr) return false;
                const std::string full = Digest(md, d.blob);
                const std::string_view listed(
                    reinterpret_cast<const char*>(ASN1_STRING_get0_data(e->digest)),
                    static_cast<std::size_t>(ASN1_STRING_length(e->digest)));
                return !listed.empty() && listed.size() <= full.size() &&
                       full.compare(0, listed.size(), listed) == 0 &&
                       (listed.size() == full.size() || listed.size() == kCdHashBytes);
            });
            if (!found) return false;
        }
    }
    return true;
}

// A leaf that states what its key may be used for must allow code signing.
bool AllowsCodeSigning(X509* leaf) {
    const uint32_t flags = X509_get_extension_flags(leaf);
    if ((flags & EXFLAG_INVALID) != 0) return false;
    if ((flags & EXFLAG_XKUSAGE) != 0 && (X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN) == 0) {
        return false;
    }
    if ((flags & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(leaf) & KU_DIGITAL_SIGNATURE) == 0) {
        return false;
    }
    return true;
}

std::string TeamOf(X509* leaf) {
    const X509_NAME* subject = X509_get_subject_name(leaf);
    const int at = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1);
    if (at < 0) return {};
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<std::size_t>(ASN1_STRING_length(value)));
}

// The CMS over the primary CodeDirectory, then the chain to the pinned root at the signing
// time. Broken or Untrusted with the reason, or Valid; `signer` gets the leaf's team and the
// root it chains to.
SignatureVerdict CheckCms(std::string_view der, const Blobs& blobs, const VerifyOptions& options,
                          SignerIdentity& signer) {
    const std::string_view primary = blobs.directories.front().second.blob;
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        return Verdict(SignatureCheck::Broken, "unreadable CMS");
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(signers) != 1) return Verdict(SignatureCheck::Broken, "signers");
    BioPtr content(BIO_new_mem_buf(primary.data(), static_cast<int>(primary.size())));
    // The signer's certificate is checked below, against the pinned root only.
    if (!content || CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr,
                               CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
        return Verdict(SignatureCheck::Broken, "CMS");
    }
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
    if (!DirectoriesListed(si, blobs)) return Verdict(SignatureCheck::Broken, "CDHashes");

    X509* leaf = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &leaf, nullptr, nullptr);
    CertsPtr certs(CMS_get1_certs(cms.get()));
    if (leaf == nullptr || !certs) return Verdict(SignatureCheck::Broken, "no signer certificate");
    X509* root = nullptr;
    for (int k = 0; k < sk_X509_num(certs.get()) && root == nullptr; ++k) {
        X509* c = sk_X509_value(certs.get(), k);
        Fingerprint fp{};
        unsigned int length = 0;
        if (X509_digest(c, EVP_sha256(), fp.data(), &length) == 1 && length == fp.size() &&
            fp == options.trustedRoot) {
            root = c;
        }
    }
    if (root == nullptr) return Verdict(SignatureCheck::Untrusted, "root");
    const CmsFacts facts = ReadCmsSignature(der);
    const std::time_t when = facts.timestamp     ? *facts.timestamp
                             : facts.signingTime ? *facts.signingTime
                                                 : options.now.value_or(std::time(nullptr));
    StorePtr store(X509_STORE_new());
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!store || !ctx || X509_STORE_add_cert(store.get(), root) != 1 ||
        X509_STORE_CTX_init(ctx.get(), store.get(), leaf, certs.get()) != 1) {
        return Verdict(SignatureCheck::NotChecked, "out of memory");
    }
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), when);
    X509_STORE_CTX_set_verify_cb(ctx.get(), AcceptAppleExtensions);
    if (X509_verify_cert(ctx.get()) != 1) {
        return Verdict(SignatureCheck::Untrusted,
                       X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
    }
    if (!AllowsCodeSigning(leaf)) return Verdict(SignatureCheck::Untrusted, "not for code signing");
    signer.team = TeamOf(leaf);
    signer.root = options.trustedRoot;
    return Verdict(SignatureCheck::Valid);
}

struct SliceCheck {
    SignatureVerdict verdict;
    bool isSigned = false;
    SignerIdentity signer;
    bool sealBound = false;  // every CodeDirectory binds the resource seal
};

constexpr uint32_t kFlagAdhoc = 0x2;

SliceCheck CheckSlice(ByteSource& file, uint64_t base, uint64_t size, const std::string& arch,
                      const BoundFiles& bound, const VerifyOptions& options,
                      std::vector<std::string>& cdHashes) {
    std::string region;
    uint64_t regionOffset = 0;
    switch (ReadSliceSignature(file, base, size, region, &regionOffset)) {
        case EmbeddedStatus::NotMachO:
        case EmbeddedStatus::Unsigned: {
            SliceCheck none;
            none.verdict = Verdict(SignatureCheck::NotSigned);
            return none;
        }
        case EmbeddedStatus::Malformed: {
            SliceCheck bad;
            bad.verdict = Verdict(SignatureCheck::Broken);
            bad.isSigned = true;
            return bad;
        }
        case EmbeddedStatus::Signed:
            break;
    }
    SliceCheck out;
    out.isSigned = true;
    const auto blobs = ParseBlobs(region);
    if (!blobs) {
        out.verdict = Verdict(SignatureCheck::Broken);
        return out;
    }
    for (const auto& [slot, d] : blobs->directories) {
        // The signature itself lies after the code it hashes.
        if (d.codeLimit > regionOffset) {
            out.verdict = Verdict(SignatureCheck::Broken);
            return out;
        }
        cdHashes.push_back(Digest(d.md, d.blob).substr(0, kCdHashBytes));
    }
    // The signature ends the slice: anything appended after it is unsigned.
    if (regionOffset + region.size() < size) {
        out.verdict = Verdict(SignatureCheck::Modified, "data after the signature (" + arch + ")");
        return out;
    }
    const Directory& primary = blobs->directories.front().second;
    const bool hasCms = blobs->cms && !blobs->cms->empty();
    SignatureVerdict signature;
    if ((primary.flags & kFlagAdhoc) != 0) {
        signature = Verdict(SignatureCheck::ValidAdhoc);
    } else if (!hasCms) {
        // Signed with an identity, but the signature over it is gone.
        signature = Verdict(SignatureCheck::Broken, "no CMS signature");
    } else {
        out.signer.adhoc = false;
        signature = CheckCms(*blobs->cms, *blobs, options, out.signer);
    }
    const PageResult pages = HashPages(file, base, size, blobs->directories, arch, options.cancel);
    if (pages.check != SignatureCheck::Valid) {
        out.verdict = Verdict(pages.check, pages.detail);
        return out;
    }
    for (const auto& [slot, d] : blobs->directories) {
        if (auto v = CheckSpecialSlots(d, *blobs, bound)) {
            out.verdict = *v;
            return out;
        }
    }
    out.sealBound =
        std::all_of(blobs->directories.begin(), blobs->directories.end(), [](const auto& entry) {
            const Directory& d = entry.second;
            return d.specialSlots >= kSpecialResources &&
                   !AllZero(d.Slot(-static_cast<int64_t>(kSpecialResources)));
        });
    out.verdict = signature;
    return out;
}

struct SliceRange {
    SliceHeader header;
    uint64_t offset = 0;
    uint64_t size = 0;
};

}  // namespace

const char* SignatureCheckToken(SignatureCheck check) {
    switch (check) {
        case SignatureCheck::Valid:
            return "valid";
        case SignatureCheck::ValidAdhoc:
            return "valid-adhoc";
        case SignatureCheck::Modified:
            return "modified";
        case SignatureCheck::Broken:
            return "broken";
        case SignatureCheck::Untrusted:
            return "untrusted";
        case SignatureCheck::NotSigned:
            return "not-signed";
        case SignatureCheck::NotChecked:
            return "not-checked";
    }
    return "not-checked";
}

std::optional<SignatureCheck> SignatureCheckFromToken(std::string_view token) {
    for (const auto c :
         {SignatureCheck::Valid, SignatureCheck::ValidAdhoc, SignatureCheck::Modified,
          SignatureCheck::Broken, SignatureCheck::Untrusted, SignatureCheck::NotSigned,
          SignatureCheck::NotChecked}) {
        if (token == SignatureCheckToken(c)) return c;
    }
    return std::nullopt;
}

Fingerprint AppleRootFingerprint() {
    return kAppleRoot;
}

namespace {

// The slices of a universal file, or the one slice of a thin file. Broken with the reason for
// a table that does not fit the file or whose slices overlap.
std::optional<SignatureVerdict> ReadSlices(ByteSource& file, std::vector<SliceRange>& slices) {
    const uint64_t size = file.Size();
    const auto head = file.Read(0, static_cast<std::size_t>(std::min<uint64_t>(size, 8)));
    if (!head || head->size() < 8) return Verdict(SignatureCheck::NotSigned);
    const ByteReader header(*head);
    const uint32_t magic = *header.Big32(0);
    if (magic != kFatMagic && magic != kFatMagic64) {
        const uint32_t little = *header.Little32(0);
        if (little != 0xFEEDFACE && little != 0xFEEDFACF) return Verdict(SignatureCheck::NotSigned);
        SliceRange s;
        s.header = {*header.Little32(4), 0};
        s.size = size;
        if (const auto sub = file.Read(8, 4)) s.header.cpuSubtype = *ByteReader(*sub).Little32(0);
        slices.push_back(s);
        return std::nullopt;
    }
    const uint32_t count = *header.Big32(4);
    const uint64_t entryBytes = magic == kFatMagic64 ? 32 : 20;
    if (count == 0 || count > kMaxUniversalSlices) {
        return Verdict(SignatureCheck::Broken, "universal header");
    }
    const auto table = file.Read(8, static_cast<std::size_t>(entryBytes * count));
    if (!table) return Verdict(SignatureCheck::Broken, "universal header");
    const ByteReader entries(*table);
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t at = entryBytes * k;
        SliceRange s;
        s.header = {*entries.Big32(at), *entries.Big32(at + 4)};
        s.offset = entryBytes == 32 ? *entries.Big64(at + 8) : *entries.Big32(at + 8);
        s.size = entryBytes == 32 ? *entries.Big64(at + 16) : *entries.Big32(at + 12);
        if (s.size == 0 || s.offset < 8 + entryBytes * count || s.offset > size ||
            s.size > size - s.offset) {
            return Verdict(SignatureCheck::Broken, "universal header");
        }
        slices.push_back(s);
    }
    // Two slices sharing bytes: one could be signed as the other's code.
    std::vector<SliceRange> sorted = slices;
    std::sort(sorted.begin(), sorted.end(),
              [](const SliceRange& a, const SliceRange& b) { return a.offset < b.offset; });
    for (std::size_t k = 1; k < sorted.size(); ++k) {
        if (sorted[k].offset < sorted[k - 1].offset + sorted[k - 1].size) {
            return Verdict(SignatureCheck::Broken, "slices overlap");
        }
    }
    return std::nullopt;
}

std::string SignerText(const SliceCheck& c) {
    if (!c.isSigned) return "not signed";
    if (c.signer.adhoc) return "ad hoc";
    if (c.signer.team.empty()) return "signed without a team";
    return "team " + c.signer.team;
}

}  // namespace

ExecutableCheck VerifyExecutable(ByteSource& file, const BoundFiles& bound,
                                 const VerifyOptions& options) {
    ExecutableCheck result;
    std::vector<SliceRange> slices;
    if (auto v = ReadSlices(file, slices)) {
        result.verdict = *v;
        return result;
    }
    std::vector<SliceHeader> headers;
    for (const auto& s : slices) headers.push_back(s.header);
    const std::size_t chosen = *PickSlice(headers);
    std::vector<SliceCheck> checks;
    std::vector<std::string> arches;
    for (const auto& s : slices) {
        arches.push_back(ArchitectureName(s.header.cpuType, s.header.cpuSubtype));
        checks.push_back(
            CheckSlice(file, s.offset, s.size, arches.back(), bound, options, result.cdHashes));
    }
    // One altered slice makes the app altered; otherwise the worst.
    const SliceCheck* worst = &checks[chosen];
    for (const auto& c : checks) {
        if (Rank(c.verdict.check) > Rank(worst->verdict.check)) worst = &c;
    }
    result.verdict = worst->verdict;
    result.sealBound = std::all_of(checks.begin(), checks.end(),
                                   [](const SliceCheck& c) { return c.sealBound || !c.isSigned; });
    if (Rank(worst->verdict.check) > 0 || checks.size() < 2) return result;
    // Every slice runs on some Mac: all must be signed, and all the same way.
    const bool anySigned =
        std::any_of(checks.begin(), checks.end(), [](const SliceCheck& c) { return c.isSigned; });
    if (!anySigned) return result;
    for (std::size_t k = 0; k < checks.size(); ++k) {
        if (!checks[k].isSigned) {
            result.verdict =
                Verdict(SignatureCheck::Broken,
                        "slices signed differently: " + arches[k] + " " + SignerText(checks[k]));
            return result;
        }
    }
    for (std::size_t k = 0; k < checks.size(); ++k) {
        if (!(checks[k].signer == checks[chosen].signer)) {
            result.verdict =
                Verdict(SignatureCheck::Broken,
                        "slices signed differently: " + arches[k] + " " + SignerText(checks[k]));
            return result;
        }
    }
    return result;
}

SignatureVerdict CheckSignatureRegion(std::string_view region, const VerifyOptions& options) {
    const auto blobs = ParseBlobs(region);
    if (!blobs) return Verdict(SignatureCheck::Broken);
    if ((blobs->directories.front().second.flags & kFlagAdhoc) != 0) {
        return Verdict(SignatureCheck::ValidAdhoc);
    }
    if (!blobs->cms || blobs->cms->empty())
        return Verdict(SignatureCheck::Broken, "no CMS signature");
    SignerIdentity signer;
    return CheckCms(*blobs->cms, *blobs, options, signer);
}

std::vector<std::string> CodeDirectoryHashes(ByteSource& file) {
    std::vector<std::string> out;
    const EmbeddedSignature whole = ReadEmbeddedSignature(file);  // just for the slice list
    const uint64_t size = file.Size();
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    if (whole.universal) {
        const auto head = file.Read(0, 8);
        if (!head) return out;
        const ByteReader header(*head);
        const bool wide = *header.Big32(0) == kFatMagic64;
        const uint32_t count = std::min(*header.Big32(4), kMaxUniversalSlices);
        const uint64_t entryBytes = wide ? 32 : 20;
        const auto table = file.Read(8, static_cast<std::size_t>(entryBytes * count));
        if (!table) return out;
        const ByteReader entries(*table);
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t at = entryBytes * k;
            const uint64_t offset = wide ? *entries.Big64(at + 8) : *entries.Big32(at + 8);
            const uint64_t length = wide ? *entries.Big64(at + 16) : *entries.Big32(at + 12);
            if (offset <= size && length <= size - offset) ranges.emplace_back(offset, length);
        }
    } else {
        ranges.emplace_back(0, size);
    }
    for (const auto& [offset, length] : ranges) {
        std::string region;
        if (ReadSliceSignature(file, offset, length, region) != EmbeddedStatus::Signed) continue;
        const auto blobs = ParseBlobs(region);
        if (!blobs) continue;
        for (const auto& [slot, d] : blobs->directories) {
            out.push_back(Digest(d.md, d.blob).substr(0, kCdHashBytes));
        }
    }
    return out;
}

namespace {

// Where a bundle keeps its parts: an app, plug-in or XPC service under Contents/, a versioned
// framework under Versions/<current>/, anything else flat.
struct Layout {
    std::string contents;     // relative to the bundle; empty: the bundle folder itself
    std::string infoPlist;    // relative to contents
    std::string executables;  // the folder of the main executable, relative to contents
    bool app = false;
};

Layout FindLayout(int bundleFd) {
    if (KindInFolder(bundleFd, "Contents") == EntryKind::Folder) {
        return {"Contents", "Info.plist", "MacOS", true};
    }
    std::string version;
    if (ReadLinkInFolder(bundleFd, "Versions/Current", version) == OpenStatus::Ok &&
        IsPlainRelativePath(version) && version.find('/') == std::string::npos &&
        KindInFolder(bundleFd, "Versions/" + version) == EntryKind::Folder) {
        return {"Versions/" + version, "Resources/Info.plist", "", false};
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
            const std::string name = dict.Value("CFBundleExecutable");
            if (PlainName(name)) return Join(layout.executables, name);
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
    list(Join(layout.contents, "_CodeSignature"),
         [](const std::string& name) { return name == "CodeResources"; });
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
        return {exe.verdict, std::move(exe.cdHashes)};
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
    const Layout layout = FindLayout(bundleFd);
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
    // Nested code the seal recorded whose executable is gone is not what was sealed.
    const SignatureCheck gone = depth > 0 ? SignatureCheck::Modified : SignatureCheck::NotChecked;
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
    NestedResult result{exe.verdict, std::move(exe.cdHashes)};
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
