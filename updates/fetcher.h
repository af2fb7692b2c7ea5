#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Every request of the update check goes through here: libcurl with the limits below, TLS
// verified, the cache of answers consulted first.
namespace pivra {

inline constexpr std::size_t kMaxAnswerBytes = 8 * 1024 * 1024;

struct FetchOptions {
    std::string caFile;       // a PEM bundle trusted besides the system's; empty: none
    std::string cacheFolder;  // empty: no cache
    long connectTimeoutMs = 5'000;
    long totalTimeoutMs = 20'000;
    long lowSpeedBytesPerSecond = 1024;      // slower than this ...
    long lowSpeedSeconds = 5;                // ... for this long aborts
    std::size_t maxBytes = kMaxAnswerBytes;  // after decompression
    long maxRedirects = 5;
    long maxConnectionsPerHost = 2;
    long maxConnections = 8;
    long freshSeconds = 3600;            // a cached answer younger than this is used without asking
    std::string userAgent;               // empty: "Pivra/<version> (update check)"
    std::function<std::time_t()> clock;  // empty: the system's
};

struct FetchAnswer {
    bool ok = false;
    std::string body;
    std::string error;       // when !ok: "timed out", "HTTP status 404", ...
    bool fromCache = false;  // no request was needed, or the server confirmed the kept copy
};

// The text of a CA file given for the check: the system's bundle followed by `caFile`, or the
// reason the file cannot be used (missing, unreadable, no certificate in it).
std::optional<std::string> CheckCaFile(const std::string& caFile);

// Fetches each address (an address given twice is fetched once) with at most
// maxConnectionsPerHost connections to one host and port and maxConnections in all; answers
// are in the order of `urls`. `progress(done, all)` follows the distinct addresses; `cancel`,
// when set, stops the transfers still running (their answers fail as "cancelled").
std::vector<FetchAnswer> FetchAll(
    const std::vector<std::string>& urls, const FetchOptions& options,
    const std::function<void(std::size_t, std::size_t)>& progress = {},
    const std::atomic<bool>* cancel = nullptr);

}  // namespace pivra
