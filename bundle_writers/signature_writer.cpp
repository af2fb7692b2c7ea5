/*
 * Produces code signatures, signed Mach-O files and signed bundles in memory, with keys and
 * certificates made on the spot. Blobs share a magic-and-length frame; a code directory holds the
 * hashes, a CMS signature covers the first directory, and a super blob indexes the parts. A signed
 * slice takes two passes, because the signature's size is itself part of the hashed header. A
 * bundle is built from the inside out: Info.plist, then the resource seal, then the executable.
 * Apart from the process-wide table of shared roots, which a mutex guards, the functions keep no
 * state between calls.
 */
#include "bundle_writers/signature_writer.h"

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <openssl/asn1t.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "bundle_writers/bytes.h"
#include "bundle_writers/plist_writer.h"

// CDHashes2's value: a digest algorithm and a CodeDirectory's hash.
// clang-format off
extern "C" {
typedef struct {
    ASN1_OBJECT* algorithm;
    ASN1_OCTET_STRING* digest;
} PIVRA_W_CDHASH;
ASN1_SEQUENCE(PIVRA_W_CDHASH) = {
    ASN1_SIMPLE(PIVRA_W_CDHASH, algorithm, ASN1_OBJECT),
    ASN1_SIMPLE(PIVRA_W_CDHASH, digest, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(PIVRA_W_CDHASH)
DECLARE_ASN1_FUNCTIONS(PIVRA_W_CDHASH)
IMPLEMENT_ASN1_FUNCTIONS(PIVRA_W_CDHASH)
}  // extern "C"
// clang-format on

namespace pivra::writers {

namespace {

// The thresholds are the versions at which the header grows, and a version in between takes the
// lower one's size: 0x20450 gives 88. The checks must run from the highest down, or a lower one
// would match first.
std::size_t CodeDirectoryHeaderSize(uint32_t version) {
    if (version >= 0x20600) return 108;
    if (version >= 0x20500) return 96;
    if (version >= 0x20400) return 88;
    if (version >= 0x20300) return 64;
    if (version >= 0x20200) return 52;
    if (version >= 0x20100) return 48;
    return 44;
}

// Takes the OpenSSL free function as a template argument, so early returns below release their
// handles without cleanup code.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Name = std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using TstInfo = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO, TS_TST_INFO_free>>;

Key NewKey() {
    return Key(EVP_EC_gen("P-256"));
}

// Empty fields are left out, while the country is constant. The field order is fixed, so equal
// arguments give matching names, which is what links a certificate's issuer to its parent's
// subject.
Name NewName(const std::string& commonName, const std::string& organization,
             const std::string& unit = {}) {
    Name name(X509_NAME_new());
    const auto add = [&](const char* field, const std::string& value) {
        X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                   0);
    };
    if (!unit.empty()) add("OU", unit);
    if (!commonName.empty()) add("CN", commonName);
    if (!organization.empty()) add("O", organization);
    add("C", "US");
    return name;
}

// Passing the same name and key for subject and issuer gives a self-signed certificate; another
// name and key make it issued by their holder. Returns null when signing fails.
Cert NewCert(const X509_NAME* subject, const X509_NAME* issuer, EVP_PKEY* publicKey,
             EVP_PKEY* issuerKey, long serial, int64_t notBefore = 1577836800,
             int64_t notAfter = 2208988800, bool ca = false,
             const std::string& extendedKeyUsage = {}, const std::string& keyUsage = {}) {
    Cert cert(X509_new());
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_set_subject_name(cert.get(), subject);
    X509_set_issuer_name(cert.get(), issuer);
    X509_set_pubkey(cert.get(), publicKey);
    ASN1_TIME_set(X509_getm_notBefore(cert.get()), static_cast<time_t>(notBefore));
    ASN1_TIME_set(X509_getm_notAfter(cert.get()), static_cast<time_t>(notAfter));
    // An empty value means the extension is absent. X509_add_ext stores a copy, so ext is still
    // owned here and has to be freed.
    const auto extension = [&](int nid, const std::string& value) {
        if (value.empty()) return;
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (ext != nullptr) {
            X509_add_ext(cert.get(), ext, -1);
            X509_EXTENSION_free(ext);
        }
    };
    if (ca) extension(NID_basic_constraints, "critical,CA:TRUE");
    extension(NID_ext_key_usage, extendedKeyUsage);
    extension(NID_key_usage, keyUsage);
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

std::string ToDer(CMS_ContentInfo* cms) {
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &der);
    if (length <= 0) return {};
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
}

struct SharedRoot {
    Key key;
    Cert cert;
};
SharedRoot& SharedRootFor(const std::string& commonName, const std::string& organization);

// A time-stamp token (SignedData over a TSTInfo) for `signed_` (a signature's bytes), signed
// by its own authority, or by one the shared Apple root issued.
std::string TimeStampToken(std::string_view signed_, int64_t when, bool underRoot) {
    unsigned char digest[32];
    unsigned int digestLength = 0;
    // The imprint is the SHA-256 of the signature value, which ties the token to that signature.
    EVP_Digest(signed_.data(), signed_.size(), digest, &digestLength, EVP_sha256(), nullptr);

    TstInfo tst(TS_TST_INFO_new());
    TS_TST_INFO_set_version(tst.get(), 1);
    // The setters for policy, imprint, serial and time copy what they are given, so the local
    // objects are freed right after use.
    ASN1_OBJECT* policy = OBJ_txt2obj("1.2.3.4.1", 1);
    TS_TST_INFO_set_policy_id(tst.get(), policy);
    ASN1_OBJECT_free(policy);
    TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR* algorithm = X509_ALGOR_new();
    X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
    TS_MSG_IMPRINT_set_algo(imprint, algorithm);
    X509_ALGOR_free(algorithm);
    TS_MSG_IMPRINT_set_msg(imprint, digest, static_cast<int>(digestLength));
    TS_TST_INFO_set_msg_imprint(tst.get(), imprint);
    TS_MSG_IMPRINT_free(imprint);
    ASN1_INTEGER* serial = ASN1_INTEGER_new();
    ASN1_INTEGER_set(serial, 7);
    TS_TST_INFO_set_serial(tst.get(), serial);
    ASN1_INTEGER_free(serial);
    ASN1_GENERALIZEDTIME* time = ASN1_GENERALIZEDTIME_set(nullptr, static_cast<time_t>(when));
    TS_TST_INFO_set_time(tst.get(), time);
    ASN1_GENERALIZEDTIME_free(time);

    unsigned char* tstDer = nullptr;
    const int tstLength = i2d_TS_TST_INFO(tst.get(), &tstDer);
    if (tstLength <= 0) return {};
    const std::string content(reinterpret_cast<char*>(tstDer), static_cast<std::size_t>(tstLength));
    OPENSSL_free(tstDer);

    Key key = NewKey();
    Name name = NewName("Test Time Stamp Authority", "Pivra Tests");
    Cert cert;
    if (underRoot) {
        // This is the root DeveloperIdChain ends in, so the token and the code signature lead to
        // the same certificate.
        SharedRoot& root = SharedRootFor("Apple Root CA", "Apple Inc.");
        cert = NewCert(name.get(), X509_get_subject_name(root.cert.get()), key.get(),
                       root.key.get(), 98);
    } else {
        cert = NewCert(name.get(), name.get(), key.get(), key.get(), 99);
    }
    if (!key || !cert) return {};
    Bio in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // CMS_PARTIAL leaves the structure open: the content type has to become TSTInfo before
    // CMS_final, which copies it into the signed attributes. Without CMS_DETACHED the TSTInfo is
    // embedded in the token.
    Cms token(CMS_sign(cert.get(), key.get(), nullptr, in.get(),
                       CMS_PARTIAL | CMS_BINARY | CMS_NOSMIMECAP));
    if (!token) return {};
    CMS_set1_eContentType(token.get(), OBJ_nid2obj(NID_id_smime_ct_TSTInfo));
    Bio again(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    if (CMS_final(token.get(), again.get(), nullptr, CMS_BINARY) != 1) return {};
    return ToDer(token.get());
}

// Made once per name and kept for the process, so every chain built on it ends in the same
// certificate.
SharedRoot& SharedRootFor(const std::string& commonName, const std::string& organization) {
    static std::mutex mutex;
    static std::map<std::string, SharedRoot> roots;
    const std::lock_guard<std::mutex> lock(mutex);
    // The newline keeps pairs apart that would run together, such as "AB" with "C" and "A" with
    // "BC". Map nodes do not move, so the returned reference stays valid as other roots are added.
    SharedRoot& root = roots[commonName + "\n" + organization];
    if (!root.cert) {
        root.key = NewKey();
        Name name = NewName(commonName, organization);
        root.cert = NewCert(name.get(), name.get(), root.key.get(), root.key.get(), 1000,
                            1577836800, 2208988800, true);
    }
    return root;
}

}  // namespace

// Returns the 32 raw bytes of the certificate's SHA-256, not hex, or an empty string on failure.
// It creates the root if needed; as the key is random, the value differs from one process to the
// next.
std::string SharedRootFingerprint(const std::string& commonName, const std::string& organization) {
    const SharedRoot& root = SharedRootFor(commonName, organization);
    unsigned char fp[32];
    unsigned int length = 0;
    if (!root.cert || X509_digest(root.cert.get(), EVP_sha256(), fp, &length) != 1) return {};
    return std::string(reinterpret_cast<char*>(fp), length);
}

// Returns raw digest bytes, or an empty string for a digest name OpenSSL does not know.
std::string DigestOf(const char* name, std::string_view bytes) {
    const EVP_MD* md = EVP_get_digestbyname(name);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (md == nullptr || EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) {
        return {};
    }
    return std::string(reinterpret_cast<char*>(out), length);
}

std::string Blob(uint32_t magic, std::string_view payload) {
    std::string out;
    PutBig32(out, magic);
    // The length counts the eight header bytes too, so a payload of 12 bytes records 20.
    PutBig32(out, static_cast<uint32_t>(payload.size() + 8));
    out.append(payload);
    return out;
}

// Appends the variable parts first and patches the header once their offsets are known. With
// version 0x20200, identifier "abc", team "T1", two special slots and 32-byte hashes, the
// identifier is at 52, the team at 56, the special slots at 59 and the code slots at 123. The
// slots hold filler bytes, not digests of code.
std::string CodeDirectoryBlob(const CodeDirectorySpec& spec) {
    std::string out(CodeDirectoryHeaderSize(spec.version), '\0');
    const uint32_t identOffset = static_cast<uint32_t>(out.size());
    out += spec.identifier;
    out += '\0';
    uint32_t teamOffset = 0;
    // Headers below 0x20200 have no team field, so a team is dropped there. An offset of zero
    // stands for no team.
    if (spec.version >= 0x20200 && !spec.teamId.empty()) {
        teamOffset = static_cast<uint32_t>(out.size());
        out += spec.teamId;
        out += '\0';
    }
    out.append(std::size_t{spec.specialSlots} * spec.hashSize, '\x5A');
    // Taken after the special slots, because the header points at the first code slot and special
    // slots are found by counting backwards from it.
    const uint32_t hashOffset = static_cast<uint32_t>(out.size());
    out.append(std::size_t{spec.codeSlots} * spec.hashSize, '\xA5');

    SetBig32(out, 0, kMagicCodeDirectory);
    SetBig32(out, 4, static_cast<uint32_t>(out.size()));
    SetBig32(out, 8, spec.version);
    SetBig32(out, 12, spec.flags);
    SetBig32(out, 16, hashOffset);
    SetBig32(out, 20, identOffset);
    SetBig32(out, 24, spec.specialSlots);
    SetBig32(out, 28, spec.codeSlots);
    SetBig32(out, 32, spec.codeSlots * 4096);  // code limit
    out[36] = static_cast<char>(spec.hashSize);
    out[37] = static_cast<char>(spec.hashType);
    out[38] = 0;  // platform
    out[39] = static_cast<char>(spec.pageSizeLog2);
    // The guard matters because a shorter header ends earlier: at 0x20100 the identifier already
    // starts at byte 48.
    if (spec.version >= 0x20200) SetBig32(out, 48, teamOffset);
    if (spec.version >= 0x20500) SetBig32(out, 88, spec.runtime);
    return out;
}

std::string EntitlementsBlob(std::string_view xml) {
    return Blob(kMagicEntitlements, xml);
}

std::string RequirementsBlob(uint32_t count) {
    std::string payload;
    PutBig32(payload, count);
    for (uint32_t k = 0; k < count; ++k) {
        PutBig32(payload, 3);  // designated requirement
        // Offsets count from the start of the set: 12 bytes of header, 8 per index entry and 12
        // per requirement. For a count of 2 they are 28 and 40.
        PutBig32(payload, 12 + 8 * count + 12 * k);
    }
    for (uint32_t k = 0; k < count; ++k) {
        // The explicit length keeps the leading zero bytes, which would otherwise end the literal
        // at once.
        payload += Blob(0xFADE0C00, std::string("\0\0\0\1", 4));  // "always true"
    }
    return Blob(kMagicRequirements, payload);
}

// Keeps the slots in the order given. Offsets count from the start of this blob: two blobs of 100
// and 20 bytes get the offsets 28 and 128, and the total length is 148.
std::string SuperBlob(const std::vector<std::pair<uint32_t, std::string>>& slots) {
    std::string index;
    std::string body;
    const std::size_t start = 12 + 8 * slots.size();
    for (const auto& [type, blob] : slots) {
        PutBig32(index, type);
        PutBig32(index, static_cast<uint32_t>(start + body.size()));
        body += blob;
    }
    std::string out;
    PutBig32(out, kMagicSuperBlob);
    PutBig32(out, static_cast<uint32_t>(start + body.size()));
    PutBig32(out, static_cast<uint32_t>(slots.size()));
    return out + index + body;
}

std::string EntitlementsXml(const std::vector<std::pair<std::string, bool>>& keys) {
    PlistBuilder plist;
    for (const auto& [key, value] : keys) plist.Bool(key, value);
    return plist.Xml();
}

// Keys and names are made before the certificates, since a certificate can be issued by one listed
// after it. Then come the signer and its signed attributes, the signature itself, and last the
// optional time stamp. A signer index outside the list gives an empty string.
std::string CmsSignature(std::string_view content, const CmsSpec& spec) {
    const std::size_t n = spec.certificates.size();
    if (spec.signer < 0 || static_cast<std::size_t>(spec.signer) >= n) return {};
    std::vector<Key> ownKeys;
    // These pointers are borrowed, either from ownKeys or from a shared root, both of which
    // outlive their use here.
    std::vector<EVP_PKEY*> keys;
    std::vector<Name> names;
    for (const auto& c : spec.certificates) {
        if (c.shared) {
            ownKeys.emplace_back();
            keys.push_back(SharedRootFor(c.commonName, c.organization).key.get());
        } else {
            ownKeys.push_back(NewKey());
            keys.push_back(ownKeys.back().get());
        }
        // The shared root was named without a unit, so a shared entry needs an empty unit for the
        // issuer name in its children to match.
        names.push_back(NewName(c.commonName, c.organization, c.organizationalUnit));
        if (keys.back() == nullptr) return {};
    }
    std::vector<Cert> certs;
    for (std::size_t k = 0; k < n; ++k) {
        const CertSpec& c = spec.certificates[k];
        if (c.shared) {
            // A duplicate, because the vector frees its certificates while the shared root must
            // live on.
            certs.emplace_back(X509_dup(SharedRootFor(c.commonName, c.organization).cert.get()));
            continue;
        }
        const int issuer = c.issuer;
        // An issuer of -1, or one outside the list, means self-signed. Otherwise name and key are
        // taken by index: in DeveloperIdChain, certificate 0 is signed with key 1 and certificate
        // 1 with the shared root's key.
        const std::size_t by = issuer >= 0 && static_cast<std::size_t>(issuer) < n
                                   ? static_cast<std::size_t>(issuer)
                                   : k;
        // Whatever issues another certificate of the chain is a CA.
        bool ca = false;
        for (const auto& other : spec.certificates) ca = ca || other.issuer == static_cast<int>(k);
        // An explicit setting wins over the derived one, so a chain can hold an issuer that is not
        // marked as a CA.
        ca = c.ca.value_or(ca);
        certs.push_back(NewCert(names[k].get(), names[by].get(), keys[k], keys[by],
                                static_cast<long>(k + 1), c.notBefore.value_or(1577836800),
                                c.notAfter.value_or(2208988800), ca, c.extendedKeyUsage,
                                c.keyUsage));
        if (!certs.back()) return {};
    }
    std::vector<int> order = spec.order;
    // The default runs from the last entry to the first, so three certificates go in as 2, 1, 0. A
    // given order can leave certificates out, and indices outside the list are ignored.
    if (order.empty()) {
        for (std::size_t k = n; k-- > 0;) order.push_back(static_cast<int>(k));
    }

    constexpr unsigned kFlags = CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP;
    // There is no signer yet, and CMS_PARTIAL keeps the structure open so that certificates and
    // attributes can be added before CMS_final signs.
    Cms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | kFlags));
    if (!cms) return {};
    for (int k : order) {
        if (k >= 0 && static_cast<std::size_t>(k) < n) CMS_add1_cert(cms.get(), certs[k].get());
    }
    // Without a signing time there are no signed attributes at all: OpenSSL adds the current
    // time to any signed attribute set.
    const bool attributes = spec.signingTime || !spec.cdHashes.empty() || !spec.cdHashes2.empty();
    // CMS_NOCERTS stops OpenSSL from adding the signer's certificate by itself, so the set holds
    // just what the order put there. The returned signer belongs to cms and must not be freed.
    CMS_SignerInfo* signer =
        CMS_add1_signer(cms.get(), certs[spec.signer].get(), keys[spec.signer], EVP_sha256(),
                        CMS_NOCERTS | kFlags | (attributes ? 0u : unsigned{CMS_NOATTR}));
    if (signer == nullptr) return {};
    // The hashes travel as an XML plist inside an OCTET STRING. Signed attributes have to be in
    // place before CMS_final, because the signature covers them.
    if (!spec.cdHashes.empty()) {
        PlistBuilder plist;
        plist.DataArray("cdhashes", spec.cdHashes);
        const std::string xml = plist.Xml();
        ASN1_OBJECT* oid = OBJ_txt2obj("1.2.840.113635.100.9.1", 1);
        CMS_signed_add1_attr_by_OBJ(signer, oid, V_ASN1_OCTET_STRING, xml.data(),
                                    static_cast<int>(xml.size()));
        ASN1_OBJECT_free(oid);
    }
    if (!spec.cdHashes2.empty()) {
        ASN1_OBJECT* oid = OBJ_txt2obj("1.2.840.113635.100.9.2", 1);
        // A single attribute carries one value per digest: the first entry creates it and later
        // ones append to it.
        X509_ATTRIBUTE* attribute = nullptr;
        for (const auto& [name, hash] : spec.cdHashes2) {
            PIVRA_W_CDHASH* entry = PIVRA_W_CDHASH_new();
            // A new entry comes with a placeholder object, which is released before the digest's
            // identifier takes its place. The name must be one OpenSSL can look up, such as
            // "SHA256".
            ASN1_OBJECT_free(entry->algorithm);
            entry->algorithm =
                OBJ_dup(OBJ_nid2obj(EVP_MD_type(EVP_get_digestbyname(name.c_str()))));
            ASN1_OCTET_STRING_set(entry->digest,
                                  reinterpret_cast<const unsigned char*>(hash.data()),
                                  static_cast<int>(hash.size()));
            unsigned char* der = nullptr;
            const int length = i2d_PIVRA_W_CDHASH(entry, &der);
            PIVRA_W_CDHASH_free(entry);
            ASN1_STRING* sequence = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
            ASN1_STRING_set(sequence, der, length);
            OPENSSL_free(der);
            if (attribute == nullptr) {
                attribute =
                    X509_ATTRIBUTE_create_by_OBJ(nullptr, oid, V_ASN1_SEQUENCE, sequence, -1);
            } else {
                // The length of -1 tells OpenSSL that it is given an ASN.1 string object and not
                // raw bytes.
                X509_ATTRIBUTE_set1_data(attribute, V_ASN1_SEQUENCE, sequence, -1);
            }
            ASN1_STRING_free(sequence);
        }
        CMS_signed_add1_attr(signer, attribute);
        X509_ATTRIBUTE_free(attribute);
        ASN1_OBJECT_free(oid);
    }
    if (spec.signingTime) {
        ASN1_TIME* when = ASN1_TIME_set(nullptr, static_cast<time_t>(*spec.signingTime));
        unsigned char* der = nullptr;
        const int length = i2d_ASN1_TIME(when, &der);
        const unsigned char* p = der;
        ASN1_TIME* copy = d2i_ASN1_TIME(nullptr, &p, length);
        // An ASN1_TIME is a UTCTime or a GeneralizedTime depending on the year, so the attribute
        // takes the type the value ended up with. As it is present before CMS_final, OpenSSL does
        // not add the current time.
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, copy->type, copy, -1);
        ASN1_TIME_free(copy);
        OPENSSL_free(der);
        ASN1_TIME_free(when);
    }
    Bio in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    if (CMS_final(cms.get(), in.get(), nullptr, kFlags) != 1) return {};
    // This has to follow CMS_final, since the token covers the signature value, which does not
    // exist earlier. The attribute is unsigned, so adding it leaves the signature intact.
    // timestampOver replaces the bytes being stamped, which allows a token that belongs to some
    // other signature.
    if (spec.timestamp) {
        const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(signer);
        const std::string own(reinterpret_cast<const char*>(ASN1_STRING_get0_data(signature)),
                              static_cast<std::size_t>(ASN1_STRING_length(signature)));
        const std::string token = TimeStampToken(spec.timestampOver.value_or(own), *spec.timestamp,
                                                 spec.timestampUnderRoot);
        if (token.empty()) return {};
        CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                      token.data(), static_cast<int>(token.size()));
    }
    return ToDer(cms.get());
}

