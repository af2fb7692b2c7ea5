/*
 * Answers the macOS version query with an empty string on Linux.
 */
#include "platform/system_version.h"

namespace pivra {

std::string MacOsProductVersion() {
    return {};
}

}  // namespace pivra
