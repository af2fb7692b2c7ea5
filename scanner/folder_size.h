#pragma once

#include <cstdint>
#include <string>

namespace pivra {

// Total bytes under `folder`: real folders are entered (without a depth limit), every other
// entry adds the size of what it leads to (links followed); links to folders and links that
// lead nowhere add nothing. A folder that cannot be opened adds 0. Walks with its own stack,
// so depth costs heap, not thread stack, and opens each folder relative to its parent, so no
// depth is out of reach of the system's path length limit; open descriptors stay bounded.
int64_t FolderTotal(const std::string& folder);

}  // namespace pivra