// The numbers are issuer indices: the leaf is issued by 1, the intermediate by 2, and the root by
// itself. The root is the shared one, so chains from separate calls end in the same certificate.
CmsSpec DeveloperIdChain(const std::string& vendor, const std::string& team) {
    CmsSpec spec;
    spec.certificates = {
        {"Developer ID Application: " + vendor + " (" + team + ")", 1, vendor},
        {"Developer ID Certification Authority", 2, "Apple Inc."},
        {"Apple Root CA", -1, "Apple Inc."},
    };
    spec.certificates[0].organizationalUnit = team;
    spec.certificates[0].extendedKeyUsage = "critical,codeSigning";
    spec.certificates[0].keyUsage = "critical,digitalSignature";
    spec.certificates[2].shared = true;
    return spec;
}

// The signature slot is written even without a CMS, as a bare 8-byte blob. A ready cmsDer takes
// precedence over cms.
std::string SignatureRegion(const SignatureSpec& spec) {
    const std::string directory = CodeDirectoryBlob(spec.codeDirectory);
    std::vector<std::pair<uint32_t, std::string>> slots = {{kSlotCodeDirectory, directory}};
    if (spec.requirements) slots.emplace_back(kSlotRequirements, RequirementsBlob());
    if (spec.entitlementsXml)
        slots.emplace_back(kSlotEntitlements, EntitlementsBlob(*spec.entitlementsXml));
    std::string cms;
    if (spec.cmsDer) {
        cms = *spec.cmsDer;
    } else if (spec.cms) {
        cms = CmsSignature(directory, *spec.cms);
    }
    slots.emplace_back(kSlotSignature, Blob(kMagicSignature, cms));
    return SuperBlob(slots);
}

