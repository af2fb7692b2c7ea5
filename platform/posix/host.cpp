/*
 * Asks the system for the host name and returns an empty string when that fails.
 */
#include "platform/host.h"

#include <unistd.h>

namespace pivra {

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace pivra
