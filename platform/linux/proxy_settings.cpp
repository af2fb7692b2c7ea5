#include "platform/proxy_settings.h"

namespace pivra {

// Desktop settings differ by desktop; the proxy variables, which libcurl reads, are the
// common ground on Linux.
std::string SystemProxyFor(const std::string&) {
    return {};
}

}  // namespace pivra
