/*
 * Text checks for feed parsers: one trims white space, the other gives the reason a version is
 * unfit, or an empty string if it is fit.
 */
#include "updates/feed_result.h"

#include "text/utf16.h"

namespace pivra {

std::string VersionProblem(std::string_view version, std::string_view what) {
    const std::string name(what);
    if (version.empty()) return name + " is empty";
    if (version.size() > kMaxVersionLength) {
        return name + " is longer than " + std::to_string(kMaxVersionLength) + " characters";
    }
    if (!IsValidUtf8(version)) return name + " is not valid UTF-8";
    for (const char ch : version) {
        // Signed bytes of multi-byte UTF-8 would be negative and fail the comparison with 0x20.
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F) return name + " holds control characters";
    }
    return {};
}

std::string_view TrimSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

}  // namespace pivra
