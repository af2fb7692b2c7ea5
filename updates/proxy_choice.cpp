/*
 * Settles a request's proxy by asking one place after another and stopping at the first answer
 * that is not empty. The environment comes in as a function, so callers can substitute their own
 * variables.
 */
#include "updates/proxy_choice.h"

#include <cstdlib>

#include "platform/proxy_settings.h"

namespace pivra {

// getenv gives null for an unset variable, which a std::string must not be built from; unset and
// empty therefore look the same to callers.
std::string ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string EnvironmentProxyFor(std::string_view scheme, const EnvironmentReader& env) {
    std::string lower, upper;
    for (const char c : scheme) {
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    std::string value = env((lower + "_proxy").c_str());
    if (value.empty() && lower != "http") value = env((upper + "_PROXY").c_str());
    if (value.empty()) value = env("all_proxy");
    if (value.empty()) value = env("ALL_PROXY");
    return value;
}

ProxyChoice ChooseProxy(const std::string& url, const std::string& option,
                        const EnvironmentReader& env) {
    if (!option.empty()) return {option, true};
    const auto colon = url.find(':');
    const std::string_view scheme =
        colon == std::string::npos ? std::string_view() : std::string_view(url).substr(0, colon);
    std::string fromEnvironment = EnvironmentProxyFor(scheme, env);
    if (!fromEnvironment.empty()) return {std::move(fromEnvironment), false};
    std::string system = SystemProxyFor(url);
    // Taken before the move, because afterwards `system` no longer tells whether a proxy was
    // found.
    const bool found = !system.empty();
    return {std::move(system), found};
}

}  // namespace pivra
