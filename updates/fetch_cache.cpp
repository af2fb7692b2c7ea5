/*
 * Keeps feed answers on disk, one file per address, named by the SHA-256 of the address. A file is
 * five header lines (format mark, address, fetch time, ETag, Last-Modified) followed by the raw
 * body; Store writes that layout and Load takes it apart in the same order, so the two must change
 * together. Store fills a temporary file and renames it only once it is complete, and Load treats
 * whatever does not fit the layout as no answer.
 */
#include "updates/fetch_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>

#include "platform/cache_folder.h"
#include "scanner/file_access.h"

namespace pivra {

namespace {

constexpr std::string_view kMagic = "pivra-feed-cache 1";
// Limits the address and both validators in Store; with the short mark and time, the header
// therefore fits in the five times this size that Load allows for it.
constexpr std::size_t kMaxHeaderLine = 4096;

std::string Sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

// A line break inside a header field would shift the fields after it and push part of the header
// into the body.
bool OneLine(std::string_view text) {
    return text.size() <= kMaxHeaderLine && text.find_first_of("\r\n") == std::string_view::npos;
}

// Makes each missing folder of `path` (owner-only: the cache says which apps a user has).
bool MakeFolders(const std::string& path) {
    // For /a/b this makes /a and then /a/b. Starting at 1 skips the leading slash, which would
    // otherwise give an empty name.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir reports when a plain file has the name, so the end result is
    // checked.
    return IsFolder(path);
}

}  // namespace

std::string FetchCache::FileFor(const std::string& url) const {
    return folder_ + "/feeds/" + Sha256Hex(url);
}

std::optional<CachedAnswer> FetchCache::Load(const std::string& url, std::size_t maxBody) const {
    if (!enabled()) return std::nullopt;
    std::string bytes;
    if (ReadRegularFile(FileFor(url), maxBody + 5 * kMaxHeaderLine, bytes) != ReadStatus::Ok) {
        return std::nullopt;
    }
    std::string_view rest = bytes;
    std::string_view lines[5];
    for (std::string_view& line : lines) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
    }
    CachedAnswer a;
    long long fetched = 0;
    const auto [end, ec] =
        std::from_chars(lines[2].data(), lines[2].data() + lines[2].size(), fetched);
    // The stored address must match, not just the file name. The number must fill its line: 12x
    // parses as 12 but stops early and is refused.
    if (lines[0] != kMagic || lines[1] != url || ec != std::errc() ||
        end != lines[2].data() + lines[2].size() || rest.size() > maxBody) {
        return std::nullopt;
    }
    a.url = url;
    a.fetched = static_cast<std::time_t>(fetched);
    a.etag = std::string(lines[3]);
    a.lastModified = std::string(lines[4]);
    a.body = std::string(rest);
    return a;
}

void FetchCache::Store(const CachedAnswer& answer) const {
    if (!enabled() || !OneLine(answer.url) || !OneLine(answer.etag) ||
        !OneLine(answer.lastModified) || !MakeFolders(folder_ + "/feeds")) {
        return;
    }
    // With the process id, this gives each write its own temporary name, even when threads store
    // the same address at once.
    static std::atomic<unsigned> serial{0};
    const std::string target = FileFor(answer.url);
    const std::string temporary =
        target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1));
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string header = std::string(kMagic) + "\n" + answer.url + "\n" +
                         std::to_string(static_cast<long long>(answer.fetched)) + "\n" +
                         answer.etag + "\n" + answer.lastModified + "\n";
    bool ok = true;
    for (std::string_view part : {std::string_view(header), std::string_view(answer.body)}) {
        while (ok && !part.empty()) {
            // write may take only part of the data, so the rest is offered again; a call
            // interrupted by a signal is simply repeated.
            const ssize_t n = ::write(fd, part.data(), part.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            part.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // close stands first so that it runs even after a failed write; its own failure also discards
    // the file.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) ::unlink(temporary.c_str());
}

std::string UpdateCacheFolder() {
    return UserCacheFolder();
}

}  // namespace pivra
