#include "scanner/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pivra {

namespace {

// Closes the descriptor on every path.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Only regular files are opened: opening a device can have effects of its own. The caller
// checks the opened file again, in case it was swapped since.
int OpenForReading(const std::string& path, bool& regular) {
    struct stat st {};
    regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) return -1;
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// Reads up to `limit` bytes; false on a read error.
bool ReadUpTo(int fd, std::size_t limit, std::string& out) {
    out.clear();
    char buffer[64 * 1024];
    while (out.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - out.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

int64_t PathSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return kPathMissing;
    if (S_ISDIR(st.st_mode)) return kPathIsFolder;
    return static_cast<int64_t>(st.st_size);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::time_t> ModificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_mtime;
}

ReadStatus ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    bool regular = false;
    Fd fd(OpenForReading(path, regular));
    if (!regular && PathSize(path) != kPathMissing) return ReadStatus::NotRegular;
    if (fd.get() < 0) return ReadStatus::Missing;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return ReadStatus::ReadError;
    if (!S_ISREG(st.st_mode)) return ReadStatus::NotRegular;
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) return ReadStatus::TooLarge;
    // One byte more than allowed tells a file that grew since fstat.
    if (!ReadUpTo(fd.get(), maxBytes + 1, out)) return ReadStatus::ReadError;
    if (out.size() > maxBytes) {
        out.clear();
        return ReadStatus::TooLarge;
    }
    return ReadStatus::Ok;
}

PrefixStatus ReadFilePrefix(const std::string& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    bool regular = false;
    Fd fd(OpenForReading(path, regular));
    if (fd.get() < 0) return PrefixStatus::CannotOpen;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return PrefixStatus::CannotOpen;
    if (!ReadUpTo(fd.get(), maxBytes, out)) return PrefixStatus::ReadError;
    return PrefixStatus::Ok;
}

}  // namespace pivra
