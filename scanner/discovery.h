#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pivra {

struct ScanData;

// Walks `folder` (ending in "/") at `depth` and appends every .app directory to BundleQueue,
// raising BundlesFound. Not entered: bundles, links, anything below depth 10. A start folder
// or a folder below it that cannot be listed goes to ScanProblems with the reason. Main
// thread, before any worker starts.
void WalkFolder(ScanData& data, const std::string& folder, int depth);

// "/Applications/", and with the extended folders "/System/Applications/" and
// home + "Applications/" (home ends in "/").
std::vector<std::string> ScanRoots(bool extendedFolders, const std::string& home);

// `typed` made absolute against `current` (the working folder) and lexically normal, ending
// in "/": empty parts and "." dropped, ".." takes back the part before it in the text. Links
// are kept as typed, so the same folder gives the same FullPath whichever way it was spelled.
std::string AbsoluteFolder(std::string_view typed, std::string_view current);

// Walks each root at depth 0, in order.
void DiscoverBundles(ScanData& data, const std::vector<std::string>& roots);

}  // namespace pivra
