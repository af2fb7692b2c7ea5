/*
 * Finds a folder's macOS release by climbing from it towards the root and trying the version file
 * at each level. A file that cannot be read or holds no usable version does not end the climb.
 */
#include "updates/system_version_file.h"

#include <filesystem>

#include "scanner/file_access.h"
#include "scanner/info_plist.h"
#include "updates/feed_result.h"

namespace pivra {

namespace {

constexpr std::size_t kMaxSystemVersionPlist = 64 * 1024;
constexpr int kMaxFolderLevels = 64;

}  // namespace

std::string ParseSystemVersionPlist(std::string_view bytes) {
    const std::string version(
        TrimSpace(InfoDictionary::FromBytes(bytes).String("ProductVersion").value_or("")));
    if (!VersionProblem(version, "ProductVersion").empty()) return {};
    return version;
}

std::string VolumeSystemVersion(const std::string& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    // Normalising by text turns "/a/b/../c" into "/a/c", so that each later step to the parent
    // really climbs one level. The error code keeps a failure from throwing.
    std::filesystem::path at = std::filesystem::absolute(folder, ec).lexically_normal();
    if (ec) return {};
    // The root's own file is tried before the loop breaks there.
    for (int level = 0; level < kMaxFolderLevels; ++level) {
        std::string bytes;
        if (ReadRegularFile((at / "System/Library/CoreServices/SystemVersion.plist").string(),
                            kMaxSystemVersionPlist, bytes) == ReadStatus::Ok) {
            if (std::string version = ParseSystemVersionPlist(bytes); !version.empty()) {
                return version;
            }
        }
        // "/a/b/" names /a/b; its parent is /a.
        if (!at.has_relative_path()) break;
        at = at.has_filename() ? at.parent_path() : at.parent_path().parent_path();
    }
    return {};
}

}  // namespace pivra
