/*
 * Finds app bundles on disk and queues their paths in ScanData. DiscoverBundles hands each root to
 * WalkFolder, which lists folders through its own stack of open handles, queues a folder with the
 * extension "app" without entering it, and notes folders that could not be opened as scan
 * problems. ScanRoots and AbsoluteFolder only build path text, ending in a slash as the walk's
 * folder paths do.
 */
#include "scanner/discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "scanner/scan_data.h"
#include "scanner/text_rules.h"
#include "text/utf16.h"

namespace pivra {

namespace {

constexpr int kMaxDepth = 10;

struct Frame {
    // Popping a frame does not close this handle, so closedir must come first.
    DIR* dir;
    std::string folder;  // ends in "/"
    int depth;
};

// Opens a folder for listing; below the root only a real folder is opened, never a link.
DIR* OpenFolder(const std::string& folder, bool root) {
    const int fd = ::open(
        folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (root ? 0 : O_NOFOLLOW));
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor and closedir releases both; on failure it is still
    // ours to close.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) ::close(fd);
    return dir;
}

}  // namespace

std::vector<std::string> ScanRoots(bool extendedFolders, const std::string& home) {
    std::vector<std::string> roots{"/Applications/"};
    if (extendedFolders) {
        roots.emplace_back("/System/Applications/");
        // `home` must end in a slash: "/Users/me/" gives "/Users/me/Applications/".
        roots.push_back(home + "Applications/");
    }
    return roots;
}

// Depth first in listing order, as a recursive walk would go, but with its own stack: at
// most eleven folders are open at once.
void WalkFolder(ScanData& data, const std::string& folder, int depth) {
    if (depth > kMaxDepth || folder.empty()) return;
    std::vector<Frame> stack;
    const std::string start = folder.back() == '/' ? folder : folder + "/";
    auto problem = [&data](ScanProblem::Kind kind, const std::string& path) {
        std::lock_guard lock(data.ResultsMutex);
        data.ScanProblems.push_back({kind, path, std::strerror(errno)});
    };
    if (DIR* dir = OpenFolder(start, true)) {
        stack.push_back({dir, start, depth});
    } else {
        problem(ScanProblem::kRoot, start);
    }
    while (!stack.empty()) {
        // Pushing or popping a frame can invalidate this reference, so the subfolder's path and
        // depth are worked out before the push.
        Frame& top = stack.back();
        const dirent* entry = ::readdir(top.dir);
        if (entry == nullptr) {
            ::closedir(top.dir);
            stack.pop_back();
            continue;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Links are not followed here, so a link to a folder fails S_ISDIR and is skipped.
        if (::fstatat(::dirfd(top.dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode)) {
            continue;
        }
        // Tested before the depth limit, so a bundle directly in a folder at depth 10 is still
        // queued.
        if (AsciiLower(NameExtension(name, true)) == "app") {
            data.BundleQueue.push_back(top.folder + name);
            ++data.BundlesFound;
            continue;
        }
        if (top.depth + 1 > kMaxDepth) continue;
        std::string sub = top.folder + name + "/";
        const int subDepth = top.depth + 1;
        if (DIR* dir = OpenFolder(sub, false)) {
            stack.push_back({dir, std::move(sub), subDepth});
        } else if (errno != ENOENT && errno != ELOOP) {
            // Gone meanwhile, or swapped for a link: nothing was hidden.
            problem(ScanProblem::kFolder, sub);
        }
    }
}

// Works on the text alone, without looking at the disk: "../b" typed in "/x/a" joins to
// "/x/a/../b", the ".." drops "a", and the result is "/x/b/".
std::string AbsoluteFolder(std::string_view typed, std::string_view current) {
    std::string joined;
    if (!typed.starts_with('/')) {
        joined = std::string(current) + "/";
    }
    joined += typed;
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();  // "/.." is "/"
            continue;
        }
        parts.push_back(part);
    }
    std::string out = "/";
    for (const std::string_view part : parts) {
        out += part;
        out += '/';
    }
    return out;
}

void DiscoverBundles(ScanData& data, const std::vector<std::string>& roots) {
    for (const auto& root : roots) WalkFolder(data, root, 0);
}

}  // namespace pivra
