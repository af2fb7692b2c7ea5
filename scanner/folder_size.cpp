#include "scanner/folder_size.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <vector>

namespace pivra {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// One folder on the way down: its descriptor (or -1 while closed to keep the count of open
// descriptors bounded), its identity, and the names of its sub-folders still to visit.
struct Frame {
    int fd;
    dev_t dev;
    ino_t ino;
    std::vector<std::string> pending;
};

int OpenFolderAt(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
}

// Lists the folder open at `fd`: adds what its entries lead to, returns its sub-folders.
std::vector<std::string> ReadFolder(int fd, int64_t& total) {
    std::vector<std::string> folders;
    // The listing gets its own descriptor, so `fd` stays usable for openat after closedir.
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return folders;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return folders;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            folders.emplace_back(name);
            continue;
        }
        if (S_ISLNK(st.st_mode) &&
            (::fstatat(fd, entry->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode))) {
            continue;
        }
        if (st.st_size > 0) total = st.st_size > kMax - total ? kMax : total + st.st_size;
    }
    ::closedir(dir);
    return folders;
}

}  // namespace

int64_t FolderTotal(const std::string& folder) {
    // Every folder is opened relative to its parent's descriptor, so depth is not limited by
    // the length of a path. At most kOpenFolders descriptors stay open: deeper down, the
    // oldest are closed and a folder is opened again through ".." from its child, checked to
    // be the same folder, when the walk climbs back to it.
    constexpr std::size_t kOpenFolders = 32;
    int64_t total = 0;
    const int top = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (top < 0) return 0;
    struct stat st {};
    ::fstat(top, &st);
    std::vector<Frame> stack;
    stack.push_back({top, st.st_dev, st.st_ino, ReadFolder(top, total)});
    std::size_t open = 1;
    std::size_t oldestOpen = 0;  // frames below this index are closed
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.pending.empty()) {
            const int childFd = frame.fd;
            stack.pop_back();
            if (!stack.empty() && stack.back().fd < 0) {
                Frame& parent = stack.back();
                struct stat again {};
                const int fd = ::openat(childFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd >= 0 && ::fstat(fd, &again) == 0 && again.st_dev == parent.dev &&
                    again.st_ino == parent.ino) {
                    parent.fd = fd;
                    ++open;
                } else {
                    // Moved meanwhile: what is left of that folder is not counted.
                    if (fd >= 0) ::close(fd);
                    parent.pending.clear();
                    parent.fd = -1;
                }
                oldestOpen = stack.size() - 1;
            }
            if (childFd >= 0) {
                ::close(childFd);
                --open;
            }
            continue;
        }
        const std::string name = std::move(frame.pending.back());
        frame.pending.pop_back();
        if (frame.fd < 0) continue;  // a folder that could not be found again
        const int fd = OpenFolderAt(frame.fd, name.c_str());
        if (fd < 0) continue;
        struct stat sub {};
        ::fstat(fd, &sub);
        std::vector<std::string> folders = ReadFolder(fd, total);
        stack.push_back({fd, sub.st_dev, sub.st_ino, std::move(folders)});
        ++open;
        while (open > kOpenFolders && oldestOpen + 1 < stack.size()) {
            if (stack[oldestOpen].fd >= 0) {
                ::close(stack[oldestOpen].fd);
                stack[oldestOpen].fd = -1;
                --open;
            }
            ++oldestOpen;
        }
    }
    return total;
}

}  // namespace pivra
