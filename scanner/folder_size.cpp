#include "scanner/folder_size.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <vector>

namespace pivra {

int64_t FolderTotal(const std::string& folder) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t total = 0;
    std::vector<std::string> pending{folder};
    bool first = true;
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        // Below the top, only real folders are queued; refusing a link guards against one
        // swapped in since.
        const bool top = first;
        first = false;
        const int fd = ::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC |
                                                   (top ? 0 : O_NOFOLLOW));
        if (fd < 0) continue;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                pending.push_back(current + "/" + entry->d_name);
                continue;
            }
            if (S_ISLNK(st.st_mode) &&
                (::fstatat(fd, entry->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode))) {
                continue;
            }
            if (st.st_size > 0) {
                total = st.st_size > kMax - total ? kMax : total + st.st_size;
            }
        }
        ::closedir(dir);  // closes fd
    }
    return total;
}

}  // namespace pivra
