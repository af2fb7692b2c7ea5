/*
 * Relates a mounted Mac disk's folders to the paths that Mac itself uses. VolumeOfRoot recognizes
 * a volume from its Applications folder, and the other two functions take such volume paths: one
 * cuts the volume off a path, the other lists where the volume's launch agents lie.
 */
#include "scanner/mac_volume.h"

#include <dirent.h>

#include <algorithm>

#include "scanner/file_access.h"

namespace pivra {

std::string VolumeOfRoot(const std::string& root) {
    std::string folder = root;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    // "/" and "" end here too: the loop above leaves a lone slash in place, and an empty root has
    // no slash.
    if (slash == std::string::npos || slash == 0) return {};  // "/Applications": this Mac's
    if (folder.substr(slash + 1) != "Applications") return {};
    const std::string volume = folder.substr(0, slash);
    // Library alone is not enough, since a user's home folder has one as well.
    if (!IsFolder(volume + "/Library") ||
        !(IsFolder(volume + "/System") || IsFolder(volume + "/Users"))) {
        return {};
    }
    return volume;
}

std::optional<std::string> MacPathOf(const std::string& path,
                                     const std::vector<std::string>& volumes) {
    const std::string* best = nullptr;
    for (const std::string& volume : volumes) {
        // At least one character must follow the volume's slash, and that slash must be there:
        // "/mnt/mac" does not claim "/mnt/macx/A". The size test also keeps the index in range.
        if (volume.empty() || path.size() <= volume.size() + 1 ||
            path.compare(0, volume.size(), volume) != 0 || path[volume.size()] != '/') {
            continue;
        }
        if (best == nullptr || volume.size() > best->size()) best = &volume;
    }
    if (best == nullptr) return std::nullopt;
    // The cut leaves the slash after the volume, so the result is absolute.
    return path.substr(best->size());
}

std::vector<std::string> VolumeLaunchAgentFolders(const std::string& volume) {
    std::vector<std::string> folders = {volume + "/Library/LaunchAgents/",
                                        volume + "/Library/LaunchDaemons/"};
    std::vector<std::string> users;
    if (DIR* dir = ::opendir((volume + "/Users").c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            users.emplace_back(entry->d_name);
            if (users.size() == kMaxVolumeUsers) break;
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting makes the search order repeatable.
    std::sort(users.begin(), users.end());
    for (const std::string& user : users) {
        const std::string agents = volume + "/Users/" + user + "/Library/LaunchAgents/";
        if (IsFolder(agents)) folders.push_back(agents);
    }
    return folders;
}

}  // namespace pivra
