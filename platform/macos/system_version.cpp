/*
 * Reads the macOS product version from the kernel through sysctl, or returns empty on failure.
 */
#include "platform/system_version.h"

#include <sys/sysctl.h>

namespace pivra {

std::string MacOsProductVersion() {
    char text[64] = {};
    // Holding back one byte of the zeroed buffer keeps the text terminated.
    std::size_t size = sizeof text - 1;
    if (::sysctlbyname("kern.osproductversion", text, &size, nullptr, 0) != 0) return {};
    return std::string(text);
}

}  // namespace pivra
