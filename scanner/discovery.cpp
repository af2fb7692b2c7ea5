#include "scanner/discovery.h"

#include "scanner/scan_data.h"

namespace pivra {

std::vector<std::string> ScanRoots(bool extendedFolders, const std::string& home) {
    std::vector<std::string> roots{"/Applications/"};
    if (extendedFolders) {
        roots.emplace_back("/System/Applications/");
        roots.push_back(home + "Applications/");
    }
    return roots;
}

}  // namespace pivra
