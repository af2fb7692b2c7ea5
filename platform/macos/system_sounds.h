#pragma once

#include <string>

namespace pivra {

// The file of the system sound that plays for the program's sound number `id` (the numbers of
// Desktop::PlaySystemSound), or empty for a number without one.
std::string SystemSoundFile(int id);

}  // namespace pivra
