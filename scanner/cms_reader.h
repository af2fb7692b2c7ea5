#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pivra {

struct CmsFacts {
    bool readable = false;
    std::vector<std::string> authorities;  // signer first, up to the root
    std::optional<std::time_t> timestamp;  // from a time-stamp token
    std::optional<std::time_t> signingTime;
};

// Reads a CMS SignedData: its certificates, the signer's chain (by issuer and subject, never
// by position), its signing time and its time-stamp token. Certificates are read down to
// their names only: OpenSSL's full certificate reading also decodes every public key, which
// cost more than all the rest of a bundle's signature.
CmsFacts ReadCmsSignature(std::string_view der);

}  // namespace pivra
