#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// Answers of feeds kept on disk between runs: one file per address, with the validators
// (ETag, Last-Modified) that let a stale answer be confirmed by a conditional request.
namespace pivra {

struct CachedAnswer {
    std::string url;
    std::time_t fetched = 0;  // when the server last gave or confirmed it
    std::string etag;
    std::string lastModified;
    std::string body;
};

class FetchCache {
  public:
    // An empty folder keeps nothing.
    explicit FetchCache(std::string folder) : folder_(std::move(folder)) {}
    bool enabled() const { return !folder_.empty(); }

    // The answer kept for `url`, whatever its age; nothing for a missing, foreign or damaged
    // file (the folder is the user's, but its files are read as untrusted).
    std::optional<CachedAnswer> Load(const std::string& url, std::size_t maxBody) const;
    // Written beside its final name and renamed over it, so a reader never sees half of it.
    // Failures are ignored: the cache only saves time.
    void Store(const CachedAnswer& answer) const;

    // The file that holds `url`'s answer.
    std::string FileFor(const std::string& url) const;

  private:
    std::string folder_;
};

// The folder for the program's cached files: $XDG_CACHE_HOME/pivra (else ~/.cache/pivra) on
// Linux, ~/Library/Caches/app.pivra.Pivra on the Mac. Not created.
std::string UpdateCacheFolder();

}  // namespace pivra
