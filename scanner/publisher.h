#pragma once

#include <string>
#include <string_view>

namespace pivra {

// The publisher for a bundle identifier: "Unknown Developer" for an empty identifier or
// "Unknown"; a vendor-table row for the identifier's first two components (lower case); else
// the second component capitalised when there are two dots or more; else the identifier in
// lower case.
std::string PublisherForIdentifier(std::string_view bundleId);

// The publisher of the bundle at `bundlePath`, from its CFBundleIdentifier.
std::string ResolvePublisher(const std::string& bundlePath);

}  // namespace pivra
