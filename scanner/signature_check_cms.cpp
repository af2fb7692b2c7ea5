/*
 * Decides whether a detached CMS blob is a good signature over a bundle executable's primary
 * CodeDirectory, and reports who signed it. CheckCms parses the blob, verifies it over the
 * directory's bytes, compares the signed CDHashes attributes with the directories present, then
 * builds a chain from the leaf to the one root whose fingerprint the options name. Certificates
 * are judged at a time taken from a verified time-stamp token if there is one, which repeats the
 * same verify-then-chain steps on the token itself. Each step relies on the one before, so the
 * order matters: attributes and signer certificate are used only once CMS_verify has passed.
 */
#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <plist/plist.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "scanner/cms_reader.h"
#include "scanner/property_list.h"
#include "scanner/signature_check_parts.h"

// CDHashes2 (1.2.840.113635.100.9.2): each value names a digest algorithm and a
// CodeDirectory's full hash.
// clang-format off
extern "C" {
// The decoded form of one CDHashes2 value. Both members are allocated by the ASN.1 functions
// generated below and released together by PIVRA_CDHASH_free.
typedef struct {
    ASN1_OBJECT* algorithm;
    ASN1_OCTET_STRING* digest;
} PIVRA_CDHASH;
// The template fixes the order of the fields in the encoding, algorithm before digest, and ties
// each to the struct member of that name. Swapping two lines here would make d2i_PIVRA_CDHASH
// reject well-formed attributes.
ASN1_SEQUENCE(PIVRA_CDHASH) = {
    ASN1_SIMPLE(PIVRA_CDHASH, algorithm, ASN1_OBJECT),
    ASN1_SIMPLE(PIVRA_CDHASH, digest, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(PIVRA_CDHASH)
DECLARE_ASN1_FUNCTIONS(PIVRA_CDHASH)
IMPLEMENT_ASN1_FUNCTIONS(PIVRA_CDHASH)
}  // extern "C"
// clang-format on

// The CMS signature over the CodeDirectory, its CDHashes attributes, and the certificate
// chain up to the pinned root.
namespace pivra::sigcheck {

namespace {

// The free function is a template argument, not a stored pointer, so the deleter has no state and
// each alias below stays default constructible from a raw pointer alone.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using CdHashPtr = std::unique_ptr<PIVRA_CDHASH, Deleter<PIVRA_CDHASH, PIVRA_CDHASH_free>>;
// A stack from CMS_get1_certs holds a reference to each certificate, so the elements must be
// released along with the stack; sk_X509_free alone would leak them.
struct CertsFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using CertsPtr = std::unique_ptr<STACK_OF(X509), CertsFree>;

// Gives null if the text is not a valid dotted OID. The caller owns the object; here the results
// live in function statics and are kept for the life of the process.
const ASN1_OBJECT* AppleOid(const char* text) {
    // Made once; OBJ_txt2obj with no_name gives a fresh object each call.
    return OBJ_txt2obj(text, 1);
}

// Apple's leaf and intermediate certificates carry critical extensions of Apple's own arc
// (1.2.840.113635.100.6...) that OpenSSL does not know; those, and only those, are accepted.
int AcceptAppleExtensions(int ok, X509_STORE_CTX* ctx) {
    // OpenSSL calls this for passed checks as well as failures. Returning ok unchanged keeps its
    // own decision for everything except the one error handled here, so expiry or a bad signature
    // still ends the chain.
    if (ok != 0 || X509_STORE_CTX_get_error(ctx) != X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION) {
        return ok;
    }
    const X509* cert = X509_STORE_CTX_get_current_cert(ctx);
    if (cert == nullptr) return 0;
    // The error names a certificate, not the extension at fault, so every extension is gone
    // through. One unknown critical extension outside the arc is enough to refuse, even beside
    // others inside it.
    for (int k = 0; k < X509_get_ext_count(cert); ++k) {
        X509_EXTENSION* ext = X509_get_ext(cert, k);
        if (!X509_EXTENSION_get_critical(ext) || X509_supported_extension(ext)) continue;
        char oid[128];
        if (OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(ext), 1) <= 0) return 0;
        // The dot that ends the prefix matters: 1.2.840.113635.100.6.1.13 matches, while
        // 1.2.840.113635.100.60.1 does not.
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
    // The search resumes after the index it is given, so -1 starts at the first attribute and a
    // negative result ends the loop. An attribute type that occurs more than once has all its
    // values collected.
    for (int at = -1; (at = CMS_signed_get_attr_by_OBJ(si, kPlist, at)) >= 0;) {
        // Set before any value is parsed, so an attribute with unreadable contents still counts as
        // present. Its list then comes out shorter than the number of directories and the size
        // comparison below fails, instead of the attribute being treated as absent.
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
                // The pointer leads into the plist tree, which goes away with `list` at the end of
                // this pass, so the bytes are copied.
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
            // For a SEQUENCE, ASN1_TYPE keeps the whole encoding including tag and length, which
            // is what the d2i function expects. It advances the pointer it is given, hence the
            // local copy.
            const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
            CdHashPtr entry(
                d2i_PIVRA_CDHASH(nullptr, &p, ASN1_STRING_length(value->value.sequence)));
            if (entry) listedDer.push_back(std::move(entry));
        }
    }
    // The CMS content is the primary directory itself, so a lone directory needs no attribute to
    // be covered. With a primary and one alternate the size is 2 and the result is false.
    if (!havePlist && !haveDer) return blobs.directories.size() == 1;
    // Exactly the directories present: a listed hash with no directory means one was removed.
    if ((havePlist && listedPlist.size() != blobs.directories.size()) ||
        (haveDer && listedDer.size() != blobs.directories.size())) {
        return false;
    }
    // When both attributes are present a directory must be found in both; agreeing with one does
    // not make up for the other.
    for (const auto& entry : blobs.directories) {
        const Directory& d = entry.second;
        if (havePlist) {
            // The plist form holds hashes cut to kCdHashBytes, so the directory's own digest is
            // cut the same way before comparing: a 32-byte SHA-256 becomes its first 20 bytes.
            const std::string cdhash = Digest(d.md, d.blob).substr(0, kCdHashBytes);
            if (std::find(listedPlist.begin(), listedPlist.end(), cdhash) == listedPlist.end()) {
                return false;
            }
        }
        if (haveDer) {
            const bool found = std::any_of(listedDer.begin(), listedDer.end(), [&](const auto& e) {
                // The directory is hashed with the algorithm the entry names, not with its own
                // d.md. An algorithm OpenSSL does not know makes the entry match nothing.
                const EVP_MD* md = EVP_get_digestbyobj(e->algorithm);
                if (md == nullptr) return false;
                const std::string full = Digest(md, d.blob);
                const std::string_view listed(
                    reinterpret_cast<const char*>(ASN1_STRING_get0_data(e->digest)),
                    static_cast<std::size_t>(ASN1_STRING_length(e->digest)));
                // A listed digest may be the full hash or its CDHash cut, so 32 or 20 bytes for
                // SHA-256. Any other length is refused, since a short prefix would match many
                // directories and an empty one would match all of them.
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
    // Reading the flags makes OpenSSL parse the extensions, and EXFLAG_INVALID reports that some
    // could not be parsed. The usage bits are not relied on in that case.
    const uint32_t flags = X509_get_extension_flags(leaf);
    if ((flags & EXFLAG_INVALID) != 0) return false;
    // Each usage extension restricts only when present: a leaf with neither passes, and one with
    // both must satisfy both.
    if ((flags & EXFLAG_XKUSAGE) != 0 && (X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN) == 0) {
        return false;
    }
    if ((flags & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(leaf) & KU_DIGITAL_SIGNATURE) == 0) {
        return false;
    }
    return true;
}

// The team is the first organizational unit of the leaf's subject, as raw string bytes. A subject
// without one gives an empty string, and CheckCms then refuses any directory that names a team.
std::string TeamOf(X509* leaf) {
    const X509_NAME* subject = X509_get_subject_name(leaf);
    const int at = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1);
    if (at < 0) return {};
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<std::size_t>(ASN1_STRING_length(value)));
}

using TstPtr = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO, TS_TST_INFO_free>>;

// The time of the signer's time-stamp token, when the token is a signature over this signer's
// signature by an authority that chains to `root`. The token is an unsigned attribute: anyone
// can put one there, so an unchecked token would let anyone choose the time certificates are
// checked at.
std::optional<std::time_t> CheckedTimeStamp(CMS_SignerInfo* si, STACK_OF(X509) * outerCerts,
                                            X509* root) {
    // Only the first token attribute is looked at. Every failure in this method gives nullopt, not
    // an error, so the caller falls back to another source of time.
    const int at = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
    if (at < 0) return std::nullopt;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(si, at), 0);
    if (value == nullptr || value->type != V_ASN1_SEQUENCE) return std::nullopt;
    const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
    CmsPtr token(d2i_CMS_ContentInfo(nullptr, &p, ASN1_STRING_length(value->value.sequence)));
    if (!token || OBJ_obj2nid(CMS_get0_eContentType(token.get())) != NID_id_smime_ct_TSTInfo) {
        return std::nullopt;
    }
    BioPtr out(BIO_new(BIO_s_mem()));
    // Checks the token's own signature and writes the signed content to `out`, so the time is
    // parsed from the very bytes that were verified. No certificates are passed in, so the
    // authority's must be carried by the token. Its chain is checked further down.
    if (!out || CMS_verify(token.get(), nullptr, nullptr, nullptr, out.get(),
                           CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
        return std::nullopt;
    }
    // BIO_get_mem_data lends the buffer of `out`, so `out` must outlive the parsing.
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    const auto* q = reinterpret_cast<const unsigned char*>(data);
    TstPtr tst(d2i_TS_TST_INFO(nullptr, &q, length));
    if (!tst) return std::nullopt;
    // The token must be over this signature, not one taken from elsewhere.
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tst.get());
    const EVP_MD* md = EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
    const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(si);
    const ASN1_OCTET_STRING* listed = TS_MSG_IMPRINT_get_msg(imprint);
    if (md == nullptr || signature == nullptr || listed == nullptr) return std::nullopt;
    // The imprint covers the signer's signature value, not the CodeDirectory, and is hashed with
    // the algorithm the token names. A token made for another signature therefore differs here.
    const std::string expected =
        Digest(md, std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(signature)),
                                    static_cast<std::size_t>(ASN1_STRING_length(signature))));
    // An empty digest is refused first, because it would equal an empty imprint.
    if (expected.empty() ||
        std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(listed)),
                         static_cast<std::size_t>(ASN1_STRING_length(listed))) != expected) {
        return std::nullopt;
    }
    const std::optional<std::time_t> when = [&]() -> std::optional<std::time_t> {
        // The token states its time in UTC, so timegm is used; mktime would shift it by the
        // machine's time zone.
        struct tm t {};
        if (ASN1_TIME_to_tm(TS_TST_INFO_get_time(tst.get()), &t) != 1) return std::nullopt;
        return timegm(&t);
    }();
    if (!when) return std::nullopt;
    // The authority chains to the pinned root at the time it states.
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(token.get());
    if (sk_CMS_SignerInfo_num(signers) != 1) return std::nullopt;
    X509* authority = nullptr;
    // CMS_verify has already matched the signer to its certificate, which is where this pointer
    // comes from. It is borrowed from `token` and must not be freed.
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(signers, 0), nullptr, &authority, nullptr,
                             nullptr);
    CertsPtr certs(CMS_get1_certs(token.get()));
    if (authority == nullptr) return std::nullopt;
    if (!certs) certs.reset(sk_X509_new_null());
    // The outer certificates serve only as candidates for intermediates, in case the token leaves
    // some out. They lend no authority of their own: the store holds just `root`.
    for (int k = 0; certs && outerCerts != nullptr && k < sk_X509_num(outerCerts); ++k) {
        X509* c = sk_X509_value(outerCerts, k);
        if (X509_up_ref(c) != 1 || sk_X509_push(certs.get(), c) <= 0) X509_free(c);
    }
    StorePtr store(X509_STORE_new());
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!certs || !store || !ctx || X509_STORE_add_cert(store.get(), root) != 1 ||
        X509_STORE_CTX_init(ctx.get(), store.get(), authority, certs.get()) != 1) {
        return std::nullopt;
    }
    // Time and callback are set after X509_STORE_CTX_init, which sets up fresh parameters and
    // takes its callback from the store. Checking at the stated time keeps a token usable after
    // the authority's certificate has expired.
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), *when);
    X509_STORE_CTX_set_verify_cb(ctx.get(), AcceptAppleExtensions);
    if (X509_verify_cert(ctx.get()) != 1) return std::nullopt;
    return when;
}

}  // namespace

