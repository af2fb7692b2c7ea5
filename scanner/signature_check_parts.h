#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/signature_check.h"
#include "scanner/signature_check_slice.h"

// The pieces of the signature check that its units share: a slice's blobs and
// CodeDirectories (signature_check_slice.cpp), the CMS and the chain
// (signature_check_cms.cpp), the executable (signature_check.cpp) and the bundle with its
// nested code (signature_check_nested.cpp).
namespace pivra::sigcheck {

// Severity when slices or checks combine: the larger wins.
inline int Rank(SignatureCheck c) {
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

inline SignatureVerdict Verdict(SignatureCheck check, std::string detail = {}) {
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

// Hashes the code pages of every directory of one slice in one pass over the file, in
// large blocks. Returns the first differing page as "code (ARCH, page N)", or a reason the
// code could not be read.
struct PageResult {
    SignatureCheck check = SignatureCheck::Valid;
    std::string detail;
};
PageResult HashPages(ByteSource& file, uint64_t base, uint64_t sliceSize,
                     const std::vector<std::pair<uint32_t, Directory>>& directories,
                     const std::string& arch, const std::atomic<bool>* cancel);

// The special slots: data the directory binds but that lies outside the code.
std::optional<SignatureVerdict> CheckSpecialSlots(const Directory& d, const Blobs& blobs,
                                                  const BoundFiles& bound);

// The CMS over the primary CodeDirectory, then the chain to the pinned root at the signing
// time. Broken or Untrusted with the reason, or Valid; `signer` gets the leaf's team and the
// root it chains to.
SignatureVerdict CheckCms(std::string_view der, const Blobs& blobs, const VerifyOptions& options,
                          SignerIdentity& signer);

}  // namespace pivra::sigcheck
