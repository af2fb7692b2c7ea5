#pragma once

#include <cstdint>
#include <string>

namespace pivra {

// Total bytes under `folder`: real folders are entered (without a depth limit), every other
// entry adds the size of what it leads to (links followed); links to folders and links that
// lead nowhere add nothing. A folder that cannot be opened adds 0. Walks with its own stack,
// so depth costs heap, not thread stack; a folder whose path grows past the system's path
// limit cannot be opened and adds 0.
int64_t FolderTotal(const std::string& folder);

}  // namespace pivra