// The CMS over the primary CodeDirectory, then the chain to the pinned root at the signing
// time. Broken or Untrusted with the reason, or Valid; `signer` gets the leaf's team and the
// root it chains to.
SignatureVerdict CheckCms(std::string_view der, const Blobs& blobs, const VerifyOptions& options,
                          SignerIdentity& signer) {
    // The caller must pass at least one directory, and the first must be the primary, as that is
    // the one the CMS signs.
    const std::string_view primary = blobs.directories.front().second.blob;
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        return Verdict(SignatureCheck::Broken, "unreadable CMS");
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    // With exactly one signer, the signature verified, the attributes read and the leaf chained
    // below all belong to the same SignerInfo.
    if (sk_CMS_SignerInfo_num(signers) != 1) return Verdict(SignatureCheck::Broken, "signers");
    // A read-only view of the primary directory without a copy, so `blobs` must stay alive through
    // CMS_verify. The bytes are handed over separately as detached content.
    BioPtr content(BIO_new_mem_buf(primary.data(), static_cast<int>(primary.size())));
    // The signer's certificate is checked below, against the pinned root only.
    if (!content || CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr,
                               CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
        return Verdict(SignatureCheck::Broken, "CMS");
    }
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
    // Comes after CMS_verify because that call also covers the signed attributes; before it, their
    // hashes would be mere claims.
    if (!DirectoriesListed(si, blobs)) return Verdict(SignatureCheck::Broken, "CDHashes");

    X509* leaf = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &leaf, nullptr, nullptr);
    CertsPtr certs(CMS_get1_certs(cms.get()));
    if (leaf == nullptr || !certs) return Verdict(SignatureCheck::Broken, "no signer certificate");
    // The root must be among the certificates the CMS carries and is recognised by its SHA-256
    // fingerprint alone, never by name. If it is left out the verdict is Untrusted, even if the
    // rest of the chain is complete. The pointer is borrowed from `certs`.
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
    const std::optional<std::time_t> stamped = CheckedTimeStamp(si, certs.get(), root);
    // A verified token comes first, then the signing time stated in the CMS, then the caller's
    // `now`, and the clock last. With a token from last year and a leaf that expired last month,
    // the chain is checked as of last year and expiry does not fail it.
    const std::time_t when = stamped             ? *stamped
                             : facts.signingTime ? *facts.signingTime
                                                 : options.now.value_or(std::time(nullptr));
    StorePtr store(X509_STORE_new());
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!store || !ctx || X509_STORE_add_cert(store.get(), root) != 1 ||
        X509_STORE_CTX_init(ctx.get(), store.get(), leaf, certs.get()) != 1) {
        // Failing to set up the check says nothing about the signature, so it is neither Broken
        // nor Untrusted.
        return Verdict(SignatureCheck::NotChecked, "out of memory");
    }
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), when);
    X509_STORE_CTX_set_verify_cb(ctx.get(), AcceptAppleExtensions);
    if (X509_verify_cert(ctx.get()) != 1) {
        return Verdict(SignatureCheck::Untrusted,
                       X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
    }
    // No purpose is set for the chain check, so it does not ask whether the leaf may sign code;
    // that is decided separately here.
    if (!AllowsCodeSigning(leaf)) return Verdict(SignatureCheck::Untrusted, "not for code signing");
    signer.team = TeamOf(leaf);
    // A directory that names a team names the signer's: another team's name would let code
    // pass for that team's wherever the directory is read.
    for (const auto& entry : blobs.directories) {
        // A directory without a team passes whoever signed. This runs after the chain check, so
        // the leaf's team is compared only once the pinned root vouches for that leaf.
        if (!entry.second.teamId.empty() && entry.second.teamId != signer.team) {
            return Verdict(SignatureCheck::Broken, "Team ID");
        }
    }
    // Written last, so the root is filled in only along with a Valid verdict. The team is already
    // set when the comparison above fails, so callers must go by the verdict and not by a filled
    // team.
    signer.root = options.trustedRoot;
    return Verdict(SignatureCheck::Valid);
}

}  // namespace pivra::sigcheck
