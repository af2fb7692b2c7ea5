/*
 * Resolves paths below an open folder descriptor one component at a time, refusing links, and
 * reads or hashes the regular files found there. OpenParent does the walk for the lookups, leaving
 * a descriptor for the containing folder and the last name, on which each caller then acts.
 * HashFileInFolder and ReadFileInFolder get a descriptor from OpenInFolder, hand it to a
 * DescriptorSource that owns it, check the size limit, read, and ask Changed() before giving out a
 * result. Their output string stays empty unless the status is Ok.
 */
#include "scanner/bundle_files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace pivra {

namespace {

// Bounds the memory held for one block and sets how often HashFileInFolder looks at its cancel
// flag.
constexpr std::size_t kBlockBytes = 1024 * 1024;
constexpr std::size_t kMaxComponents = 256;

// Splits at every slash and keeps empty parts, so that IsPlainRelativePath can refuse them: "a//b"
// gives "a", "", "b". The parts are views into `path` and must not outlive its characters.
std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    // With `<=`, a trailing slash still yields a last empty part: for "a/" the second round starts
    // at 2, the size, and adds "".
    while (at <= path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        parts.push_back(path.substr(at, end - at));
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return parts;
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held so far, so anything still using its number must be done with it
    // first.
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

OpenStatus FromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return OpenStatus::Missing;
        case ELOOP:
        case EMLINK:  // what some systems give for O_NOFOLLOW on a link
            return OpenStatus::Link;
        default:
            return OpenStatus::Error;
    }
}

// Opens the folder that holds the last component; `name` receives that component.
// `base` receives the folder to open the last component in: `folder` itself for a name without
// a slash (no descriptor is duplicated for it), else `parent`, which owns it.
OpenStatus OpenParent(int folder, std::string_view relative, Fd& parent, int& base,
                      std::string& name) {
    // This check also ensures that `parts` is not empty, which parts.back() below relies on.
    if (!IsPlainRelativePath(relative)) return OpenStatus::BadPath;
    const auto parts = Components(relative);
    if (folder < 0) return OpenStatus::Error;
    base = folder;
    // Stops before the last component. For "a/b/c" it opens "a" in `folder`, then "b" in "a", and
    // leaves `base` at "b" and `name` as "c".
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        const std::string part(parts[k]);
        const int next =
            ::openat(base, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // O_DIRECTORY with O_NOFOLLOW can fail with ENOTDIR on a link as well as on a plain
            // file, so errno alone can't tell them apart. The entry itself is looked at instead.
            struct stat st {};
            if (::fstatat(base, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                return S_ISLNK(st.st_mode) ? OpenStatus::Link : OpenStatus::Missing;
            }
            return FromErrno(errno);
        }
        // The previous folder is closed only now, because the openat above still needed it as
        // `base`.
        parent.reset(next);
        base = parent.get();
    }
    name = std::string(parts.back());
    return OpenStatus::Ok;
}

// A refused path counts as Missing here, since HashStatus has no value of its own for it.
HashStatus FromOpen(OpenStatus status) {
    switch (status) {
        case OpenStatus::Ok:
            return HashStatus::Ok;
        case OpenStatus::Missing:
        case OpenStatus::BadPath:
            return HashStatus::Missing;
        case OpenStatus::Link:
            return HashStatus::Link;
        case OpenStatus::NotRegular:
            return HashStatus::NotRegular;
        case OpenStatus::Error:
            return HashStatus::ReadError;
    }
    return HashStatus::ReadError;
}

}  // namespace

