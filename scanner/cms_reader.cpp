/*
 * Decodes a CMS signature just far enough to name its signer, the certificates above it and two
 * times. ReadCmsSignature parses the outer SignedData, decodes its first signer, takes the signing
 * time from the signed attributes and the time-stamp time from a token in the unsigned ones, then
 * finds the signer's certificate and climbs by issuer name. Structures are decoded in stages: a
 * part kept as ANY holds its own encoding, which a later Decode call turns into a finer type when
 * it is wanted. Nothing here verifies a signature; the result is what the data says about itself.
 */
#include "scanner/cms_reader.h"

#include <openssl/asn1t.h>
#include <openssl/objects.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

// The parts of CMS (RFC 5652) and X.509 that name the signer and its chain, as OpenSSL ASN.1
// templates; everything else stays an undecoded ANY.
extern "C" {

// The signed body of a certificate. Names and serial number are decoded because the chain search
// compares them; validity, public key and extensions stay raw, which spares the cost of decoding
// keys.
typedef struct {
    ASN1_INTEGER* version;
    ASN1_INTEGER* serial;
    ASN1_TYPE* signature;
    X509_NAME* issuer;
    ASN1_TYPE* validity;
    X509_NAME* subject;
    ASN1_TYPE* publicKey;
    ASN1_BIT_STRING* issuerUid;
    ASN1_BIT_STRING* subjectUid;
    ASN1_TYPE* extensions;
} PIVRA_TBS;

typedef struct {
    PIVRA_TBS* tbs;
    ASN1_TYPE* algorithm;
    ASN1_TYPE* signature;
} PIVRA_CERT;

// How a signer points at its certificate. A serial number is unique just within one issuer, so
// both fields have to match.
typedef struct {
    X509_NAME* issuer;
    ASN1_INTEGER* serial;
} PIVRA_ISSUER_SERIAL;

// One signer. Its identifier is an ANY because CMS allows two forms: issuer with serial number,
// which is a SEQUENCE, or a key identifier under a context tag.
typedef struct {
    ASN1_INTEGER* version;
    ASN1_TYPE* signerId;
    ASN1_TYPE* digestAlgorithm;
    STACK_OF(X509_ATTRIBUTE) * signedAttributes;
    ASN1_TYPE* signatureAlgorithm;
    ASN1_OCTET_STRING* signature;
    STACK_OF(X509_ATTRIBUTE) * unsignedAttributes;
} PIVRA_SIGNER;

typedef struct {
    ASN1_OBJECT* type;
    ASN1_OCTET_STRING* content;
} PIVRA_ENCAP;

// Certificates and signers are stacks of ANY, so one entry of an unexpected kind does not make the
// whole structure fail to decode. Each entry is decoded later, by itself.
typedef struct {
    ASN1_INTEGER* version;
    STACK_OF(ASN1_TYPE) * digestAlgorithms;
    PIVRA_ENCAP* encap;
    STACK_OF(ASN1_TYPE) * certificates;
    STACK_OF(ASN1_TYPE) * crls;
    STACK_OF(ASN1_TYPE) * signers;
} PIVRA_SIGNED;

// The outermost CMS wrapper, used twice: for the signature itself and for the time-stamp token
// nested in it.
typedef struct {
    ASN1_OBJECT* type;
    PIVRA_SIGNED* content;
} PIVRA_CONTENT;

// The templates list the fields in the order they have in the encoding. EXP and IMP give explicit
// and implicit context tags, with the tag number last, and OPT lets a field be missing, which
// leaves its pointer null.
ASN1_SEQUENCE(PIVRA_TBS) =
    {
        ASN1_EXP_OPT(PIVRA_TBS, version, ASN1_INTEGER, 0),
        ASN1_SIMPLE(PIVRA_TBS, serial, ASN1_INTEGER),
        ASN1_SIMPLE(PIVRA_TBS, signature, ASN1_ANY),
        ASN1_SIMPLE(PIVRA_TBS, issuer, X509_NAME),
        ASN1_SIMPLE(PIVRA_TBS, validity, ASN1_ANY),
        ASN1_SIMPLE(PIVRA_TBS, subject, X509_NAME),
        ASN1_SIMPLE(PIVRA_TBS, publicKey, ASN1_ANY),
        ASN1_IMP_OPT(PIVRA_TBS, issuerUid, ASN1_BIT_STRING, 1),
        ASN1_IMP_OPT(PIVRA_TBS, subjectUid, ASN1_BIT_STRING, 2),
        ASN1_EXP_OPT(PIVRA_TBS, extensions, ASN1_ANY, 3),
} ASN1_SEQUENCE_END(PIVRA_TBS)

        ASN1_SEQUENCE(PIVRA_CERT) =
            {
                ASN1_SIMPLE(PIVRA_CERT, tbs, PIVRA_TBS),
                ASN1_SIMPLE(PIVRA_CERT, algorithm, ASN1_ANY),
                ASN1_SIMPLE(PIVRA_CERT, signature, ASN1_ANY),
} ASN1_SEQUENCE_END(PIVRA_CERT)

                ASN1_SEQUENCE(PIVRA_ISSUER_SERIAL) =
                    {
                        ASN1_SIMPLE(PIVRA_ISSUER_SERIAL, issuer, X509_NAME),
                        ASN1_SIMPLE(PIVRA_ISSUER_SERIAL, serial, ASN1_INTEGER),
} ASN1_SEQUENCE_END(PIVRA_ISSUER_SERIAL)

                        ASN1_SEQUENCE(PIVRA_SIGNER) =
                            {
                                ASN1_SIMPLE(PIVRA_SIGNER, version, ASN1_INTEGER),
                                ASN1_SIMPLE(PIVRA_SIGNER, signerId, ASN1_ANY),
                                ASN1_SIMPLE(PIVRA_SIGNER, digestAlgorithm, ASN1_ANY),
                                ASN1_IMP_SET_OF_OPT(PIVRA_SIGNER, signedAttributes, X509_ATTRIBUTE,
                                                    0),
                                ASN1_SIMPLE(PIVRA_SIGNER, signatureAlgorithm, ASN1_ANY),
                                ASN1_SIMPLE(PIVRA_SIGNER, signature, ASN1_OCTET_STRING),
                                ASN1_IMP_SET_OF_OPT(PIVRA_SIGNER, unsignedAttributes,
                                                    X509_ATTRIBUTE, 1),
} ASN1_SEQUENCE_END(PIVRA_SIGNER)

                                ASN1_SEQUENCE(PIVRA_ENCAP) =
                                    {
                                        ASN1_SIMPLE(PIVRA_ENCAP, type, ASN1_OBJECT),
                                        ASN1_EXP_OPT(PIVRA_ENCAP, content, ASN1_OCTET_STRING, 0),
} ASN1_SEQUENCE_END(PIVRA_ENCAP)

                                        ASN1_SEQUENCE(PIVRA_SIGNED) =
                                            {
                                                ASN1_SIMPLE(PIVRA_SIGNED, version, ASN1_INTEGER),
                                                ASN1_SET_OF(PIVRA_SIGNED, digestAlgorithms,
                                                            ASN1_ANY),
                                                ASN1_SIMPLE(PIVRA_SIGNED, encap, PIVRA_ENCAP),
                                                ASN1_IMP_SET_OF_OPT(PIVRA_SIGNED, certificates,
                                                                    ASN1_ANY, 0),
                                                ASN1_IMP_SET_OF_OPT(PIVRA_SIGNED, crls, ASN1_ANY,
                                                                    1),
                                                ASN1_SET_OF(PIVRA_SIGNED, signers, ASN1_ANY),
} ASN1_SEQUENCE_END(PIVRA_SIGNED)

                                                ASN1_SEQUENCE(PIVRA_CONTENT) =
                                                    {
                                                        ASN1_SIMPLE(PIVRA_CONTENT, type,
                                                                    ASN1_OBJECT),
                                                        ASN1_EXP_OPT(PIVRA_CONTENT, content,
                                                                     PIVRA_SIGNED, 0),
} ASN1_SEQUENCE_END(PIVRA_CONTENT)

                                                        DECLARE_ASN1_FUNCTIONS(PIVRA_CERT)
                                                            DECLARE_ASN1_FUNCTIONS(
                                                                PIVRA_ISSUER_SERIAL)
                                                                DECLARE_ASN1_FUNCTIONS(PIVRA_SIGNER)
                                                                    DECLARE_ASN1_FUNCTIONS(
                                                                        PIVRA_CONTENT)
                                                                        IMPLEMENT_ASN1_FUNCTIONS(
                                                                            PIVRA_CERT)
                                                                            IMPLEMENT_ASN1_FUNCTIONS(
                                                                                PIVRA_ISSUER_SERIAL)
                                                                                IMPLEMENT_ASN1_FUNCTIONS(
                                                                                    PIVRA_SIGNER)
                                                                                    IMPLEMENT_ASN1_FUNCTIONS(
                                                                                        PIVRA_CONTENT)

}  // extern "C"

