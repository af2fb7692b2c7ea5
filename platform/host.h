#pragma once

#include <string>

namespace pivra {

// This computer's network name; empty when the system does not give one.
std::string HostName();

}  // namespace pivra