// No O_NOFOLLOW here: the path of the bundle folder itself may lead through links. They are
// refused only below it.
BundleFolder::BundleFolder(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

BundleFolder::~BundleFolder() {
    if (fd_ >= 0) ::close(fd_);
}

bool IsPlainRelativePath(std::string_view path) {
    // A NUL byte is refused because c_str() would end there for the system calls, which would then
    // open a different name than the one checked.
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) {
        return false;
    }
    const auto parts = Components(path);
    if (parts.size() > kMaxComponents) return false;
    for (const auto part : parts) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

OpenStatus OpenInFolder(int folder, std::string_view relative, int& fd) {
    fd = -1;
    Fd parent;
    int base = -1;
    std::string name;
    if (const OpenStatus s = OpenParent(folder, relative, parent, base, name);
        s != OpenStatus::Ok) {
        return s;
    }
    struct stat st {};
    if (::fstatat(base, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return FromErrno(errno);
    }
    if (S_ISLNK(st.st_mode)) return OpenStatus::Link;
    // Only a regular file is opened: opening a device or a FIFO can block or have effects.
    if (!S_ISREG(st.st_mode)) return OpenStatus::NotRegular;
    // The entry may be replaced between fstatat and this call. O_NOFOLLOW then refuses a link, and
    // O_NONBLOCK keeps a FIFO from blocking the open until fstat below can reject it.
    Fd opened(
        ::openat(base, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (opened.get() < 0) return FromErrno(errno);
    if (::fstat(opened.get(), &st) != 0) return OpenStatus::Error;
    if (!S_ISREG(st.st_mode)) return OpenStatus::NotRegular;  // swapped since
    // Gives the descriptor up to the caller; otherwise the destructor of `opened` would close it
    // on return.
    fd = opened.release();
    return OpenStatus::Ok;
}

int OpenFolderInFolder(int folder, std::string_view relative) {
    Fd parent;
    int base = -1;
    std::string name;
    if (OpenParent(folder, relative, parent, base, name) != OpenStatus::Ok) return -1;
    // The new descriptor stays valid after `parent` closes its own on return; the caller has to
    // close it.
    return ::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

OpenStatus ReadLinkInFolder(int folder, std::string_view relative, std::string& target) {
    target.clear();
    Fd parent;
    int base = -1;
    std::string name;
    if (const OpenStatus s = OpenParent(folder, relative, parent, base, name);
        s != OpenStatus::Ok) {
        return s;
    }
    char buffer[4096];
    const ssize_t n = ::readlinkat(base, name.c_str(), buffer, sizeof buffer);
    // EINVAL is what readlinkat gives for an entry that exists but is not a link.
    if (n < 0) return errno == EINVAL ? OpenStatus::NotRegular : FromErrno(errno);
    // readlinkat cuts a long target without an error, so a full buffer may hold only part of it.
    // 4095 bytes are accepted, 4096 are not.
    if (static_cast<std::size_t>(n) >= sizeof buffer) return OpenStatus::Error;
    target.assign(buffer, static_cast<std::size_t>(n));
    return OpenStatus::Ok;
}

// Every failure gives Missing, including a refused path or a link among the parent folders. Link
// is returned only when the last component is one.
EntryKind KindInFolder(int folder, std::string_view relative) {
    Fd parent;
    int base = -1;
    std::string name;
    if (OpenParent(folder, relative, parent, base, name) != OpenStatus::Ok)
        return EntryKind::Missing;
    struct stat st {};
    if (::fstatat(base, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return EntryKind::Missing;
    }
    if (S_ISLNK(st.st_mode)) return EntryKind::Link;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

// The descriptor is owned even when ok_ stays false, so the destructor closes it in that case too.
DescriptorSource::DescriptorSource(int fd) : fd_(fd) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0) {
        ok_ = true;
        size_ = static_cast<uint64_t>(st.st_size);
        mtime_ = st.st_mtime;
    }
}

DescriptorSource::~DescriptorSource() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> DescriptorSource::Read(uint64_t offset, std::size_t length) {
    // Written as a subtraction because offset + length could wrap around. With size 10 and offset
    // 8, a length of 2 passes and 3 is refused; the first test keeps the subtraction from going
    // below zero.
    if (!ok_ || offset > size_ || length > size_ - offset) return std::nullopt;
    std::string out(length, '\0');
    std::size_t done = 0;
    // pread may return fewer bytes than asked for, so it is repeated from where it stopped. The
    // result is the full length or nothing.
    while (done < length) {
        const ssize_t n =
            ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // a file cut short since it was opened
        done += static_cast<std::size_t>(n);
    }
    return out;
}

bool DescriptorSource::Changed() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return true;
    return static_cast<uint64_t>(st.st_size) != size_ || st.st_mtime != mtime_;
}

HashStatus HashFileInFolder(int folder, std::string_view relative, const char* digest,
                            uint64_t maxBytes, const std::atomic<bool>* cancel, std::string& out) {
    out.clear();
    int raw = -1;
    if (const OpenStatus s = OpenInFolder(folder, relative, raw); s != OpenStatus::Ok) {
        return FromOpen(s);
    }
    // From here `file` closes the descriptor on every return path.
    DescriptorSource file(raw);
    if (!file.ok()) return HashStatus::ReadError;
    if (file.Size() > maxBytes) return HashStatus::TooLarge;
    // The built-in digest by name: fetching a provider's digest for every file of a large
    // app cost more than hashing it.
    const EVP_MD* md = EVP_get_digestbyname(digest);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (md == nullptr || !ctx || EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1) {
        return HashStatus::ReadError;
    }
    // A file of 2.5 MiB is read as 1, 1 and 0.5 MiB. An empty file skips the loop, and with it the
    // cancel check, and gets the digest of no input.
    for (uint64_t at = 0; at < file.Size(); at += kBlockBytes) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return HashStatus::Cancelled;
        }
        const auto block = file.Read(
            at, static_cast<std::size_t>(std::min<uint64_t>(kBlockBytes, file.Size() - at)));
        if (!block) return file.Changed() ? HashStatus::Changed : HashStatus::ReadError;
        EVP_DigestUpdate(ctx.get(), block->data(), block->size());
    }
    // Asked after the last block, as a file rewritten during the loop could give a digest of mixed
    // old and new content.
    if (file.Changed()) return HashStatus::Changed;
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), value, &length) != 1) return HashStatus::ReadError;
    // The raw digest bytes, not hex text: 32 of them for SHA256.
    out.assign(reinterpret_cast<char*>(value), length);
    return HashStatus::Ok;
}

HashStatus ReadFileInFolder(int folder, std::string_view relative, uint64_t maxBytes,
                            std::string& out) {
    out.clear();
    int raw = -1;
    if (const OpenStatus s = OpenInFolder(folder, relative, raw); s != OpenStatus::Ok) {
        return FromOpen(s);
    }
    DescriptorSource file(raw);
    if (!file.ok()) return HashStatus::ReadError;
    if (file.Size() > maxBytes) return HashStatus::TooLarge;
    // The whole file is held in memory at once, so `maxBytes` above is what limits this
    // allocation.
    auto bytes = file.Read(0, static_cast<std::size_t>(file.Size()));
    if (!bytes || file.Changed()) return bytes ? HashStatus::Changed : HashStatus::ReadError;
    out = std::move(*bytes);
    return HashStatus::Ok;
}

}  // namespace pivra
