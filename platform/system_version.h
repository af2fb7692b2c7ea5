#pragma once

#include <string>

namespace pivra {

// The running macOS release ("14.5"); empty on other systems.
std::string MacOsProductVersion();

}  // namespace pivra
