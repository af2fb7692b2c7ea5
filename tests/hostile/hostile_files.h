#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Inputs for the hostile tests that the bundle builder does not make.
namespace pivra::testing {

// A binary property list from its objects (each with its marker byte), one-byte offsets and
// references, the top object first.
inline std::string BinaryPlist(const std::vector<std::string>& objects, uint64_t top = 0) {
    std::string out = "bplist00";
    std::vector<std::size_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    const std::size_t table = out.size();
    for (const std::size_t off : offsets) out += static_cast<char>(off);
    out += std::string(6, '\0');
    out += '\x01';  // offset size
    out += '\x01';  // reference size
    auto put64 = [&out](uint64_t v) {
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    };
    put64(objects.size());
    put64(top);
    put64(table);
    return out;
}

// { CFBundleName = (itself) }: an array whose only element is the array.
inline std::string SelfReferencingBinaryPlist() {
    using namespace std::string_literals;
    return BinaryPlist({"\xD1\x01\x02"s,
                        "\x5C"
                        "CFBundleName"s,
                        "\xA1\x02"s});
}

// `depth` nested arrays.
inline std::string DeepXmlPlist(int depth) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (int k = 0; k < depth; ++k) out += "<array>";
    for (int k = 0; k < depth; ++k) out += "</array>";
    return out + "</plist>\n";
}

// A file of `bytes` bytes that occupies no blocks.
inline bool MakeSparseFile(const std::string& path, int64_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    ::close(fd);
    return ok;
}

// Removes `path` and everything below it, however deep, without ever building a path longer
// than one name: it walks down and back up with descriptors and removes with unlinkat.
// Folders without permissions are opened up first. At most two descriptors are open.
inline bool RemoveTree(const std::string& path) {
    ::chmod(path.c_str(), 0700);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ::unlink(path.c_str()) == 0;
    std::vector<std::string> names;  // the folders entered below `path`, in order
    for (;;) {
        // The first entry of the current folder, if any.
        const int listFd = ::dup(fd);
        DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
        if (dir == nullptr) {
            if (listFd >= 0) ::close(listFd);
            ::close(fd);
            return false;
        }
        ::rewinddir(dir);  // the duplicate shares the read position of `fd`
        std::string entry;
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") {
                entry = e->d_name;
                break;
            }
        }
        ::closedir(dir);
        if (!entry.empty()) {
            struct stat st {};
            if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode)) {
                ::fchmodat(fd, entry.c_str(), 0700, 0);
                const int child =
                    ::openat(fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) {
                    ::close(fd);
                    return false;
                }
                ::close(fd);
                fd = child;
                names.push_back(entry);
            } else if (::unlinkat(fd, entry.c_str(), 0) != 0) {
                ::close(fd);
                return false;
            }
            continue;
        }
        // The current folder is empty: go up and remove it.
        if (names.empty()) break;
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (parent < 0) return false;
        fd = parent;
        if (::unlinkat(fd, names.back().c_str(), AT_REMOVEDIR) != 0) {
            ::close(fd);
            return false;
        }
        names.pop_back();
    }
    ::close(fd);
    return ::rmdir(path.c_str()) == 0;
}

}  // namespace pivra::testing
