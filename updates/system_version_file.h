#pragma once

#include <string>
#include <string_view>

// Which macOS a scanned folder belongs to, read from that system's own files: a Mac's disk
// mounted on Linux (or another volume on a Mac) says its release in
// System/Library/CoreServices/SystemVersion.plist, and updates are judged against that.
namespace pivra {

// ProductVersion of a SystemVersion.plist's bytes ("13.6"); empty when the file holds none
// that could be compared (missing, not text, over-long, control characters).
std::string ParseSystemVersionPlist(std::string_view bytes);

// The release of the system `folder` lies on: the SystemVersion.plist of the folder or of the
// nearest folder above it that has one. Empty when none has one. Each file read is bounded.
std::string VolumeSystemVersion(const std::string& folder);

}  // namespace pivra
