/*
 * Builds a plain-text sort key by copying a version from left to right and zero-padding its digit
 * runs.
 */
#include "text/version_sort.h"

namespace pivra {

std::string VersionSortKey(std::string_view version) {
    constexpr std::size_t kPlaces = 6;
    std::string out;
    std::size_t i = 0;
    while (i < version.size()) {
        if (version[i] < '0' || version[i] > '9') {
            out += version[i++];
            continue;
        }
        std::size_t end = i;
        while (end < version.size() && version[end] >= '0' && version[end] <= '9') ++end;
        // Only short runs are padded; seven digits such as 1234567 are copied whole, never cut.
        if (end - i < kPlaces) out.append(kPlaces - (end - i), '0');
        out.append(version.substr(i, end - i));
        i = end;
    }
    return out;
}

}  // namespace pivra