namespace pivra {

namespace {

// Makes an OpenSSL free function part of the pointer's type, so each unique_ptr below releases its
// structure with the matching function on every return path.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using ContentPtr = std::unique_ptr<PIVRA_CONTENT, Deleter<PIVRA_CONTENT, PIVRA_CONTENT_free>>;
using CertPtr = std::unique_ptr<PIVRA_CERT, Deleter<PIVRA_CERT, PIVRA_CERT_free>>;
using SignerPtr = std::unique_ptr<PIVRA_SIGNER, Deleter<PIVRA_SIGNER, PIVRA_SIGNER_free>>;
using IssuerSerialPtr =
    std::unique_ptr<PIVRA_ISSUER_SERIAL, Deleter<PIVRA_ISSUER_SERIAL, PIVRA_ISSUER_SERIAL_free>>;
using TstPtr = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO, TS_TST_INFO_free>>;

// The bound also keeps the size within a long, the type that the d2i functions take for a length.
constexpr std::size_t kMaxCmsBytes = 16 * 1024 * 1024;

// Runs one OpenSSL d2i function over a range of bytes. The caller owns the result; null means
// empty input or bytes that do not decode.
template <typename T>
T* Decode(T* (*d2i)(T**, const unsigned char**, long), const unsigned char* data, long length) {
    if (data == nullptr || length <= 0) return nullptr;
    // A d2i function advances the pointer it is given, so it gets a copy.
    const unsigned char* p = data;
    return d2i(nullptr, &p, length);
}

// The full encoding held by a SEQUENCE-typed ANY.
const ASN1_STRING* SequenceOf(const ASN1_TYPE* any) {
    return any != nullptr && any->type == V_ASN1_SEQUENCE ? any->value.sequence : nullptr;
}

// Decodes a ContentInfo and accepts it just when its type is signedData and the content is there.
// Callers may therefore use content->content without a check of their own.
ContentPtr ParseSignedData(std::string_view der) {
    if (der.empty() || der.size() > kMaxCmsBytes) return nullptr;
    ContentPtr content(Decode(d2i_PIVRA_CONTENT, reinterpret_cast<const unsigned char*>(der.data()),
                              static_cast<long>(der.size())));
    if (!content || OBJ_obj2nid(content->type) != NID_pkcs7_signed || !content->content) {
        return nullptr;
    }
    return content;
}

// Turns an ASN.1 time of either form into seconds since the epoch, or nullopt when it is missing
// or malformed.
std::optional<std::time_t> TimeOf(const ASN1_TIME* time) {
    struct tm tm {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
    // The broken-down time is UTC; timegm reads it as such, where mktime would apply the machine's
    // time zone.
    return timegm(&tm);
}

// The first value of the first attribute with this identifier, or null. The pointer belongs to the
// attribute and must not outlive the signer. A missing attribute set is a null stack, whose count
// is -1, so the loop does not run.
const ASN1_TYPE* AttributeValue(const STACK_OF(X509_ATTRIBUTE) * attributes, int nid) {
    for (int k = 0; k < sk_X509_ATTRIBUTE_num(attributes); ++k) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, k);
        if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)) == nid) {
            return X509_ATTRIBUTE_get0_type(attribute, 0);
        }
    }
    return nullptr;
}

