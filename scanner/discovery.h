#pragma once

#include <string>
#include <vector>

namespace pivra {

struct ScanData;

// Walks `folder` (ending in "/") at `depth` and appends every .app directory to BundleQueue,
// raising BundlesFound. Not entered: bundles, links, anything below depth 10. Main thread,
// before any worker starts.
void WalkFolder(ScanData& data, const std::string& folder, int depth);

// "/Applications/", and with the extended folders "/System/Applications/" and
// home + "Applications/" (home ends in "/").
std::vector<std::string> ScanRoots(bool extendedFolders, const std::string& home);

// Walks each root at depth 0, in order.
void DiscoverBundles(ScanData& data, const std::vector<std::string>& roots);

}  // namespace pivra