std::string WrapperBlob(std::string_view payload) {
    return Blob(0xFADE0B01, payload);
}

std::string StapledTicket() {
    std::string out = "s8ch";
    PutLittle32(out, 1);
    // Together with the tag and the number this comes to 2048 bytes.
    out.append(2040, '\x42');
    return out;
}

}  // namespace pivra::writers

namespace pivra::writers {

namespace {

// Header fields up to the exec-segment ones (version 0x20400).
constexpr std::size_t kSignedDirectoryHeader = 88;

const char* DigestName(uint8_t hashType) {
    switch (hashType) {
        case 1:
            return "SHA1";
        case 4:
            return "SHA384";
        default:
            return "SHA256";
    }
}
std::size_t HashSize(uint8_t hashType) {
    switch (hashType) {
        case 2:
            return 32;
        case 4:
            return 48;
        default:
            return 20;
    }
}

// Type 2 gives a full SHA-256, while type 3 takes the defaults of both helpers and gives a SHA-256
// cut to 20 bytes.
std::string HashOf(uint8_t hashType, std::string_view bytes) {
    return DigestOf(DigestName(hashType), bytes).substr(0, HashSize(hashType));
}

// Unlike CodeDirectoryBlob, this hashes real data; special[n - 1] holds what slot n covers. The
// header stays at 88 bytes whatever directoryVersion says, so that setting affects just the
// recorded version.
std::string Directory(const SignedSlice& spec, uint8_t hashType, std::string_view code,
                      const std::vector<std::optional<std::string>>& special, bool adhoc = true) {
    const std::size_t size = HashSize(hashType);
    std::string out(kSignedDirectoryHeader, '\0');
    const uint32_t identOffset = static_cast<uint32_t>(out.size());
    out += spec.identifier + '\0';
    uint32_t teamOffset = 0;
    if (!spec.teamId.empty()) {
        teamOffset = static_cast<uint32_t>(out.size());
        out += spec.teamId + '\0';
    }
    // Special slot n sits n hashes before the code slots.
    for (std::size_t n = special.size(); n >= 1; --n) {
        // Slots go out from the highest down, so slot 1 lands right before hashOffset. A slot
        // without data gets zero bytes, which keeps the others at their proper distance.
        out += special[n - 1] ? HashOf(hashType, *special[n - 1]) : std::string(size, '\0');
    }
    const uint32_t hashOffset = static_cast<uint32_t>(out.size());
    // With pageLog2 at 0 the whole code is one page. With 12, 10000 bytes split into 4096, 4096
    // and 1808, giving three hashes; the short last page is hashed without padding.
    const std::size_t page = spec.pageLog2 == 0 ? code.size() : std::size_t{1} << spec.pageLog2;
    uint32_t pages = 0;
    for (std::size_t at = 0; at < code.size(); at += page, ++pages) {
        out += HashOf(hashType, code.substr(at, page));
    }
    SetBig32(out, 0, kMagicCodeDirectory);
    SetBig32(out, 4, static_cast<uint32_t>(out.size()));
    SetBig32(out, 8, spec.directoryVersion);
    // The ad hoc bit 0x2 is added when no CMS is configured, unless the caller turned it off for
    // this directory.
    SetBig32(out, 12, spec.flags | (spec.cms || !adhoc ? 0u : 0x2u));
    SetBig32(out, 16, hashOffset);
    // A nonzero identifierOffset changes the recorded offset alone; the identifier itself stays
    // where it was written.
    SetBig32(out, 20, spec.identifierOffset != 0 ? spec.identifierOffset : identOffset);
    SetBig32(out, 24, static_cast<uint32_t>(special.size()));
    SetBig32(out, 28, pages);
    SetBig32(out, 32, static_cast<uint32_t>(code.size()));
    out[36] = static_cast<char>(size);
    out[37] = static_cast<char>(hashType);
    out[39] = static_cast<char>(spec.pageLog2);
    SetBig32(out, 48, teamOffset);
    return out;
}

}  // namespace

// Builds a thin executable: header, one or two signature load commands, code, padding and the
// signature region. hashTypes needs at least one entry, because the first directory supplies the
// reported cdhash and is what the CMS signs.
std::string SignedMachO64(const SignedSlice& spec, std::string* cdhash) {
    std::string head;
    PutLittle32(head, 0xFEEDFACF);
    PutLittle32(head, spec.cpuType);
    PutLittle32(head, spec.cpuSubtype);
    PutLittle32(head, 2);  // MH_EXECUTE
    const uint32_t commands = spec.secondSignatureCommand ? 2 : 1;
    PutLittle32(head, commands);
    PutLittle32(head, 16 * commands);
    PutLittle32(head, 0x00200085);
    PutLittle32(head, 0);
    std::string code = head;
    for (uint32_t k = 0; k < commands; ++k) {
        PutLittle32(code, 0x1D);  // LC_CODE_SIGNATURE
        PutLittle32(code, 16);
        PutLittle32(code, 0);  // offset and size, set below
        PutLittle32(code, 0);
    }
    code += spec.code;
    // Rounds up to 16: one command and 100 bytes of code make 32 + 16 + 100 = 148, so the
    // signature starts at 160.
    code.resize((code.size() + 15) / 16 * 16, '\0');
    const uint32_t signatureOffset = static_cast<uint32_t>(code.size());
    // The offset field lies 8 bytes into a command, behind the 32-byte header: at 40 for the first
    // and 56 for the second.
    for (uint32_t k = 0; k < commands; ++k) SetLittle32(code, 40 + 16 * k, signatureOffset);

    const std::string requirements = spec.designatedRequirement
                                          ? DesignatedRequirementSet(*spec.designatedRequirement)
                                          : RequirementsBlob();
    const std::optional<std::string> entitlements =
        spec.entitlementsXml ? std::optional(EntitlementsBlob(*spec.entitlementsXml))
                             : std::nullopt;
    const std::optional<std::string> der =
        spec.derEntitlements ? std::optional(Blob(kMagicDerEntitlements, *spec.derEntitlements))
                             : std::nullopt;
    // The table ends at slot 5, or at 7 with DER entitlements, unless a special blob has a higher
    // slot. A nonzero specialSlotCount overrides this, and bind then ignores slots beyond it.
    std::size_t slotCount = der ? 7 : 5;
    for (const auto& [slot, blob] : spec.specialBlobs)
        slotCount = std::max<std::size_t>(slotCount, slot);
    if (spec.specialSlotCount != 0) slotCount = spec.specialSlotCount;
    std::vector<std::optional<std::string>> special(slotCount);
    const auto bind = [&](std::size_t slot, const std::optional<std::string>& data) {
        if (slot >= 1 && slot <= special.size()) special[slot - 1] = data;
    };
    bind(1, spec.infoPlist);
    if (spec.requirements) bind(2, requirements);
    bind(3, spec.codeResources);
    bind(5, entitlements);
    if (der) bind(7, der);
    // These run after the named slots, so a blob for the same slot replaces the data bound above.
    // Slots in unboundSlots stay in the region without a hash, while those in droppedSlots are
    // hashed but left out of the region.
    for (const auto& [slot, blob] : spec.specialBlobs) {
        const bool unbound = std::find(spec.unboundSlots.begin(), spec.unboundSlots.end(), slot) !=
                             spec.unboundSlots.end();
        if (unbound) continue;
        // Raw data (slots 4 and 6) is bound by what its wrapper holds.
        bind(slot,
             slot == 4 || slot == 6 ? blob.substr(std::min<std::size_t>(8, blob.size())) : blob);
    }

    // The region's size is part of the hashed header: build once to learn it, then again.
    std::string region;
    uint32_t reserved = 0;
    for (int pass = 0; pass < 2; ++pass) {
        // The size field follows the offset, at 44 and 60. It is zero on the first pass and holds
        // the reserved size on the second, whose directories are the ones kept.
        for (uint32_t k = 0; k < commands; ++k) SetLittle32(code, 44 + 16 * k, reserved);
        // The unhashed tail is capped at the code's length, so the subtraction cannot wrap below
        // zero.
        const std::string_view hashed = std::string_view(code).substr(
            0, code.size() - std::min(code.size(), spec.unhashedTail));
        std::vector<std::string> directories;
        for (const uint8_t type : spec.hashTypes) {
            directories.push_back(Directory(spec, type, hashed, special,
                                            !spec.adhocFirstOnly || directories.empty()));
        }
        // The second pass overwrites the first one's value, so the caller gets the hash of the
        // final directory, cut to 20 bytes whatever the hash type.
        if (cdhash != nullptr) *cdhash = HashOf(spec.hashTypes[0], directories[0]).substr(0, 20);
        std::vector<std::pair<uint32_t, std::string>> slots = {
            {kSlotCodeDirectory, directories[0]}};
        if (spec.requirements) slots.emplace_back(kSlotRequirements, requirements);
        if (entitlements) slots.emplace_back(kSlotEntitlements, *entitlements);
        if (der) slots.emplace_back(kSlotDerEntitlements, *der);
        for (const auto& [slot, blob] : spec.specialBlobs) {
            if (std::find(spec.droppedSlots.begin(), spec.droppedSlots.end(), slot) ==
                spec.droppedSlots.end()) {
                slots.emplace_back(slot, blob);
            }
        }
        // Directories after the first take consecutive alternate slots. dropAlternates leaves them
        // out of the region, although the CMS can still list their hashes.
        for (std::size_t k = 1; k < directories.size() && !spec.dropAlternates; ++k) {
            slots.emplace_back(kSlotAlternateCodeDirectory + k - 1, directories[k]);
        }
        std::string cms;
        if (spec.cms) {
            // Copied on each pass so that the hashes added below do not pile up; the second pass
            // would otherwise also list those of the first.
            CmsSpec signing = *spec.cms;
            const std::size_t listed = spec.listAlternates ? directories.size() : 1;
            for (std::size_t k = 0; k < listed; ++k) {
                const uint8_t type = spec.hashTypes[k];
                if (spec.cdHashesPlist)
                    signing.cdHashes.push_back(HashOf(type, directories[k]).substr(0, 20));
                if (spec.cdHashesDer) {
                    // This list takes the whole digest, while the plist above holds hashes cut to
                    // 20 bytes.
                    signing.cdHashes2.emplace_back(DigestName(type),
                                                   DigestOf(DigestName(type), directories[k]));
                }
            }
            cms = CmsSignature(directories[0], signing);
            // emptyCms keeps the signature slot with a bare 8-byte blob, whereas noCmsBlob leaves
            // out the slot itself.
            if (spec.emptyCms) cms.clear();
        }
        if (!spec.noCmsBlob) slots.emplace_back(kSlotSignature, Blob(kMagicSignature, cms));
        region = SuperBlob(slots);
        // Room for a CMS a few bytes longer on the second pass.
        if (pass == 0) reserved = static_cast<uint32_t>((region.size() + 1024 + 15) / 16 * 16);
    }
    // Zeros fill the reserved size, so the file ends where the load command says. A first-pass
    // region of 3000 bytes reserves 4032, which is 3000 + 1024 rounded up to 16.
    region.resize(reserved, '\0');
    return code + region;
}

// A path maps straight to its raw SHA-1 here, without the inner dictionary that the "files2" seals
// use.
std::string CodeResourcesSealV1(const std::vector<std::pair<std::string, std::string>>& files) {
    PlistBuilder listed;
    for (const auto& [path, bytes] : files) listed.Data(path, DigestOf("SHA1", bytes));
    PlistBuilder rules;
    rules.Bool("^version.plist$", true)
        .Bool("^Resources/", true)
        .Dict("^Resources/.*\\.lproj/", PlistBuilder().Bool("optional", true).Real("weight", 1000));
    return PlistBuilder().Dict("files", listed).Dict("rules", rules).Xml();
}

RequirementOps& RequirementOps::Op(uint32_t op) {
    PutBig32(bytes_, op);
    return *this;
}

// The length field records the unpadded size, and zeros then fill up to a multiple of four: 5
// bytes take 4 + 5 + 3 = 12. Padding is worked out on the whole buffer, which fits because Op and
// Data both leave it at a multiple of four.
RequirementOps& RequirementOps::Data(std::string_view bytes) {
    PutBig32(bytes_, static_cast<uint32_t>(bytes.size()));
    bytes_ += bytes;
    bytes_.resize((bytes_.size() + 3) / 4 * 4, '\0');
    return *this;
}

std::string RequirementBlob(const RequirementOps& ops) {
    std::string payload;
    PutBig32(payload, 1);  // expression form
    return Blob(0xFADE0C00, payload + ops.Bytes());
}

// The blob must come with its own magic and length, as RequirementBlob returns it.
std::string DesignatedRequirementSet(const std::string& blob) {
    std::string payload;
    PutBig32(payload, 1);
    PutBig32(payload, 3);   // designated
    PutBig32(payload, 20);  // after the header and the one index entry
    return Blob(kMagicRequirements, payload + blob);
}

// Files carry a SHA-256 alone, and nested code is identified by its requirement text without a
// cdhash.
std::string CodeResourcesSealByRequirement(
    const std::vector<std::pair<std::string, std::string>>& files,
    const std::vector<std::pair<std::string, std::string>>& nested) {
    PlistBuilder listed;
    for (const auto& [path, bytes] : files) {
        listed.Dict(path, PlistBuilder().Data("hash2", DigestOf("SHA256", bytes)));
    }
    for (const auto& [path, requirement] : nested) {
        listed.Dict(path, PlistBuilder().String("requirement", requirement));
    }
    PlistBuilder rules;
    rules.Bool("^.*", true).Dict("^Info\\.plist$",
                                 PlistBuilder().Bool("omit", true).Real("weight", 20));
    return PlistBuilder().Dict("files2", listed).Dict("rules2", rules).Xml();
}

std::string CodeResourcesSeal(const std::vector<std::pair<std::string, std::string>>& files,
                              const std::vector<std::pair<std::string, std::string>>& nested) {
    PlistBuilder listed;
    for (const auto& [path, bytes] : files) {
        listed.Dict(path, PlistBuilder()
                              .Data("hash", DigestOf("SHA1", bytes))
                              .Data("hash2", DigestOf("SHA256", bytes)));
    }
    return CodeResourcesSealOf(std::move(listed), nested);
}

namespace {

// The file entries are already in listed, so a nested path equal to a file's path replaces that
// entry. The requirement defaults to "anchor"; if several entries name the same path the last one
// wins, since the loop does not stop at a match.
std::string SealWithRules(PlistBuilder listed,
                          const std::vector<std::pair<std::string, std::string>>& nested,
                          const std::vector<std::pair<std::string, std::string>>& requirements) {
    for (const auto& [path, cdhash] : nested) {
        std::string requirement = "anchor";
        for (const auto& [named, text] : requirements) {
            if (named == path) requirement = text;
        }
        listed.Dict(path, PlistBuilder().Data("cdhash", cdhash).String("requirement", requirement));
    }
    PlistBuilder rules;
    rules.Bool("^.*", true)
        .Dict("^Info\\.plist$", PlistBuilder().Bool("omit", true).Real("weight", 20))
        .Dict("^PkgInfo$", PlistBuilder().Bool("omit", true).Real("weight", 20))
        .Dict("^(.*/)?\\.DS_Store$", PlistBuilder().Bool("omit", true).Real("weight", 2000))
        .Dict("^Resources/", PlistBuilder().Real("weight", 20));
    return PlistBuilder().Dict("files2", listed).Dict("rules2", rules).Xml();
}

}  // namespace

std::string CodeResourcesSealOf(PlistBuilder listed,
                                const std::vector<std::pair<std::string, std::string>>& nested) {
    return SealWithRules(std::move(listed), nested, {});
}

std::string CodeResourcesSealWith(
    const std::vector<std::pair<std::string, std::string>>& files,
    const std::vector<std::pair<std::string, std::string>>& nested,
    const std::vector<std::pair<std::string, std::string>>& requirements) {
    PlistBuilder listed;
    for (const auto& [path, bytes] : files) {
        listed.Dict(path, PlistBuilder()
                              .Data("hash", DigestOf("SHA1", bytes))
                              .Data("hash2", DigestOf("SHA256", bytes)));
    }
    return SealWithRules(std::move(listed), nested, requirements);
}

// Slices start on 16384-byte boundaries, matching the alignment exponent 14 in their entries.
// Slices of 20000 and 100 bytes start at 16384 and 49152, since 20000 rounds up to 32768, and the
// file ends at 49252. The header and entries have to fit in the first 16384 bytes.
std::string UniversalOf(const std::vector<std::tuple<uint32_t, uint32_t, std::string>>& slices,
                        bool wide) {
    std::string out;
    PutBig32(out, wide ? 0xCAFEBABF : 0xCAFEBABE);
    PutBig32(out, static_cast<uint32_t>(slices.size()));
    std::size_t offset = 16384;
    std::vector<std::size_t> offsets;
    for (const auto& [cpu, subtype, body] : slices) {
        offsets.push_back(offset);
        PutBig32(out, cpu);
        PutBig32(out, subtype);
        if (wide) {
            // Offset and size are 64-bit in the wide form, and these zero words are their upper
            // halves.
            PutBig32(out, 0);
            PutBig32(out, static_cast<uint32_t>(offset));
            PutBig32(out, 0);
            PutBig32(out, static_cast<uint32_t>(body.size()));
            PutBig32(out, 14);
            PutBig32(out, 0);  // reserved
        } else {
            PutBig32(out, static_cast<uint32_t>(offset));
            PutBig32(out, static_cast<uint32_t>(body.size()));
            PutBig32(out, 14);
        }
        offset += (body.size() + 16383) / 16384 * 16384;
    }
    for (std::size_t k = 0; k < slices.size(); ++k) {
        out.resize(offsets[k], '\0');
        out += std::get<2>(slices[k]);
    }
    return out;
}

}  // namespace pivra::writers

