#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pivra {

// A Mac's disk mounted on this machine (say at /mnt/mac) names its files by the paths they
// have on that Mac: a launch agent says /Applications/X.app, not /mnt/mac/Applications/X.app.
// These helpers translate between the two. A volume is written without a trailing "/".

// The volume whose Applications folder `root` is: its parent, when that holds Library/ and
// System/ or Users/ as a Mac's system or data volume does. Empty for this machine's own
// folders ("/Applications/") and for any other root.
std::string VolumeOfRoot(const std::string& root);

// `path` as the Mac it lies on names it, cut below the longest of `volumes` it lies under
// ("/mnt/mac/Applications/X.app" -> "/Applications/X.app"); nullopt when under none.
std::optional<std::string> MacPathOf(const std::string& path,
                                     const std::vector<std::string>& volumes);

// The launch-agent folders of the volume's Mac: /Library/LaunchAgents/ and LaunchDaemons/,
// then Library/LaunchAgents/ of each user folder in Users/ (by name, at most kMaxVolumeUsers).
std::vector<std::string> VolumeLaunchAgentFolders(const std::string& volume);
inline constexpr std::size_t kMaxVolumeUsers = 1000;

}  // namespace pivra