std::optional<std::time_t> SigningTime(const PIVRA_SIGNER& signer) {
    const ASN1_TYPE* value = AttributeValue(signer.signedAttributes, NID_pkcs9_signingTime);
    if (value == nullptr ||
        (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME)) {
        return std::nullopt;
    }
    // The value is a union of pointers, so this member also reaches a GeneralizedTime;
    // ASN1_TIME_to_tm tells the two apart by the type stored in the string.
    return TimeOf(value->value.utctime);
}

// Unwraps the time-stamp token layer by layer: the attribute's value is a complete CMS SignedData,
// whose encapsulated octet string holds an encoded TSTInfo, whose time is the result. A layer that
// is missing or of another type gives nullopt.
std::optional<std::time_t> TimeStampTime(const PIVRA_SIGNER& signer) {
    const ASN1_STRING* token =
        SequenceOf(AttributeValue(signer.unsignedAttributes, NID_id_smime_aa_timeStampToken));
    if (token == nullptr) return std::nullopt;
    ContentPtr content = ParseSignedData(
        std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(token)),
                         static_cast<std::size_t>(ASN1_STRING_length(token))));
    if (!content) return std::nullopt;
    const PIVRA_ENCAP* encap = content->content->encap;
    if (OBJ_obj2nid(encap->type) != NID_id_smime_ct_TSTInfo || encap->content == nullptr) {
        return std::nullopt;
    }
    TstPtr tst(Decode(d2i_TS_TST_INFO, ASN1_STRING_get0_data(encap->content),
                      ASN1_STRING_length(encap->content)));
    if (!tst) return std::nullopt;
    return TimeOf(TS_TST_INFO_get_time(tst.get()));
}

