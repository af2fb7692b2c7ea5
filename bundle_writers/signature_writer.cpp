#include "bundle_writers/signature_writer.h"

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>

#include "bundle_writers/bytes.h"
#include "bundle_writers/plist_writer.h"

namespace pivra::writers {

namespace {

std::size_t CodeDirectoryHeaderSize(uint32_t version) {
    if (version >= 0x20600) return 108;
    if (version >= 0x20500) return 96;
    if (version >= 0x20400) return 88;
    if (version >= 0x20300) return 64;
    if (version >= 0x20200) return 52;
    if (version >= 0x20100) return 48;
    return 44;
}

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

Name NewName(const std::string& commonName, const std::string& organization) {
    Name name(X509_NAME_new());
    const auto add = [&](const char* field, const std::string& value) {
        X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                   0);
    };
    if (!commonName.empty()) add("CN", commonName);
    if (!organization.empty()) add("O", organization);
    add("C", "US");
    return name;
}

Cert NewCert(const X509_NAME* subject, const X509_NAME* issuer, EVP_PKEY* publicKey,
             EVP_PKEY* issuerKey, long serial) {
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_set_subject_name(cert.get(), subject);
    X509_set_issuer_name(cert.get(), issuer);
    X509_set_pubkey(cert.get(), publicKey);
    ASN1_TIME_set(X509_getm_notBefore(cert.get()), 1577836800);  // 2020-01-01
    ASN1_TIME_set(X509_getm_notAfter(cert.get()), 2208988800);   // 2040-01-01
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

// A time-stamp token (SignedData over a TSTInfo) for `signature`, signed by its own authority.
std::string TimeStampToken(const ASN1_OCTET_STRING* signature, int64_t when) {
    unsigned char digest[32];
    unsigned int digestLength = 0;
    EVP_Digest(ASN1_STRING_get0_data(signature),
               static_cast<std::size_t>(ASN1_STRING_length(signature)), digest, &digestLength,
               EVP_sha256(), nullptr);

    TstInfo tst(TS_TST_INFO_new());
    TS_TST_INFO_set_version(tst.get(), 1);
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
    Cert cert = NewCert(name.get(), name.get(), key.get(), key.get(), 99);
    if (!key || !cert) return {};
    Bio in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    Cms token(CMS_sign(cert.get(), key.get(), nullptr, in.get(),
                       CMS_PARTIAL | CMS_BINARY | CMS_NOSMIMECAP));
    if (!token) return {};
    CMS_set1_eContentType(token.get(), OBJ_nid2obj(NID_id_smime_ct_TSTInfo));
    Bio again(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    if (CMS_final(token.get(), again.get(), nullptr, CMS_BINARY) != 1) return {};
    return ToDer(token.get());
}

}  // namespace

std::string Blob(uint32_t magic, std::string_view payload) {
    std::string out;
    PutBig32(out, magic);
    PutBig32(out, static_cast<uint32_t>(payload.size() + 8));
    out.append(payload);
    return out;
}

std::string CodeDirectoryBlob(const CodeDirectorySpec& spec) {
    std::string out(CodeDirectoryHeaderSize(spec.version), '\0');
    const uint32_t identOffset = static_cast<uint32_t>(out.size());
    out += spec.identifier;
    out += '\0';
    uint32_t teamOffset = 0;
    if (spec.version >= 0x20200 && !spec.teamId.empty()) {
        teamOffset = static_cast<uint32_t>(out.size());
        out += spec.teamId;
        out += '\0';
    }
    out.append(std::size_t{spec.specialSlots} * spec.hashSize, '\x5A');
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
    out[38] = 0;   // platform
    out[39] = static_cast<char>(spec.pageSizeLog2);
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
        PutBig32(payload, 12 + 8 * count + 12 * k);
    }
    for (uint32_t k = 0; k < count; ++k) {
        payload += Blob(0xFADE0C00, std::string("\0\0\0\1", 4));  // "always true"
    }
    return Blob(kMagicRequirements, payload);
}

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

std::string CmsSignature(std::string_view content, const CmsSpec& spec) {
    const std::size_t n = spec.certificates.size();
    if (spec.signer < 0 || static_cast<std::size_t>(spec.signer) >= n) return {};
    std::vector<Key> keys;
    std::vector<Name> names;
    for (const auto& c : spec.certificates) {
        keys.push_back(NewKey());
        names.push_back(NewName(c.commonName, c.organization));
        if (!keys.back()) return {};
    }
    std::vector<Cert> certs;
    for (std::size_t k = 0; k < n; ++k) {
        const int issuer = spec.certificates[k].issuer;
        const std::size_t by = issuer >= 0 && static_cast<std::size_t>(issuer) < n
                                   ? static_cast<std::size_t>(issuer)
                                   : k;
        certs.push_back(NewCert(names[k].get(), names[by].get(), keys[k].get(), keys[by].get(),
                                static_cast<long>(k + 1)));
        if (!certs.back()) return {};
    }
    std::vector<int> order = spec.order;
    if (order.empty()) {
        for (std::size_t k = n; k-- > 0;) order.push_back(static_cast<int>(k));
    }

    constexpr unsigned kFlags = CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP;
    Cms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | kFlags));
    if (!cms) return {};
    for (int k : order) {
        if (k >= 0 && static_cast<std::size_t>(k) < n) CMS_add1_cert(cms.get(), certs[k].get());
    }
    // Without a signing time there are no signed attributes at all: OpenSSL adds the current
    // time to any signed attribute set.
    CMS_SignerInfo* signer =
        CMS_add1_signer(cms.get(), certs[spec.signer].get(), keys[spec.signer].get(), EVP_sha256(),
                        CMS_NOCERTS | kFlags | (spec.signingTime ? 0u : unsigned{CMS_NOATTR}));
    if (signer == nullptr) return {};
    if (spec.signingTime) {
        ASN1_TIME* when = ASN1_TIME_set(nullptr, static_cast<time_t>(*spec.signingTime));
        unsigned char* der = nullptr;
        const int length = i2d_ASN1_TIME(when, &der);
        const unsigned char* p = der;
        ASN1_TIME* copy = d2i_ASN1_TIME(nullptr, &p, length);
        CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, copy->type, copy, -1);
        ASN1_TIME_free(copy);
        OPENSSL_free(der);
        ASN1_TIME_free(when);
    }
    Bio in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    if (CMS_final(cms.get(), in.get(), nullptr, kFlags) != 1) return {};
    if (spec.timestamp) {
        const std::string token =
            TimeStampToken(CMS_SignerInfo_get0_signature(signer), *spec.timestamp);
        if (token.empty()) return {};
        CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                      token.data(), static_cast<int>(token.size()));
    }
    return ToDer(cms.get());
}

CmsSpec DeveloperIdChain(const std::string& vendor, const std::string& team) {
    CmsSpec spec;
    spec.certificates = {
        {"Developer ID Application: " + vendor + " (" + team + ")", 1, vendor},
        {"Developer ID Certification Authority", 2, "Apple Inc."},
        {"Apple Root CA", -1, "Apple Inc."},
    };
    return spec;
}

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

std::string StapledTicket() {
    std::string out = "s8ch";
    PutLittle32(out, 1);
    out.append(2040, '\x42');
    return out;
}

}  // namespace pivra::writers