namespace pivra::writers {

// Makes the parts in the order their hashes need: Info.plist, the seal over the resources, then
// the slices that bind the seal. For a framework Foo at version A the executable is
// Versions/A/Foo; otherwise it is Contents/MacOS/Foo. Nested code appears in the seal alone, so
// its files are not part of the result.
SignedBundleFiles SignedBundle(const SignedBundleSpec& spec) {
    SignedBundleFiles out;
    const std::string contents = spec.framework ? "Versions/" + spec.version + "/" : "Contents/";
    const std::string infoPath = spec.framework ? "Resources/Info.plist" : "Info.plist";
    const std::string executable = spec.framework ? spec.name : "MacOS/" + spec.name;
    const std::string info = PlistBuilder()
                                 .String("CFBundleExecutable", spec.name)
                                 .String("CFBundleIdentifier", spec.executable.identifier)
                                 .Xml();
    std::vector<std::pair<std::string, std::string>> sealed = spec.resources;
    // A framework's Info.plist lies among its resources and is sealed with them.
    if (spec.framework) sealed.emplace_back(infoPath, info);
    const std::string seal = CodeResourcesSealWith(sealed, spec.nested, spec.nestedRequirements);
    // The slice is taken by value, so filling it in leaves the spec unchanged. Hashes are recorded
    // in signing order, which puts the main executable's first.
    const auto sign = [&](SignedSlice slice) {
        if (spec.bindInfoPlist) slice.infoPlist = info;
        slice.codeResources = seal;
        std::string cdhash;
        std::string bytes = SignedMachO64(slice, &cdhash);
        out.sliceCdHashes.push_back(cdhash);
        return bytes;
    };
    std::string binary = sign(spec.executable);
    out.cdhash = out.sliceCdHashes.front();
    if (!spec.moreSlices.empty()) {
        std::vector<std::tuple<uint32_t, uint32_t, std::string>> slices = {
            {spec.executable.cpuType, spec.executable.cpuSubtype, binary}};
        for (const SignedSlice& more : spec.moreSlices) {
            slices.emplace_back(more.cpuType, more.cpuSubtype, sign(more));
        }
        binary = UniversalOf(slices);
    }
    out.files.emplace_back(contents + executable, binary);
    out.files.emplace_back(contents + infoPath, info);
    out.files.emplace_back(contents + "_CodeSignature/CodeResources", seal);
    for (const auto& [path, bytes] : spec.resources) out.files.emplace_back(contents + path, bytes);
    // For Foo at version A, Versions/Current points to A, and the top-level Foo and Resources
    // links go through Versions/Current, so that one link selects the version for both.
    if (spec.framework && spec.current) {
        out.links = {{"Versions/Current", spec.version},
                     {spec.name, "Versions/Current/" + spec.name},
                     {"Resources", "Versions/Current/Resources"}};
    }
    return out;
}

}  // namespace pivra::writers