// The name codesign shows for a certificate: its subject's common name, else its
// organisational unit or organisation; on one line.
std::string CertificateName(const X509_NAME* subject) {
    // The first of the three that is present and converts to UTF-8 wins. A subject with an
    // organisation and a common name therefore shows the common name.
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName}) {
        const int at = X509_NAME_get_index_by_NID(subject, nid, -1);
        if (at < 0) continue;
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, value);
        if (length < 0) continue;
        std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
        OPENSSL_free(utf8);
        // A line break inside a name would look like a further line of the report, and a NUL could
        // cut it short, so each becomes a space.
        std::replace_if(
            text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; },
            ' ');
        return text;
    }
    return "<unknown>";
}

}  // namespace

CmsFacts ReadCmsSignature(std::string_view der) {
    CmsFacts facts;
    ContentPtr content = ParseSignedData(der);
    if (!content) return facts;
    // Set before the signer is looked at: from here on an early return still reports readable
    // data, with whatever facts were gathered up to then.
    facts.readable = true;
    const PIVRA_SIGNED& data = *content->content;
    // The first signer is the one described; for an empty set the stack access gives null, which
    // SequenceOf passes on.
    const ASN1_STRING* first = SequenceOf(sk_ASN1_TYPE_value(data.signers, 0));
    if (first == nullptr) return facts;
    SignerPtr signer(
        Decode(d2i_PIVRA_SIGNER, ASN1_STRING_get0_data(first), ASN1_STRING_length(first)));
    if (!signer) return facts;
    // Both times are read before the certificates, so they survive when the signer's certificate
    // cannot be found.
    facts.timestamp = TimeStampTime(*signer);
    facts.signingTime = SigningTime(*signer);

    // Owns the decoded certificates. `current` and `seen` below hold plain pointers into them, so
    // this vector must not change once the search starts.
    std::vector<CertPtr> certs;
    for (int k = 0; k < sk_ASN1_TYPE_num(data.certificates); ++k) {
        const ASN1_STRING* bytes = SequenceOf(sk_ASN1_TYPE_value(data.certificates, k));
        if (bytes == nullptr) continue;  // another kind of certificate choice
        CertPtr cert(
            Decode(d2i_PIVRA_CERT, ASN1_STRING_get0_data(bytes), ASN1_STRING_length(bytes)));
        if (cert) certs.push_back(std::move(cert));
    }
    // The signer names its certificate by issuer and serial number.
    const ASN1_STRING* id = SequenceOf(signer->signerId);
    // Null when the signer is identified by a key identifier; the authorities then stay empty.
    if (id == nullptr) return facts;
    IssuerSerialPtr issuerSerial(
        Decode(d2i_PIVRA_ISSUER_SERIAL, ASN1_STRING_get0_data(id), ASN1_STRING_length(id)));
    if (!issuerSerial) return facts;
    const PIVRA_TBS* current = nullptr;
    for (const auto& c : certs) {
        if (X509_NAME_cmp(c->tbs->issuer, issuerSerial->issuer) == 0 &&
            ASN1_INTEGER_cmp(c->tbs->serial, issuerSerial->serial) == 0) {
            current = c->tbs;
            break;
        }
    }
    // Up the chain by issuer name; each certificate once, so a loop ends.
    std::vector<const PIVRA_TBS*> seen;
    // Leaf, intermediate and root give three names in that order, wherever they stand in the set.
    // The walk also ends when no unused certificate has the wanted subject, which leaves a shorter
    // list.
    while (current != nullptr && seen.size() < certs.size()) {
        seen.push_back(current);
        facts.authorities.push_back(CertificateName(current->subject));
        // A certificate that names itself as issuer is the root, so there is nothing above it to
        // look for.
        if (X509_NAME_cmp(current->issuer, current->subject) == 0) break;
        const PIVRA_TBS* next = nullptr;
        for (const auto& c : certs) {
            if (std::find(seen.begin(), seen.end(), c->tbs) == seen.end() &&
                X509_NAME_cmp(c->tbs->subject, current->issuer) == 0) {
                next = c->tbs;
                break;
            }
        }
        current = next;
    }
    return facts;
}

}  // namespace pivra
