#pragma once

#include <functional>
#include <string>
#include <string_view>

// Which proxy carries a feed's request: the --proxy option, else the proxy variables as
// libcurl reads them, else the system's settings.
namespace pivra {

using EnvironmentReader = std::function<std::string(const char* name)>;

// The variable libcurl takes for `scheme` ("https"): `<scheme>_proxy`, then `<SCHEME>_PROXY`
// (never HTTP_PROXY, which a web server may set from a request's Proxy header), then
// `all_proxy` and `ALL_PROXY`; empty values count as unset. Its value, or empty.
std::string EnvironmentProxyFor(std::string_view scheme, const EnvironmentReader& env);

struct ProxyChoice {
    std::string proxy;      // empty: a direct connection
    bool handOver = false;  // set it on the request; otherwise libcurl reads the variable itself
};

// For `url`: `option` when given; else the variable (libcurl applies no_proxy to it); else
// the system's proxy for that address.
ProxyChoice ChooseProxy(const std::string& url, const std::string& option,
                        const EnvironmentReader& env);

// The process environment.
std::string ProcessEnvironment(const char* name);

}  // namespace pivra
